// The keyed digest's secret is built from whole characters of the key, as the service builds it.
#include <gtest/gtest.h>

#include <string>

#include "security/ciphers.h"
#include "security/crypto.h"

using namespace GameSecurity;

TEST(HashSecret, FirstAndLastCharacterAreWholeCharacters) {
  struct Case {
    const char* name;
    std::string key;
    std::string secret;
  } cases[] = {
      {"ASCII", "xyz", "zxyzx"},
      {"one letter", "k", "kkk"},
      {"two-byte letters", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87",  // four Cyrillic letters
       "\xD1\x87\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xBA"},
      {"three-byte ends", "\xE6\xBC\xA2" "a" "\xE5\xAD\x97", "\xE5\xAD\x97\xE6\xBC\xA2" "a" "\xE5\xAD\x97\xE6\xBC\xA2"},
      // Beyond 16 bits a character is a pair of halves; one half alone is written as U+FFFD.
      {"emoji at the end", "a\xF0\x9F\x99\x82", "\xEF\xBF\xBD" "a\xF0\x9F\x99\x82" "a"},
  };
  for (const auto& c : cases) {
    EncryptionHash::setKey(c.key);
    EXPECT_EQ(EncryptionHash::secretKey, c.secret) << c.name;
    EXPECT_EQ(EncryptionHash::Md5Sum("abc"), HexLower(Md5("abc" + c.secret))) << c.name;
    EXPECT_EQ(EncryptionHash::Md5SumWithKey("abc", c.key), HexLower(Md5("abc" + c.secret))) << c.name;
  }
  EncryptionHash::initiated = false;
  EncryptionHash::secretKey.clear();
}
