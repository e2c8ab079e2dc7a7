#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"
#include "persistence/mj_save.h"
#include "security/ciphers.h"
#include "security/crypto.h"
#include "security/security_settings.h"
#include "tests/security/test_settings.h"

namespace detail_profile_rules_test {

using Json = nlohmann::ordered_json;

// A profile as it is stored enciphered; `hash` is the right one unless given.
Json Profile(const std::string& id, const std::string& name, std::optional<std::string> hash = std::nullopt) {
  Json j = Json::object();
  j["saveVersion"] = 1;
  j["playerID"] = id;
  j["playerName"] = name;
  j["coin"] = "250.5";
  j["gem"] = 7;
  j["hash"] = hash ? *hash : MjSave::StoredHash(id, name, "250.5", "7");
  j["wallpaper"] = "wp-" + name;
  j["lang"] = "en";
  return j;
}

std::string Seal(const Json& j) { return GameSecurity::StringCipher::Encrypt(j.dump()); }
std::string Seal(const std::string& text) { return GameSecurity::StringCipher::Encrypt(text); }

}  // namespace detail_profile_rules_test

class ProfileRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("profile_rules_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    engine::Storage::SetDataDir(dir);
    engine::PlayerPrefs::Reload();
    GameSecurity::Configure(sandrift_test::TestSecuritySettings([] { return std::string("device-P"); }));
    MjSave::Reset();
  }
  void TearDown() override {
    GameSecurity::Configure({});
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

// Any version number above 0 asks for the hash check, whatever its form; a profile with a wrong
// hash is then never applied.
TEST_F(ProfileRulesTest, EveryVersionAboveZeroIsChecked) {
  using namespace detail_profile_rules_test;
  struct Case {
    const char* name;
    Json version;
  };
  const std::vector<Case> cases = {
      {"fraction", 0.5},         {"beyond the integer range", 3e9}, {"far beyond", 1e300},
      {"text with fraction", "0.25"}, {"text beyond the range", "1e10"}, {"whole", 1},
  };
  for (const auto& c : cases) {
    engine::PlayerPrefs::DeleteAll();
    MjSave::Reset();
    Json forged = Profile("999.999.999", "Cheat", std::string("0000"));
    forged["saveVersion"] = c.version;
    forged["tutorialStage"] = 9;
    engine::PlayerPrefs::SetString("data", Seal(forged));
    MjSave::instance().load();
    const auto& s = MjSave::instance();
    EXPECT_EQ(s.tutorialStage, 0) << c.name;
    EXPECT_EQ(s.wallpaper, "") << c.name;
    EXPECT_FALSE(s.saveJSON.contains("lang")) << c.name;
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("backup")) << c.name << ": a forged text became the backup";
  }
  // No version, or one of 0 or below, is read without the check.
  for (const Json& version : {Json(0), Json(-1), Json("0"), Json(nullptr)}) {
    engine::PlayerPrefs::DeleteAll();
    MjSave::Reset();
    Json unversioned = Profile("123.123.123", "Old", std::string("0000"));
    unversioned["saveVersion"] = version;
    engine::PlayerPrefs::SetString("data", Seal(unversioned));
    MjSave::instance().load();
    EXPECT_EQ(MjSave::instance().wallpaper, "wp-Old") << version.dump();
  }
}

// The backup holds the last text that passed the check: a deciphered text that is no profile
// object does not replace it, and a backup that fails the check is not restored.
TEST_F(ProfileRulesTest, BackupKeepsOnlyTextsThatPassTheCheck) {
  using namespace detail_profile_rules_test;
  const std::string good = Seal(Profile("111.222.333", "Good"));
  const std::string forgedBackup = Seal(Profile("999.999.999", "Forged", std::string("0000")));
  struct Case {
    const char* name;
    std::string data;
    std::string backup;
    std::string expectWallpaper;
    std::string expectData;    // "data" after load
    std::string expectBackup;  // "backup" after load
  };
  const std::vector<Case> cases = {
      {"number text", Seal(std::string("5")), good, "wp-Good", good, good},
      {"array text", Seal(std::string("[1,2]")), good, "wp-Good", good, good},
      {"string text", Seal(std::string("\"x\"")), good, "wp-Good", good, good},
      {"forged backup", Seal(std::string("5")), forgedBackup, "", Seal(std::string("5")), forgedBackup},
      {"garbage over forged backup", "%%%", forgedBackup, "", "%%%", forgedBackup},
      {"backup not an object", "%%%", Seal(std::string("[]")), "", "%%%", Seal(std::string("[]"))},
  };
  for (const auto& c : cases) {
    engine::PlayerPrefs::DeleteAll();
    MjSave::Reset();
    engine::PlayerPrefs::SetString("data", c.data);
    engine::PlayerPrefs::SetString("backup", c.backup);
    MjSave::instance().load();
    EXPECT_EQ(MjSave::instance().wallpaper, c.expectWallpaper) << c.name;
    EXPECT_EQ(engine::PlayerPrefs::GetString("data"), c.expectData) << c.name;
    EXPECT_EQ(engine::PlayerPrefs::GetString("backup"), c.expectBackup) << c.name;
  }
}

// What the current code stores, enciphered as it would be, still loads and becomes the backup.
TEST_F(ProfileRulesTest, StoredFormPassesItsOwnCheck) {
  auto& s = MjSave::instance();
  s.playerID = "123.456.789";
  s.playerName = "名前";
  s.coin = 0.1 + 0.2;
  s.gem = 2147483647;
  s.wallpaper = "dunes";
  s.save();
  auto stored = detail_profile_rules_test::Json::parse(engine::PlayerPrefs::GetString("data"));
  stored["lang"] = "ja";
  const std::string sealed = detail_profile_rules_test::Seal(stored);
  engine::PlayerPrefs::SetString("data", sealed);
  MjSave::Reset();
  MjSave::instance().load();
  EXPECT_EQ(MjSave::instance().playerName, "名前");
  EXPECT_EQ(MjSave::instance().wallpaper, "dunes");
  EXPECT_EQ(engine::PlayerPrefs::GetString("backup"), sealed);
}
