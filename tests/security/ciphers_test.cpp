/*
 * Runs the session, post-data, RSA and pass-phrase ciphers and the keyed digest through their
 * static interfaces, whose settings the fixture installs before a test and empties after it. The
 * device id reaches the settings as a lambda over g_device, so a test can change the device
 * without configuring again. Key derivation is compared with a second implementation built here
 * directly on SHA1. Tests that need an unconfigured RSA or digest state clear the static flags by
 * hand, so they do not depend on what ran earlier.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <set>

#include "security/ciphers.h"
#include "security/rand.h"
#include "security/security_settings.h"
#include "tests/security/test_settings.h"

using namespace GameSecurity;

namespace {

std::string g_device = "device-A";

SecuritySettings TestSettings() {
  return sandrift_test::TestSecuritySettings([] { return g_device; });
}

}  // namespace

class Ciphers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_device = "device-A";
    Configure(TestSettings());
  }
  void TearDown() override { Configure({}); }
};

namespace {

// PBKDF1 over SHA-1 written out from the definition, independent of the code under test.
std::string ReferenceKey(const std::string& pass) {
  unsigned char h[20];
  SHA1(reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), h);
  // The first SHA1 call gives H1 and these 98 rounds bring it to H99. The 100th hash is left to
  // the two output blocks below, which differ only in the prefix.
  for (int i = 1; i < 99; ++i) SHA1(h, 20, h);  // h = H99
  unsigned char k1[20], k2[20];
  SHA1(h, 20, k1);
  unsigned char prefixed[21];
  prefixed[0] = '1';
  std::copy(h, h + 20, prefixed + 1);
  SHA1(prefixed, 21, k2);
  // One digest has 20 bytes and the key needs 32, so the second block supplies the remaining 12
  // and its last 8 bytes are dropped.
  return std::string(reinterpret_cast<char*>(k1), 20) + std::string(reinterpret_cast<char*>(k2), 12);
}

}  // namespace

TEST_F(Ciphers, EmptyTextSizes) {
  // Padding turns an empty text into one full block: 16 bytes give 24 Base64 characters here, and
  // the 32-byte block of postData gives 44.
  EXPECT_EQ(NodeEncrypt::Encrypt("").size(), 24u);
  EXPECT_EQ(postData::Encrypt("").size(), 44u);
  EXPECT_EQ(NodeEncrypt::Decrypt(NodeEncrypt::Encrypt("")), "");
  EXPECT_EQ(postData::Decrypt(postData::Encrypt("")), "");
}

TEST_F(Ciphers, NodeEncryptRoundTripAndTrailingLineFeed) {
  auto k = NodeEncrypt::init();
  EXPECT_EQ(k.key.size(), 24u);
  EXPECT_EQ(k.IV.size(), 24u);
  std::string text = "{\"a\":\"ünïcødé ✓\"}";
  std::string c = NodeEncrypt::Encrypt(text);
  EXPECT_EQ(NodeEncrypt::Decrypt(c), text);
  // A line feed after the Base64 text must not count as part of it.
  EXPECT_EQ(NodeEncrypt::Decrypt(c + "\n"), text);
  EXPECT_EQ(NodeEncrypt::DecryptWith(c, Base64Decode(k.key), Base64Decode(k.IV)), text);
}

TEST_F(Ciphers, NewSessionKeyInvalidatesOldText) {
  auto first = NodeEncrypt::init();
  std::string c = NodeEncrypt::Encrypt("a secret request line of some length");
  auto second = NodeEncrypt::init();
  EXPECT_NE(first.key, second.key);
  EXPECT_NE(first.IV, second.IV);
  // A wrong key usually breaks the padding and throws, but by chance the last byte can look like
  // valid padding and garbage comes back. Both outcomes are accepted; only the old plain text is
  // not.
  try {
    EXPECT_NE(NodeEncrypt::Decrypt(c), "a secret request line of some length");
  } catch (const CryptoError&) {
  }
}

TEST_F(Ciphers, MalformedInputThrows) {
  // "QUJD" is valid Base64 but holds just 3 bytes, and the empty string holds no block at all. The
  // last text decodes to 16 bytes, half of the 32-byte block that postData uses.
  for (const char* bad : {"not base64!", "QUJD", "", "QUJDREVGR0hJSktMTU5PUA=="}) {
    EXPECT_THROW(NodeEncrypt::Decrypt(bad), CryptoError) << bad;
    EXPECT_THROW(postData::Decrypt(bad), CryptoError) << bad;
    EXPECT_THROW(StringCipher::Decrypt(bad), CryptoError) << bad;
  }
}

TEST_F(Ciphers, PostDataMatchesItsStatelessForm) {
  std::string c = postData::Encrypt("public key text");
  // These are the raw bytes that TestSecuritySettings stores in Base64. Key and IV are both fixed,
  // so equal texts give equal cipher texts and can be compared directly.
  EXPECT_EQ(c, postData::EncryptWith("public key text", std::string(32, '\x11'), std::string(32, '\x22')));
  EXPECT_EQ(postData::Decrypt(c), "public key text");
}

TEST_F(Ciphers, RsaOutputDeciphersWithThePrivateKey) {
  std::string pem = RsaGeneratePrivateKeyPem();
  RSAEncrypt::init(Base64Encode(RsaModulusFromPem(pem)));
  auto k = NodeEncrypt::init();
  std::string msg = k.key + "@" + k.IV;
  // Two Base64 texts of 24 characters and the separator make 49 bytes, well within the 245 that
  // PKCS #1 v1.5 padding leaves in a 256-byte modulus.
  ASSERT_EQ(msg.size(), 49u);
  std::string c = RSAEncrypt::Encrypt(msg);
  // 256 cipher bytes become 86 groups of 4 characters, 344 in all, on a single line.
  EXPECT_EQ(c.size(), 344u);
  EXPECT_EQ(c.find('\n'), std::string::npos);
  EXPECT_EQ(RSAEncrypt::DecryptWith(c, pem), msg);
}

TEST_F(Ciphers, RsaRejectsBadModulus) {
  EXPECT_THROW(RSAEncrypt::init("not base64!"), CryptoError);
  // Well-formed Base64 is not enough: 128 bytes is half the size of the modulus a generated key
  // pair has.
  EXPECT_THROW(RSAEncrypt::init(Base64Encode(std::string(128, '\x7f'))), CryptoError);
}

TEST_F(Ciphers, MissingSettingsAreNamed) {
  Configure({});
  // Clearing the flags makes the next calls look up their settings instead of using a key an
  // earlier test set.
  RSAEncrypt::inited = false;
  EncryptionHash::initiated = false;
  auto message_of = [](auto f) {
    try {
      f();
    } catch (const CryptoError& e) {
      return std::string(e.what());
    }
    // Reached when nothing was thrown, so the comparison fails with a readable text. Exceptions of
    // other types pass through and fail the test.
    return std::string("no error");
  };
  EXPECT_EQ(message_of([] { postData::Encrypt("x"); }), "missing setting post_data_key");
  EXPECT_EQ(message_of([] { RSAEncrypt::Encrypt("x"); }), "missing setting rsa_public_modulus");
  EXPECT_EQ(message_of([] { EncryptionHash::Md5Sum("x"); }), "missing setting hash_key");
  EXPECT_EQ(message_of([] { StringCipher::Encrypt("x"); }), "missing setting string_cipher_factor");
  // The RSA modulus and the string cipher's settings are empty too, yet they do not belong in this
  // list.
  EXPECT_EQ(MissingServiceSettings(), (std::vector<std::string>{"post_data_key", "post_data_iv", "hash_key"}));
  Configure(TestSettings());
  EXPECT_TRUE(MissingServiceSettings().empty());
  EXPECT_TRUE(MissingStringCipherSettings().empty());
}

TEST_F(Ciphers, StringCipherKeyDerivation) {
  for (const char* pass : {"", "41device-A", "a much longer pass phrase with ünicode"})
    EXPECT_EQ(StringCipher::DeriveKey(pass), ReferenceKey(pass)) << pass;
}

TEST_F(Ciphers, StringCipherPassPhraseAndDeviceBinding) {
  std::string c = StringCipher::Encrypt("profile");
  EXPECT_EQ(StringCipher::pss, "41device-A");  // trunc(12.5 * 3.3) = 41
  EXPECT_EQ(StringCipher::Decrypt(c), "profile");
  // The pass phrase contains the device id, so the same cipher text must no longer open once the
  // id changes.
  g_device = "device-B";
  try {
    EXPECT_NE(StringCipher::Decrypt(c), "profile");
  } catch (const CryptoError&) {
  }
}

TEST(StringCipherFormat, OneLetterFormats) {
  struct Case {
    long long v;
    const char* f;
    const char* out;
  } cases[] = {{41, "D", "41"}, {-7, "G", "-7"}, {41, "F", "41.00"}, {1234567, "N", "1,234,567.00"},
               {-1000, "N", "-1,000.00"}, {255, "X", "FF"}, {255, "x", "ff"}, {-1, "X", "FFFFFFFF"}};
  // No settings are needed here. For -1 with "X" the result has eight digits, the 32-bit two's
  // complement form, although the value is passed as 64 bits.
  for (const auto& c : cases) EXPECT_EQ(StringCipher::FormatNumber(c.v, c.f), c.out) << c.v << c.f;
  EXPECT_THROW(StringCipher::FormatNumber(1, "Q"), CryptoError);
}

TEST_F(Ciphers, Md5SumKeyedDigest) {
  EncryptionHash::setKey("xyz");  // secret is "z" + "xyz" + "x"
  EXPECT_EQ(EncryptionHash::secretKey, "zxyzx");
  std::string d = EncryptionHash::Md5Sum("abc");
  EXPECT_EQ(d, HexLower(Md5("abczxyzx")));
  EXPECT_EQ(d, EncryptionHash::Md5Sum("abc"));
  EXPECT_NE(d, EncryptionHash::Md5Sum("abd"));
  EXPECT_EQ(d, EncryptionHash::Md5SumWithKey("abc", "xyz"));
  EXPECT_EQ(d.size(), 32u);
  EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Without an explicit key the setting serves.
  Configure(TestSettings());
  // Drops the explicit key "xyz", so that the next Md5Sum falls back to hash_key from the
  // settings.
  EncryptionHash::initiated = false;
  EXPECT_EQ(EncryptionHash::Md5Sum("abc"), EncryptionHash::Md5SumWithKey("abc", "0123456789abcdefghijkl"));
}

TEST(RandRange, BoundsInEitherOrder) {
  std::set<int> seen;
  for (int i = 0; i < 400; ++i) {
    // The smaller bound is included and the larger is not, whichever comes first, so both calls
    // give 1 to 4.
    int a = Rand::Range(5, 1), b = Rand::Range(1, 5);
    EXPECT_GE(a, 1);
    EXPECT_LE(a, 4);
    EXPECT_GE(b, 1);
    EXPECT_LE(b, 4);
    seen.insert(a);
  }
  // Missing one of four values in 400 even draws is practically impossible, so this shows that the
  // whole range is reached.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(Rand::Range(3, 3), 3);
  // The width of this range, 4294967295, does not fit in an int, so a plain int subtraction would
  // overflow.
  int extreme = Rand::Range(INT32_MIN, INT32_MAX);
  EXPECT_LT(extreme, INT32_MAX);
}
