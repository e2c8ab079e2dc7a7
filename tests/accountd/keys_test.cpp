/*
 * Tests the service's key file, its password hashes and its two kinds of encryption.
 * LoadOrCreateKeys writes keys.json on the first call in a folder and reads it back on the next,
 * so the tests of the file each use a temporary folder and remove it. The encryption tests take
 * the shared test keys instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "security/crypto.h"
#include "accountd/keys.h"
#include "server_fixture.h"

namespace sandrift::server {
namespace {

TEST(Keys, CreatedOnceWithPrivateModeAndReloaded) {
  auto dir = testing::TempDir("keys1");
  Keys a = LoadOrCreateKeys(dir);
  struct stat st{};
  ASSERT_EQ(::stat((dir + "/keys.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(a.post_data_key.size(), 32u);
  EXPECT_EQ(a.post_data_iv.size(), 32u);
  EXPECT_EQ(a.hash_key.size(), 22u);
  // 256 bytes make a 2048-bit modulus.
  EXPECT_EQ(GameSecurity::Base64Decode(a.modulus_b64).size(), 256u);
  Keys b = LoadOrCreateKeys(dir);
  EXPECT_EQ(a.rsa_private_key_pem, b.rsa_private_key_pem);
  EXPECT_EQ(a.post_data_key, b.post_data_key);
  EXPECT_EQ(a.store_key, b.store_key);
  std::filesystem::remove_all(dir);
}

TEST(Keys, BrokenFileIsReportedNotReplaced) {
  auto dir = testing::TempDir("keys2");
  { std::ofstream(dir + "/keys.json") << "{not json"; }
  EXPECT_THROW(LoadOrCreateKeys(dir), std::runtime_error);
  std::ifstream in(dir + "/keys.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // A file that can't be parsed must stay as it was: new keys written over it couldn't open what
  // the old ones had sealed.
  EXPECT_EQ(text, "{not json");
  std::filesystem::remove_all(dir);
}

TEST(Passwords, ScryptHashChecksOnlyTheRightPassword) {
  std::string h = HashPassword("abc12345");
  EXPECT_EQ(h.rfind("scrypt$", 0), 0u);
  EXPECT_EQ(h.find("abc12345"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("abc12345", h));
  EXPECT_FALSE(VerifyPassword("abc12346", h));
  // Text that isn't a stored hash gives false rather than an exception.
  EXPECT_FALSE(VerifyPassword("abc12345", "!"));
  EXPECT_NE(HashPassword("abc12345"), h);  // salted
}

TEST(Secrets, SealedTextOpensOnlyWithItsKey) {
  const Keys& k = testing::SharedKeys();
  std::string s = SealSecret("pass", k);
  EXPECT_EQ(OpenSecret(s, k), "pass");
  Keys other = k;
  other.store_key = std::string(32, 'x');
  // A wrong key may either throw or give other text; the block itself throws for the latter, so
  // the test fails only when the original comes out.
  EXPECT_ANY_THROW({ auto t = OpenSecret(s, other); if (t != "pass") throw 1; });
}

TEST(PublicKey, PostDataRoundTrip) {
  const Keys& k = testing::SharedKeys();
  std::string c = PostDataEncrypt(k.modulus_b64, k);
  EXPECT_EQ(PostDataDecrypt(c, k), k.modulus_b64);
  EXPECT_EQ(PostDataEncrypt("", k).size(), 44u);
}

}  // namespace
}  // namespace sandrift::server
