/*
 * Checks how the player profile is stored in the preferences and read back, using a temporary data
 * directory for each test. There are two stored forms: plain JSON, which save writes and load
 * accepts without looking at the hash, and enciphered JSON, whose hash is checked and which can
 * fall back to a "backup" entry. The cipher settings depend on a device string, so they must be
 * configured before a text is enciphered or loaded.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage.h"
#include "persistence/client_reward.h"
#include "persistence/mj_save.h"
#include "security/ciphers.h"
#include "security/crypto.h"
#include "security/security_settings.h"
#include "tests/security/test_settings.h"

namespace detail_mj_save_test {

// The settings read this through a callback. A test that changes it calls Configure again before
// loading.
std::string device = "device-A";

GameSecurity::SecuritySettings Settings() {
  return sandrift_test::TestSecuritySettings([] { return device; });
}

using Json = nlohmann::ordered_json;

// A stored profile as the enciphered path expects it, with a correct or broken hash.
std::string Enciphered(const std::string& id, const std::string& name, bool goodHash, bool withLang = true) {
  Json j = Json::object();
  j["saveVersion"] = 1;
  j["playerID"] = id;
  j["playerName"] = name;
  j["fbID"] = "fb-" + name;
  j["coin"] = "250.5";
  j["gem"] = 7;
  // The hash covers the coin and gem values as text, so "250.5" and "7" must match the members set
  // above. Changing only one side would turn every good profile into a broken one.
  j["hash"] = goodHash ? MjSave::StoredHash(id, name, "250.5", "7") : "0000";
  j["wallpaper"] = "wp-" + name;
  j["tutorialStage"] = 3;
  if (withLang) j["lang"] = "en";
  return GameSecurity::StringCipher::Encrypt(j.dump());
}

}  // namespace detail_mj_save_test

class MjSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("mj_save_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    engine::Storage::SetDataDir(dir);
    // Must follow SetDataDir, so that the preferences come from the new empty directory and not
    // from the previous test's values.
    engine::PlayerPrefs::Reload();
    detail_mj_save_test::device = "device-A";
    GameSecurity::Configure(detail_mj_save_test::Settings());
    MjSave::Reset();
  }
  void TearDown() override {
    GameSecurity::Configure({});
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

TEST_F(MjSaveTest, StartValuesAndCanAfford) {
  auto& s = MjSave::instance();
  EXPECT_EQ(s.level, 1);
  EXPECT_EQ(s.coin, 1000.0);
  EXPECT_EQ(s.credit, 1000);
  EXPECT_EQ(s.gem, 10);
  EXPECT_EQ(s.playerID, "");
  struct Case { int currency; double amount; bool ok; };
  // Currency 2 is compared with the 10 gems, 0 and 1 with balances of 1000. An amount equal to the
  // balance is affordable, and an unknown currency is refused even for an amount of 0.
  const Case cases[] = {{2, 10, true}, {2, 11, false}, {0, 1000, true}, {0, 1000.5, false},
                        {1, 999, true}, {3, 0, false}, {-1, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(s.canAfford(ItemCost{c.currency, c.amount}), c.ok) << c.currency << " " << c.amount;
  ClientReward reward;
  EXPECT_EQ(reward.rewardString, "");
}

TEST_F(MjSaveTest, UpdateStatsReadsTheServiceCounters) {
  auto& s = MjSave::instance();
  // The values mix types on purpose: numeric strings are parsed, 1.9 is cut to 1, and playerLvl 4
  // becomes level 5 because the stored level is one higher.
  s.UpdateStats(detail_mj_save_test::Json{{"playerLvl", 4}, {"xp", "12"}, {"coin", "99.5"}, {"credit", 3}, {"gem", "x"},
                                          {"tickC", 2}, {"tickG", 1.9}, {"tutorialStage", 2}, {"topCoin", 5.25},
                                          {"win", 8}});
  EXPECT_EQ(s.level, 5);
  EXPECT_EQ(s.xp, 12);
  EXPECT_EQ(s.coin, 99.5);
  EXPECT_EQ(s.credit, 3);
  EXPECT_EQ(s.gem, 0) << "a non-numeric member counts as 0";
  EXPECT_EQ(s.ticketC, 2);
  EXPECT_EQ(s.ticketG, 1);
  EXPECT_EQ(s.tutorialStage, 2);
  EXPECT_EQ(s.topCoin, 5.25);
  EXPECT_EQ(s.topPoint, 0) << "a missing member counts as 0";
  EXPECT_EQ(s.win, 8);
  s.UpdateStats(nullptr);
  EXPECT_EQ(s.level, 5) << "no stats, no change";
}

TEST_F(MjSaveTest, SaveWritesPlainJsonThatLoadReadsWithoutHashCheck) {
  auto& s = MjSave::instance();
  s.playerID = "123.456.789";
  s.playerName = "Sandy";
  s.coin = 12.5;
  s.gem = 3;
  // A fixed clock makes the time stamp predictable. Day 23 cannot be a month, so the expected text
  // also settles that the month comes first.
  MjSave::serviceClock = [] { return std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2026} / 12 / 23}}; };
  s.save();
  // The hook is static and would otherwise freeze the time for later tests.
  MjSave::serviceClock = nullptr;
  auto stored = detail_mj_save_test::Json::parse(engine::PlayerPrefs::GetString("data"));
  std::vector<std::string> keys;
  for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
  // The parsed type keeps member order, so this fixes the order in which save writes as well as
  // the set of members.
  EXPECT_EQ(keys, (std::vector<std::string>{"saveVersion", "playerID", "playerName", "fbID", "googleID", "level", "xp",
                                            "coin", "credit", "gem", "ticketC", "ticketG", "timeStamp", "hash",
                                            "wallpaper", "tileback"}));
  EXPECT_EQ(stored["coin"], "12.5");
  EXPECT_EQ(stored["timeStamp"], "12-23-2026 00:00:00");
  // The hashed text is player ID, name, coin and gem joined without separators: 123.456.789,
  // Sandy, 12.5 and 3.
  EXPECT_EQ(stored["hash"], GameSecurity::EncryptionHash::Md5Sum("123.456.789Sandy12.53"));

  // The stored form has no "lang", so reading it back changes nothing.
  MjSave::Reset();
  MjSave::instance().load();
  EXPECT_EQ(MjSave::instance().playerID, "");

  // A plain text with "lang" and a wrong hash is still read.
  stored["lang"] = "en";
  stored["hash"] = "wrong";
  // save does not write this member, so it is added by hand to see that load picks it up.
  stored["tutorialStage"] = 4;
  engine::PlayerPrefs::SetString("data", stored.dump());
  MjSave::instance().load();
  EXPECT_EQ(MjSave::instance().playerID, "123.456.789");
  EXPECT_EQ(MjSave::instance().tutorialStage, 4);
  EXPECT_EQ(MjSave::instance().saveJSON["lang"], "en");
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("backup")) << "the plain path keeps no backup";
}

TEST_F(MjSaveTest, EncipheredTextIsCheckedAndFallsBackToTheBackup) {
  using detail_mj_save_test::Enciphered;
  struct Case {
    const char* name;
    std::string data;
    // nullopt means that the "backup" entry does not exist at all, which differs from one that
    // holds unusable text.
    std::optional<std::string> backup;
    std::string expectID;          // after load
    std::string expectWallpaper;
    std::optional<std::string> expectDataAfter;  // "data" rewritten to this
    // When true, "backup" must afterwards equal the text that was loaded.
    bool expectBackupWritten;
  };
  const std::string good = Enciphered("111.222.333", "Good", true);
  const std::string older = Enciphered("444.555.666", "Older", true);
  const std::string noLang = Enciphered("777.888.999", "NoLang", true, false);
  const std::string wrongHash = Enciphered("999.999.999", "Cheat", false);
  // A broken hash is noticed only after the ID has been read. Without a backup the ID therefore
  // stays while the wallpaper remains empty; with one, the older profile replaces both. A profile
  // without "lang" passes the hash check and is backed up, yet its wallpaper is not read either.
  const std::vector<Case> cases = {
      {"good text", good, std::nullopt, "111.222.333", "wp-Good", good, true},
      {"wrong hash with backup", wrongHash, older, "444.555.666", "wp-Older", older, false},
      {"wrong hash without backup", wrongHash, std::nullopt, "999.999.999", "", wrongHash, false},
      {"not Base64 with backup", "%%%garbage", older, "444.555.666", "wp-Older", older, false},
      {"unusable backup", "%%%garbage", std::string("also garbage"), "", "", std::string("%%%garbage"), false},
      {"no lang", noLang, std::nullopt, "777.888.999", "", noLang, true},
  };
  for (const auto& c : cases) {
    // A backup left by the previous case would change the path taken in this one.
    engine::PlayerPrefs::DeleteAll();
    MjSave::Reset();
    engine::PlayerPrefs::SetString("data", c.data);
    if (c.backup) engine::PlayerPrefs::SetString("backup", *c.backup);
    MjSave::instance().load();
    auto& s = MjSave::instance();
    EXPECT_EQ(s.playerID, c.expectID) << c.name;
    EXPECT_EQ(s.wallpaper, c.expectWallpaper) << c.name;
    // After a fallback "data" holds the backup's text, so the next load starts from a good
    // profile. If the backup is unusable too, "data" stays as it was.
    EXPECT_EQ(engine::PlayerPrefs::GetString("data"), *c.expectDataAfter) << c.name;
    if (c.expectBackupWritten) {
      EXPECT_EQ(engine::PlayerPrefs::GetString("backup"), c.data) << c.name;
    }
  }
}

TEST_F(MjSaveTest, TextFromAnotherDeviceTakesTheFailurePath) {
  // The text has to be made while the settings still belong to device-A; the same text is then
  // loaded under device-B.
  std::string mine = detail_mj_save_test::Enciphered("111.222.333", "Mine", true);
  detail_mj_save_test::device = "device-B";
  GameSecurity::Configure(detail_mj_save_test::Settings());
  engine::PlayerPrefs::SetString("data", mine);
  MjSave::instance().load();
  // With no backup to turn to, the profile keeps its start values: an empty ID and 1000 coins.
  EXPECT_EQ(MjSave::instance().playerID, "");
  EXPECT_EQ(MjSave::instance().coin, 1000.0);
}
