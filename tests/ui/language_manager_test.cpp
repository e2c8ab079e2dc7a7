/*
 * Checks the lookup of UI texts by key and saved language, and the label component that shows
 * them. Each test starts from a reset engine, a fixture table and a saved language kept in a
 * member, which SetLanguage and the manager reach through two static hooks. Captured log lines
 * show which content faults were reported. The last test leaves the fixture table behind and loads
 * the shipped one into the same manager.
 */
#include "ui/language_manager.h"

#include <gtest/gtest.h>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "ui/language_change.h"

namespace {

class LanguageManagerTest : public ::testing::Test {
 protected:
  // The log sink and both storage hooks are installed before Init, so messages or reads made while
  // the manager starts already reach the fixture.
  void SetUp() override {
    engine::Engine::Reset();
    engine::Resources::SetContentRoot(SANDRIFT_FIXTURES_DIR "/ui");
    engine::Debug::SetSink([this](engine::LogLevel, const std::string& line) { log.push_back(line); });
    saved = 1;
    LanguageManager::ReadSavedLanguage = [this] { return saved; };
    LanguageManager::WriteSavedLanguage = [this](int v) { saved = v; };
    manager = engine::GameObject::Create("System")->AddComponent<LanguageManager>();
    manager->Init();
  }
  void TearDown() override {
    // The hooks are static and capture this fixture, so leaving them set would let a later call
    // use a destroyed object.
    LanguageManager::ReadSavedLanguage = nullptr;
    LanguageManager::WriteSavedLanguage = nullptr;
    engine::Debug::SetSink(nullptr);
    engine::Engine::Reset();
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  int saved = 1;
  LanguageManager* manager = nullptr;
  std::vector<std::string> log;
};

TEST_F(LanguageManagerTest, FindKeyReadsTheSavedLanguageColumn) {
  const std::pair<int, const char*> cases[] = {{1, "你好"}, {2, "你好"}, {3, "こんにちは"}, {4, "Hello"}};
  for (const auto& [lang, text] : cases) {
    manager->SetLanguage(lang);
    EXPECT_EQ(saved, lang);
    EXPECT_EQ(manager->FindKey("hello"), text) << lang;
  }
}

TEST_F(LanguageManagerTest, RepeatedKeyKeepsTheFirstRowAndIsReported) {
  manager->SetLanguage(4);
  EXPECT_EQ(manager->FindKey("hello"), "Hello");
  EXPECT_TRUE(Logged("重複的Key hello"));
}

TEST_F(LanguageManagerTest, ContentFaultsShowTheKeyAndAreLogged) {
  manager->SetLanguage(4);
  EXPECT_EQ(manager->FindKey("nowhere"), "nowhere");
  EXPECT_TRUE(Logged("找不到Key nowhere"));
  EXPECT_EQ(manager->FindKey("short"), "short");  // row lacks the English cell
  // The same row does have a cell for language 1, so the fallback to the key is decided per cell
  // and not per row.
  manager->SetLanguage(1);
  EXPECT_EQ(manager->FindKey("short"), "只有繁中");
}

TEST_F(LanguageManagerTest, SecondManagerStepsAside) {
  auto* second = engine::GameObject::Create("Other")->AddComponent<LanguageManager>();
  (void)second;
  EXPECT_EQ(LanguageManager::instance(), manager);
}

TEST_F(LanguageManagerTest, LabelRefillsWhenShownAgain) {
  manager->SetLanguage(1);
  auto* go = engine::GameObject::Create("Label");
  auto* label = go->AddComponent<engine::Text>();
  auto* change = go->AddComponent<LanguageChange>();
  change->LanguageKey = "hello";
  change->Refresh();
  EXPECT_EQ(label->text, "你好");

  manager->SetLanguage(3);
  EXPECT_EQ(label->text, "你好");  // language changes take effect when shown
  // Hiding and showing the object is what makes the label read the table again; SetLanguage alone
  // leaves its text as it was.
  go->SetActive(false);
  go->SetActive(true);
  EXPECT_EQ(label->text, "こんにちは");
}

TEST_F(LanguageManagerTest, ShippedTableHasEveryLanguageForEveryRow) {
  engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
  // Emptied first, so that no fixture row can remain and be checked as a shipped one.
  manager->languageSave.clear();
  ASSERT_TRUE(manager->LoadLanguage());
  ASSERT_FALSE(manager->languageSave.empty());
  for (const auto& [key, row] : manager->languageSave) {
    // Languages 1 to 4 are used as column indexes, so a row needs five cells; the assertion stops
    // the test before row[c] could read past the end.
    ASSERT_GE(row.size(), 5u) << key;
    for (size_t c = 1; c <= 4; ++c) EXPECT_FALSE(row[c].empty()) << key << " column " << c;
  }
}

}  // namespace
