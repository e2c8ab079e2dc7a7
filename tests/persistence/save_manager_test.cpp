/*
 * Exercises the save manager against real JSON files in a directory of its own for each test. The
 * fixture replaces the manager's static date and language functions with ones that read its own
 * members, so a test moves the day forward by changing a member. Most tests use a plain local
 * manager: they write or alter files, call Load, then check both the fields in memory and what is
 * on disk, often with a second manager that reads the result back. Two tests attach the manager to
 * engine objects instead, because they depend on frames, key input and the shared instance
 * pointer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/storage.h"
#include "persistence/save_manager.h"

namespace fs = std::filesystem;

namespace {

// std::tm counts years from 1900 and months from 0, so Day(2026, 12, 23) holds 126, 11 and 23.
std::tm Day(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return t;
}

class SaveManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SANDRIFT_BINARY_DIR) / "save_manager_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The directory is named after the test, so a rerun would find the files of the run before;
    // without this removal a first-run test would load an old save.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    engine::Storage::SetDataDir(dir_);
    engine::PlayerPrefs::Reload();
    // The function reads today_ when it is called, not when it is set, so a test can change the
    // day halfway through and the same manager sees it.
    SaveManager::localTime = [this] { return today_; };
    SaveManager::systemLanguage = [this] { return locale_; };
    SaveManager::stageSender = nullptr;
  }
  void TearDown() override {
    // These static functions outlive the fixture and hold its this pointer, so they must be
    // cleared before the fixture is destroyed.
    SaveManager::localTime = nullptr;
    SaveManager::systemLanguage = nullptr;
    SaveManager::stageSender = nullptr;
  }
  nlohmann::json ReadFile(const char* name) {
    // relative_path drops a leading root, because joining an absolute path to dir_ would discard
    // dir_. An absent or cut file makes parse throw, which fails the test.
    std::ifstream in(dir_ / fs::path(name).relative_path());
    return nlohmann::json::parse(in);
  }
  void WriteFile(const char* name, const nlohmann::json& j) {
    fs::path p = dir_ / fs::path(name);
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // following Load reads it.
    std::ofstream(p) << j.dump();
  }

  fs::path dir_;
  std::tm today_ = Day(2026, 12, 23);
  std::string locale_ = "en_US.UTF-8";
};

TEST_F(SaveManagerTest, FirstRunWritesDefaultsToBothFiles) {
  SaveManager m;
  m.Load();
  EXPECT_EQ(m.saveData.skillItemList,
            (std::vector<std::string>{"箭矢", "火球", "", "", ""}));
  EXPECT_EQ(m.saveData.lanuageType, LanuageType::English);
  EXPECT_EQ(m.saveData.BgmVolume, 1.f);
  EXPECT_EQ(m.saveData.SEVolume, 1.f);
  EXPECT_EQ(m.saveData.controlleMode, ControlleMode::nothing);
  EXPECT_EQ(m.daySave.saveDay, (std::vector<std::string>{"2026", "12", "23"}));
  EXPECT_TRUE(m.daySave.CreateFlag);

  auto save = ReadFile(SaveManager::kSaveFile);
  auto day = ReadFile(SaveManager::kDayFile);
  // A save that no account has claimed has "Save" as its sole top-level key; "Account" appears
  // after ClaimFor.
  ASSERT_EQ(save.size(), 1u);
  EXPECT_EQ(save["Save"]["skillItemList"][0], "箭矢");
  EXPECT_EQ(save["Save"]["lanuageType"], 4);
  EXPECT_EQ(day["Save"]["saveDay"][2], "23");

  SaveManager again;
  again.Load();
  EXPECT_EQ(again.saveData.skillItemList, m.saveData.skillItemList);
  // Load leaves CreateFlag set, however often the files are read. DailyInit is what clears it.
  EXPECT_TRUE(again.daySave.CreateFlag);
}

// Chinese locales split by region, zh_TW and zh_HK against zh_CN. An unlisted language, "C" and an
// empty string all end at 繁中, so the fallback is not English.
TEST_F(SaveManagerTest, DeviceLanguageMapping) {
  struct Case {
    const char* locale;
    LanuageType want;
  } cases[] = {
      {"en_US.UTF-8", LanuageType::English}, {"en_GB", LanuageType::English},
      {"ja_JP.UTF-8", LanuageType::日本語},  {"zh_TW.UTF-8", LanuageType::繁中},
      {"zh_HK", LanuageType::繁中},          {"zh_CN.UTF-8", LanuageType::简中},
      {"de_DE.UTF-8", LanuageType::繁中},    {"", LanuageType::繁中},
      {"C", LanuageType::繁中},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaveManager::LanguageFromLocale(c.locale), c.want) << c.locale;
  }
}

TEST_F(SaveManagerTest, OneFileMissing) {
  nlohmann::json save = {{"Save",
                          {{"skillItemList", {"長槍", "", "", "", ""}},
                           {"targetCharaterNo", 3},
                           {"coin", 777},
                           {"lanuageType", 3},
                           {"BgmVolume", 0.25},
                           {"SEVolume", 0.5},
                           {"ClearStage", 4},
                           {"HightStage", 0},
                           {"controlleMode", 2}}}};
  nlohmann::json day = {{"Save",
                         {{"saveDay", {"2026", "01", "01"}},
                          {"coinGetCount", 1},
                          {"freeDrawCount", {{"Iteam", 0}}},
                          {"freeDrawMax", {{"Iteam", 1}}},
                          {"CreateFlag", false},
                          {"AdCount", 2},
                          {"PageADCount", 5}}}};
  {
    // Lost day file: coins and progress survive, the rest returns to defaults.
    WriteFile(SaveManager::kSaveFile, save);
    SaveManager m;
    m.Load();
    EXPECT_EQ(m.saveData.coin, 777);
    EXPECT_EQ(m.saveData.ClearStage, 4);
    // The stored "長槍" is given up along with the day file, and the starting loadout takes its
    // place.
    EXPECT_EQ(m.saveData.skillItemList[0], "箭矢");
    EXPECT_EQ(m.saveData.targetCharaterNo, 0);
    EXPECT_EQ(m.saveData.controlleMode, ControlleMode::nothing);
    EXPECT_EQ(m.saveData.BgmVolume, 1.f);
    EXPECT_EQ(m.daySave.saveDay, (std::vector<std::string>{"2026", "12", "23"}));
    EXPECT_TRUE(m.daySave.CreateFlag);
  }
  // Load in the block above wrote files too, so the folder is emptied to leave the day file alone
  // in it.
  fs::remove_all(dir_ / "Save");
  {
    // Lost save file (the developer wipe): new defaults, the day counters stay.
    WriteFile(SaveManager::kDayFile, day);
    SaveManager m;
    m.Load();
    EXPECT_EQ(m.saveData.coin, 0);
    EXPECT_EQ(m.saveData.ClearStage, 0);
    EXPECT_EQ(m.saveData.skillItemList[1], "火球");
    EXPECT_EQ(m.daySave.coinGetCount, 1);
    EXPECT_EQ(m.daySave.AdCount, 2);
    // The stored date was 2026-01-01 with CreateFlag false. Both are replaced although the
    // counters stay, so the next DailyInit will run its reset.
    EXPECT_EQ(m.daySave.saveDay, (std::vector<std::string>{"2026", "12", "23"}));
    EXPECT_TRUE(m.daySave.CreateFlag);
  }
  {
    // Both present: loaded as stored, nothing replaced.
    WriteFile(SaveManager::kSaveFile, save);
    WriteFile(SaveManager::kDayFile, day);
    SaveManager m;
    m.Load();
    EXPECT_EQ(m.saveData.skillItemList[0], "長槍");
    EXPECT_EQ(m.saveData.controlleMode, ControlleMode::modeB);
    EXPECT_EQ(m.saveData.lanuageType, LanuageType::日本語);
    // Load does not move an old date forward; that is left to DailyInit.
    EXPECT_EQ(m.daySave.saveDay[1], "01");
    EXPECT_FALSE(m.daySave.CreateFlag);
  }
}

TEST_F(SaveManagerTest, UnreadableSaveFileIsMovedAsideAndDefaultsApply) {
  // Cut short, or a number too big for its field, which would otherwise wrap to another value.
  for (const char* text : {"{\"Save\": {\"coin\": 12", "{\"Save\": {\"coin\": 4294967296}}",
                           "{\"Save\": {\"ClearStage\": -1e300}}"}) {
    SCOPED_TRACE(text);
    // Each text starts with an empty folder, so a file moved aside for an earlier text cannot
    // satisfy the check below.
    fs::remove_all(dir_ / "Save");
    fs::create_directories(dir_ / "Save");
    std::ofstream(dir_ / "Save" / "TEST.es3") << text;
    SaveManager m;
    m.Load();
    EXPECT_EQ(m.saveData.skillItemList.size(), 5u);
    EXPECT_EQ(m.saveData.skillItemList[0], "箭矢");
    // 4294967296 is 2 to the power 32 and would wrap to 0 in a 32-bit field, so this line alone
    // cannot tell a refused number from a wrapped one. The moved file is what proves the refusal.
    EXPECT_EQ(m.saveData.coin, 0);
    bool movedAside = false;
    for (auto& e : fs::directory_iterator(dir_ / "Save"))
      if (e.path().filename().string().find("TEST.es3.corrupt-") == 0) movedAside = true;
    EXPECT_TRUE(movedAside);
  }
}

TEST_F(SaveManagerTest, DailyReset) {
  // One pool with three entries, two of them of the same type. The reset gives one free draw per
  // distinct type, so "Iteam" gets 1 and not 2.
  nlohmann::json pools = nlohmann::json::array(
      {nlohmann::json::array({{{"Type", "Iteam"}}, {{"Type", "Charater"}}, {{"Type", "Iteam"}}})});
  SaveManager m;
  m.Load();  // created today: CreateFlag set
  m.daySave.coinGetCount = 0;
  m.daySave.AdCount = 4;

  m.DailyInit(pools);  // first menu entry today: the reset runs once through CreateFlag
  EXPECT_EQ(m.daySave.coinGetCount, 3);
  EXPECT_EQ(m.daySave.AdCount, 0);
  EXPECT_EQ(m.daySave.freeDrawCount, (std::map<std::string, int32_t>{{"Charater", 1}, {"Iteam", 1}}));
  EXPECT_EQ(m.daySave.freeDrawMax.size(), 2u);
  EXPECT_FALSE(m.daySave.CreateFlag);

  m.daySave.coinGetCount = 1;
  m.daySave.freeDrawCount["Iteam"] = 0;
  m.DailyInit(pools);  // second entry the same day: nothing changes
  EXPECT_EQ(m.daySave.coinGetCount, 1);
  EXPECT_EQ(m.daySave.freeDrawCount["Iteam"], 0);

  today_ = Day(2026, 12, 24);
  m.daySave.PageADCount = 9;
  m.DailyInit(pools);  // a later day resets and moves the date
  EXPECT_EQ(m.daySave.coinGetCount, 3);
  EXPECT_EQ(m.daySave.freeDrawCount["Iteam"], 1);
  EXPECT_EQ(m.daySave.PageADCount, 0);
  EXPECT_EQ(m.daySave.saveDay, (std::vector<std::string>{"2026", "12", "24"}));
  // The test never calls Save here: DailyInit writes the new day to disk itself.
  EXPECT_EQ(ReadFile(SaveManager::kDayFile)["Save"]["saveDay"][2], "24");
}

// The stored stage never goes down, and the sender gets the stored value rather than the one
// passed in: with 7 stored, SaveStage(5) keeps 7 and sends 7. An unchanged stage, 3 over 3, is
// still sent.
TEST_F(SaveManagerTest, SaveStageAndCoin) {
  struct Case {
    int stored, no, wantStored;
  } cases[] = {{7, 5, 7}, {-1, 0, 0}, {2, 3, 3}, {3, 3, 3}};
  for (const auto& c : cases) {
    SaveManager m;
    m.Load();
    m.saveData.ClearStage = c.stored;
    m.Save();
    std::vector<int> sent;
    SaveManager::stageSender = [&](int v) { sent.push_back(v); };
    m.SaveStage(c.no);
    EXPECT_EQ(m.saveData.ClearStage, c.wantStored) << c.stored << " <- " << c.no;
    EXPECT_EQ(ReadFile(SaveManager::kSaveFile)["Save"]["ClearStage"], c.wantStored);
    EXPECT_EQ(sent, std::vector<int>{c.wantStored});
  }
  // The last sender refers to a vector that ended with the loop, so it must be cleared before
  // SaveStage runs again.
  SaveManager::stageSender = nullptr;
  SaveManager m;
  m.Load();
  m.SaveStage(9);  // no service client yet: still saved, nothing sent
  m.SaveCoin(1234);
  EXPECT_EQ(ReadFile(SaveManager::kSaveFile)["Save"]["coin"], 1234);
  EXPECT_EQ(ReadFile(SaveManager::kSaveFile)["Save"]["ClearStage"], 9);
}

TEST_F(SaveManagerTest, WipeDeletesSaveAndPrefsButKeepsDay) {
  SaveManager m;
  m.Load();
  engine::PlayerPrefs::SetString("log", "someone");
  m.WipeAll();
  EXPECT_FALSE(engine::SaveFile::Exists(SaveManager::kSaveFile));
  // This leaves the same state as a lost save file: the next Load makes new defaults and keeps the
  // day counters.
  EXPECT_TRUE(engine::SaveFile::Exists(SaveManager::kDayFile));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("log"));
}

}  // namespace

namespace {

// The D key wipes the save only in developer mode: a player typing "d" must not lose it.
TEST_F(SaveManagerTest, WipeKeyOnlyInDeveloperMode) {
  struct Case {
    bool dev;
    bool saveLeft;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    // Without the reset the first case's manager would still be the instance, and the one added
    // for the second case would give way to it.
    engine::Engine::Reset();
    engine::Engine::AddPhaseHook(engine::FramePhase::Input, &engine::Input::BeginFrame);
    engine::GameObject* system = engine::GameObject::Create("System");
    SaveManager* m = system->AddComponent<SaveManager>();
    m->Load();
    // The developer case expects the file to be gone, so it would pass without any wipe if the
    // file had never existed.
    ASSERT_TRUE(engine::SaveFile::Exists(SaveManager::kSaveFile));
    SaveManager::devKeys = c.dev;
    engine::Input::TapKey(engine::KeyCode::D);
    for (int i = 0; i < 3; ++i) engine::Engine::Step();
    EXPECT_EQ(engine::SaveFile::Exists(SaveManager::kSaveFile), c.saveLeft) << "dev " << c.dev;
    EXPECT_TRUE(engine::SaveFile::Exists(SaveManager::kDayFile));
  }
  // devKeys is static, ends the loop as true and is not restored by TearDown, so it is put back
  // here for later tests.
  SaveManager::devKeys = false;
  engine::Engine::Reset();
  engine::Input::Reset();
}

// A second manager destroys its own object; the first stays the instance.
// A save is its account's: another account's login keeps it aside under its account's name and
// starts its own (the device's language and volumes stay); coming back brings the first one back.
TEST_F(SaveManagerTest, ASaveStaysWithItsAccount) {
  SaveManager m;
  m.Load();
  // Dots are dropped from the account name, so "111.222.333" and the later "111222333" claim the
  // same save.
  m.ClaimFor("111.222.333");
  m.saveData.coin = 900;
  m.saveData.ClearStage = 4;
  m.saveData.BgmVolume = 0.25f;
  m.saveData.skillItemList[2] = "冰錐";
  m.Save();
  EXPECT_EQ(ReadFile(SaveManager::kSaveFile)["Account"], "111222333");

  m.ClaimFor("444555666");
  EXPECT_EQ(m.account, "444555666");
  const fs::path save = dir_ / "Save" / "TEST.es3";
  const nlohmann::json kept = nlohmann::json::parse(std::ifstream(save.string() + ".account-111222333"));
  EXPECT_EQ(kept["Account"], "111222333");
  EXPECT_EQ(kept["Save"]["coin"], 900);
  EXPECT_EQ(kept["Save"]["ClearStage"], 4);
  EXPECT_EQ(m.saveData.coin, 0);
  EXPECT_EQ(m.saveData.skillItemList[2], "") << "the loadout is the account's";
  EXPECT_FLOAT_EQ(m.saveData.BgmVolume, 0.25f) << "the volume is the device's";
  m.saveData.coin = 50;
  // The 50 coins are saved before the next claim, and the kept file of 444555666 is later checked
  // for them.
  m.Save();

  m.ClaimFor("111222333");
  EXPECT_EQ(m.saveData.coin, 900);
  EXPECT_EQ(m.saveData.skillItemList[2], "冰錐");
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(save.string() + ".account-444555666"))["Save"]["coin"], 50);
  // The kept file is taken back, not copied, so the account has a single save and no stale second
  // one.
  EXPECT_FALSE(fs::exists(save.string() + ".account-111222333"));

  SaveManager again;
  again.Load();
  EXPECT_EQ(again.account, "111222333") << "the owner is read back with the save";
}

TEST_F(SaveManagerTest, FirstManagerStays) {
  engine::Engine::Reset();
  SaveManager* first = engine::GameObject::Create("A")->AddComponent<SaveManager>();
  engine::GameObject* b = engine::GameObject::Create("B");
  b->AddComponent<SaveManager>();
  // The frame lets the second manager go through its start-up before the pointer is checked.
  engine::Engine::Step();
  EXPECT_EQ(SaveManager::instance, first);
  engine::Engine::Reset();
  // The instance pointer is cleared when its object goes, so a later manager can take the place.
  EXPECT_EQ(SaveManager::instance, nullptr);
}

}  // namespace
