/*
 * Checks that numbers in the save files come back exact or not at all. One test stores values
 * outside the 32-bit range and expects the whole file to be refused; the other sends values at the
 * edges of the range through Save and Load. The fixture pins the date and a German locale, which
 * falls back to 繁中, so a default language cannot be mistaken for the English that a wrapped number
 * would give.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/storage.h"
#include "persistence/save_manager.h"

namespace fs = std::filesystem;

namespace {

class SaveRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SANDRIFT_BINARY_DIR) / "save_rules_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    engine::Storage::SetDataDir(dir_);
    engine::PlayerPrefs::Reload();
    SaveManager::localTime = [] {
      std::tm t{};
      t.tm_year = 2026 - 1900;
      t.tm_mon = 11;
      t.tm_mday = 23;
      return t;
    };
    SaveManager::systemLanguage = [] { return std::string("de_DE.UTF-8"); };
  }
  // The hooks are static, so they are cleared here to keep this file's date and language out of
  // other tests.
  void TearDown() override {
    SaveManager::localTime = nullptr;
    SaveManager::systemLanguage = nullptr;
  }
  void WriteFile(const char* name, const nlohmann::json& j) {
    fs::path p = dir_ / fs::path(name);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << j.dump();
  }
  // rfind with position 0 tries a match only at the start of the name, so this is a prefix test.
  // The iterator throws when the Save directory does not exist, so a file must have been written
  // first.
  bool MovedAside(const std::string& prefix) const {
    for (auto& e : fs::directory_iterator(dir_ / "Save"))
      if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
  }

  fs::path dir_;
};

// The language and the control mode are whole numbers on disk like the other fields: one that
// does not fit makes the save unreadable rather than coming back as a different setting.
TEST_F(SaveRulesTest, EnumFieldThatDoesNotFitMakesTheSaveUnreadable) {
  struct Case {
    const char* field;
    nlohmann::json stored;
  } cases[] = {
      {"lanuageType", 4294967300ull},     // would wrap to 4 (English)
      {"lanuageType", -4294967292ll},     // would wrap to 4 as well
      {"controlleMode", 4294967297ull},   // would wrap to 1 (modeA)
      {"controlleMode", 1e10},
  };
  // A day file must be present, because a lost one also resets the settings and would hide whether
  // the bad number was the cause.
  const nlohmann::json day = {{"Save", {{"saveDay", {"2026", "12", "23"}}, {"CreateFlag", false}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.stored.dump());
    fs::remove_all(dir_ / "Save");
    // "長槍" is not the default first skill, so finding "箭矢" after Load shows that the whole record
    // was dropped, not just the bad field.
    nlohmann::json record = {{"skillItemList", {"長槍", "", "", "", ""}}, {"coin", 55}};
    record[c.field] = c.stored;
    WriteFile(SaveManager::kSaveFile, {{"Save", record}});
    WriteFile(SaveManager::kDayFile, day);
    SaveManager m;
    m.Load();
    EXPECT_TRUE(MovedAside("TEST.es3.corrupt-"));
    EXPECT_EQ(m.saveData.skillItemList[0], "箭矢");
    EXPECT_EQ(m.saveData.lanuageType, LanuageType::繁中);
    EXPECT_EQ(m.saveData.controlleMode, ControlleMode::nothing);
  }
}

// Every field written by Save comes back from Load unchanged, the settings stored as numbers.
TEST_F(SaveRulesTest, EveryFieldSurvivesSaveAndLoad) {
  const std::pair<LanuageType, ControlleMode> settings[] = {
      {LanuageType::简中, ControlleMode::modeA}, {LanuageType::English, ControlleMode::modeB}};
  for (const auto& [lang, mode] : settings) {
    SaveManager a;
    // The values are matched to fields by position, so a field added or moved in the struct shifts
    // those after it. 0.25 and 0.75 are exact in binary, which allows comparing the floats for
    // equality.
    a.saveData = {{"長槍", "", "火球", "", "冰錐"}, 3, 2147483647, lang, 0.25f, 0.75f, -1, 9, mode};
    // The last value is the smallest 32-bit integer. It is written as a subtraction because
    // 2147483648 does not fit an int before the minus sign applies.
    a.daySave = {{"2026", "12", "23"}, 2, {{"Iteam", 0}, {"Charater", 1}}, {{"Iteam", 1}, {"Charater", 1}},
                 false, 4, -2147483647 - 1};
    ASSERT_TRUE(a.Save());
    SaveManager b;
    b.Load();
    EXPECT_EQ(b.saveData.skillItemList, a.saveData.skillItemList);
    EXPECT_EQ(b.saveData.targetCharaterNo, 3);
    EXPECT_EQ(b.saveData.coin, 2147483647);
    EXPECT_EQ(b.saveData.lanuageType, lang);
    EXPECT_EQ(b.saveData.BgmVolume, 0.25f);
    EXPECT_EQ(b.saveData.SEVolume, 0.75f);
    EXPECT_EQ(b.saveData.ClearStage, -1);
    EXPECT_EQ(b.saveData.HightStage, 9);
    EXPECT_EQ(b.saveData.controlleMode, mode);
    EXPECT_EQ(b.daySave.saveDay, a.daySave.saveDay);
    EXPECT_EQ(b.daySave.coinGetCount, 2);
    EXPECT_EQ(b.daySave.freeDrawCount, a.daySave.freeDrawCount);
    EXPECT_EQ(b.daySave.freeDrawMax, a.daySave.freeDrawMax);
    EXPECT_FALSE(b.daySave.CreateFlag);
    EXPECT_EQ(b.daySave.AdCount, 4);
    EXPECT_EQ(b.daySave.PageADCount, -2147483647 - 1);
  }
}

}  // namespace
