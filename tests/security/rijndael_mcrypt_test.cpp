/*
 * Compares the Rijndael CBC functions with libmcrypt on fresh random keys and IVs at the 32-byte
 * block size. Each side deciphers what ours enciphered, which catches mistakes that a round trip
 * within one implementation would hide. Padding is tested separately, since libmcrypt leaves it in
 * the text.
 */
#include <gtest/gtest.h>

#include <mcrypt.h>

#include "security/crypto.h"
#include "security/rijndael.h"

using namespace GameSecurity;

namespace {
// libmcrypt's "rijndael-256" in "cbc" mode does no padding of its own: whole blocks only.
std::string McryptCbc(std::string data, std::string key, std::string iv, bool encrypt) {
  // The parameters are copies because libmcrypt takes non-const pointers and works on the data in
  // place; the caller's strings stay as they were.
  MCRYPT m = mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr, const_cast<char*>("cbc"), nullptr);
  EXPECT_TRUE(m != MCRYPT_FAILED);
  EXPECT_EQ(mcrypt_enc_get_block_size(m), 32);
  EXPECT_EQ(mcrypt_generic_init(m, key.data(), static_cast<int>(key.size()), iv.data()), 0);
  if (encrypt)
    mcrypt_generic(m, data.data(), static_cast<int>(data.size()));
  else
    mdecrypt_generic(m, data.data(), static_cast<int>(data.size()));
  mcrypt_generic_deinit(m);
  mcrypt_module_close(m);
  return data;
}
}  // namespace

TEST(RijndaelAgainstLibmcrypt, CbcWholeBlocksBothDirections) {
  for (std::size_t key_len : {16u, 24u, 32u}) {
    for (std::size_t blocks : {1u, 2u, 7u}) {
      std::string key = RandomBytes(key_len), iv = RandomBytes(32), plain = RandomBytes(32 * blocks);
      // The last argument turns padding off, so the output keeps the input's length and can be
      // compared byte for byte.
      std::string ours = RijndaelCbcEncrypt(plain, key, iv, false);
      EXPECT_EQ(ours, McryptCbc(plain, key, iv, true)) << key_len << " " << blocks;
      EXPECT_EQ(RijndaelCbcDecrypt(ours, key, iv, false), plain);
      EXPECT_EQ(McryptCbc(ours, key, iv, false), plain);
    }
  }
}

TEST(RijndaelAgainstLibmcrypt, PaddedTextDecipheredByLibmcrypt) {
  std::string key = RandomBytes(32), iv = RandomBytes(32);
  for (std::string plain : {std::string(), std::string("abc"), std::string(32, 'x'), std::string(70, 'y')}) {
    std::string c = RijndaelCbcEncrypt(plain, key, iv);
    std::string raw = McryptCbc(c, key, iv, false);
    std::size_t pad = static_cast<unsigned char>(raw.back());
    // Checked before the substr calls, because a pad longer than the text would make the
    // subtraction wrap. For "abc" it is 32 - 3 = 29.
    ASSERT_GE(pad, 1u);
    ASSERT_LE(pad, 32u);
    EXPECT_EQ(raw.substr(0, raw.size() - pad), plain);
    EXPECT_EQ(raw.substr(raw.size() - pad), std::string(pad, static_cast<char>(pad)));
  }
}
