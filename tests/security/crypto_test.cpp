/*
 * Holds the low-level functions to known answers and to their error rules: Base64, MD5, AES in CBC
 * mode, the Rijndael core with its own CBC mode, and RSA. Ciphers are first compared with fixed
 * vectors where these exist, because a round trip alone would also pass if both directions shared
 * the same mistake. Keys and IVs are passed in as arguments, so the tests need no configuration.
 * Bad input of whatever kind has to surface as CryptoError.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "security/crypto.h"
#include "security/rijndael.h"
#include "tests/security/test_hex.h"

using namespace GameSecurity;

TEST(Base64, Rfc4648Vectors) {
  // Lengths 0 to 6 cover each remainder by three: one byte left over gives two padding signs, two
  // bytes give one, and none gives no padding.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain);
  }
}

TEST(Base64, SurroundingWhitespaceIgnoredGarbageRejected) {
  EXPECT_EQ(Base64Decode("  Zm9vYg==\r\n"), "foob");
  // Whitespace is dropped only at the ends, so "Zm 9v" fails. The others have a length that is not
  // a multiple of four, a foreign character, padding in the middle, or more than two padding
  // signs.
  for (const char* bad : {"Zm9", "Zm9v!", "Z=9v", "Zm9vY===", "Zm 9v", "====", "@@@@"})
    EXPECT_THROW(Base64Decode(bad), CryptoError) << bad;
}

TEST(Md5, Rfc1321Suite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"}};
  // The two longest inputs need a second 64-byte MD5 block. The one with 62 characters fits in the
  // first by itself, but 62 + 1 + 8 bytes with the end marker and length do not.
  for (auto [in, hex] : cases) EXPECT_EQ(HexLower(Md5(in)), hex) << in;
}

// NIST SP 800-38A, F.2.1 (AES-128) and F.2.5 (AES-256). PKCS #7 adds one block after the four.
TEST(AesCbc, Sp80038aVectors) {
  const std::string iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const auto& c : cases) {
    std::string key = FromHex(c.key);
    std::string out = AesCbcEncrypt(plain, key, iv);
    ASSERT_EQ(out.size(), 80u);
    // The published vectors stop at 64 bytes, so the padding block at the end is left out here and
    // checked by the decryption below.
    EXPECT_EQ(HexLower(out.substr(0, 64)), c.cipher);
    EXPECT_EQ(AesCbcDecrypt(out, key, iv), plain);
  }
}

TEST(AesCbc, MalformedCipherTextThrows) {
  std::string key(16, 'k'), iv(16, 'i');
  std::string good = AesCbcEncrypt("hello", key, iv);
  // Even an empty text encrypts to one block, so an empty cipher text cannot be valid and must not
  // decrypt to "".
  EXPECT_THROW(AesCbcDecrypt("", key, iv), CryptoError);
  EXPECT_THROW(AesCbcDecrypt(good.substr(0, 15), key, iv), CryptoError);
  // AES takes keys of 16, 24 or 32 bytes, and 15 must be refused rather than filled up.
  EXPECT_THROW(AesCbcEncrypt("x", std::string(15, 'k'), iv), CryptoError);
}

// The generic Rijndael core must agree with AES (FIPS-197 appendix C) at the 128-bit block, and
// with the known answers for the 256-bit block.
TEST(Rijndael, KnownAnswerVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      // 256-bit block, 256-bit key: all-zero key and block.
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "0000000000000000000000000000000000000000000000000000000000000000",
       "c6227e7740b7e53b5cb77865278eab0726f62366d9aabad908936123a1fc8af3"},
      // 256-bit block, 256-bit key: counting key and text (also matches libmcrypt's rijndael-256).
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "623d2bd4ca3796dc3d02ecf2f37fb637fd3da58509cebb67ab9265b04db51e7d"},
  };
  for (const auto& c : cases) {
    std::string key = FromHex(c.key), plain = FromHex(c.plain);
    // The block size follows the length of the plain text, 16 or 32 bytes, so one loop serves both
    // kinds of vector. EncryptBlock and DecryptBlock handle a single raw block, without IV or
    // padding.
    Rijndael rj(key, plain.size());
    std::string out(plain.size(), '\0'), back(plain.size(), '\0');
    rj.EncryptBlock(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_EQ(HexLower(out), c.cipher) << c.key;
    rj.DecryptBlock(reinterpret_cast<const uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(back.data()));
    EXPECT_EQ(back, plain);
  }
}

TEST(Rijndael, CbcPaddingAndErrors) {
  std::string key(32, 'k'), iv(32, 'v');
  for (std::size_t len : {0u, 1u, 31u, 32u, 33u, 100u}) {
    std::string plain(len, 'p');
    std::string out = RijndaelCbcEncrypt(plain, key, iv);
    // Padding is added even to whole blocks: 31 bytes give 32, 32 give 64, and 100 give (3 + 1) *
    // 32 = 128. Without the extra block, a text ending in bytes that look like padding would be
    // cut short.
    EXPECT_EQ(out.size(), (len / 32 + 1) * 32);
    EXPECT_EQ(RijndaelCbcDecrypt(out, key, iv), plain);
  }
  std::string out = RijndaelCbcEncrypt("abc", key, iv);
  EXPECT_THROW(RijndaelCbcDecrypt(out.substr(0, 31), key, iv), CryptoError);
  EXPECT_THROW(RijndaelCbcDecrypt("", key, iv), CryptoError);
  // A change in one cipher byte scrambles the whole deciphered block, so the padding check fails.
  // Key and IV are fixed, which makes the outcome the same on each run.
  out[31] ^= 0x55;  // corrupts the padding byte of the only block
  EXPECT_THROW(RijndaelCbcDecrypt(out, key, iv), CryptoError);
  // Rijndael as designed also allows 20-byte keys, but this implementation refuses them.
  EXPECT_THROW(Rijndael(std::string(20, 'k'), 32), CryptoError);
}

TEST(Rsa, ServiceKeyPairRoundTrip) {
  std::string pem = RsaGeneratePrivateKeyPem();
  std::string modulus = RsaModulusFromPem(pem);
  ASSERT_EQ(modulus.size(), 256u);
  // RsaModulusFromPem has to read both private and public PEM text, and the two halves of a pair
  // share one modulus.
  EXPECT_EQ(RsaModulusFromPem(RsaPublicKeyPem(pem)), modulus);
  std::string msg = "session@key";
  std::string c = RsaEncryptPkcs1(msg, modulus);
  // PKCS #1 v1.5 encryption padding is random, so the cipher text differs between runs. Only its
  // size, equal to that of the modulus, and the round trip can be checked.
  EXPECT_EQ(c.size(), 256u);
  EXPECT_EQ(RsaDecryptPkcs1(c, pem), msg);
  EXPECT_THROW(RsaDecryptPkcs1(c, "not a key"), CryptoError);
}
