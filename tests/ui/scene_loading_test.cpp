// The loading screens' bar and the scene loader, on small fixture scenes.
#include <gtest/gtest.h>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace scene_loading_test {

// Runs the loader and the overlays on one "System" object that outlives scene changes. Use may be
// called again within a test to start over on another fixture root; loader and ui then point to
// the new objects, while log keeps its earlier lines.
class Overlay : public ::testing::Test {
 protected:
  void SetUp() override { Use("full"); }
  void Use(const std::string& root) {
    engine::Engine::Reset();
    engine::InstallEngineServices();
    engine::Resources::SetContentRoot(std::string(SANDRIFT_FIXTURES_DIR) + "/scene_load/" + root);
    engine::Debug::SetSink([this](engine::LogLevel, const std::string& line) { log.push_back(line); });
    system = engine::GameObject::Create("System");
    // Without this the first scene load would destroy the object, and system, loader and ui would
    // be left dangling.
    engine::DontDestroyOnLoad(system);
    loader = system->AddComponent<SceneLoadManager>();
    ui = MainUIManager::Build(system);
    ASSERT_NE(ui, nullptr);
  }
  void TearDown() override {
    // The hook is static, so a fallback set by one test would otherwise still be in force in the
    // next.
    SceneLoadManager::fallbackScene = nullptr;
    engine::Debug::SetSink(nullptr);
    engine::Engine::Reset();
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
  }
  // Steps until the scene is `name`, within a bound.
  bool StepUntilScene(const std::string& name) {
    // The scene is checked before each step, so one that is already active costs no frame; the
    // check after the loop covers the result of the last step.
    for (int i = 0; i < 60; ++i) {
      if (engine::SceneManager::GetActiveSceneName() == name) return true;
      engine::Engine::Step();
    }
    return engine::SceneManager::GetActiveSceneName() == name;
  }
  engine::GameObject* system = nullptr;
  SceneLoadManager* loader = nullptr;
  MainUIManager* ui = nullptr;
  std::vector<std::string> log;
};

// After Close() the bar goes on by one hundredth a frame from where it stood (at most 0.65
// while loading) to 0.95, then shows 1 and the screen hides.
TEST_F(Overlay, AfterCloseTheBarRunsOutInSingleStepsThenHides) {
  struct Case {
    int framesLoading;
    int barAtClose;
  };
  // Open itself makes the first step of 5, and each loading frame adds 5 more: 3 frames give 5 +
  // 15 = 20 and 12 give 65. After 40 frames the bar still stands at 65, which shows the cap.
  for (const Case c : {Case{0, 5}, Case{3, 20}, Case{11, 60}, Case{12, 65}, Case{40, 65}}) {
    SCOPED_TRACE("closed after " + std::to_string(c.framesLoading) + " frames");
    // The same panel serves all cases, so each Open must also start over correctly after a
    // finished run.
    Loading& l = *ui->loadingPanel;
    l.Open();
    EXPECT_TRUE(l.gameObject()->activeSelf());
    for (int i = 0; i < c.framesLoading; ++i) engine::Engine::Step();
    ASSERT_EQ(l.percent(), c.barAtClose);
    EXPECT_EQ(l.text->text, "Loading..." + std::to_string(c.barAtClose) + "%");
    l.Close();
    int expected = c.barAtClose;
    while (expected < 95) {
      engine::Engine::Step();
      ++expected;
      ASSERT_EQ(l.percent(), expected);
      ASSERT_TRUE(l.gameObject()->activeSelf());
    }
    engine::Engine::Step();
    EXPECT_EQ(l.percent(), 100);
    EXPECT_FLOAT_EQ(l.slider->value(), 1.f);
    EXPECT_EQ(l.text->text, "Loading...100%");
    EXPECT_FALSE(l.gameObject()->activeSelf());
  }
}

TEST_F(Overlay, OpenStartsTheBarAtOnceAndMandatoryCloseHidesNow) {
  Loading& l = *ui->loadingPanel_menu;
  int figures = 0;
  // This static hook captures a local by reference and is cleared at the end of the test. The
  // checks in between are EXPECTs, which do not leave the test early, so the clearing is reached
  // even when one fails.
  Loading::showIdleFigures = [&] { ++figures; };
  l.Open();
  EXPECT_EQ(l.percent(), 5) << "the first step runs inside Open";
  EXPECT_EQ(figures, 1) << "showing an overlay switches the idle figures on";
  engine::Engine::Step();
  EXPECT_EQ(l.percent(), 10);
  l.MandatoryClose();
  EXPECT_EQ(l.percent(), 100);
  EXPECT_FALSE(l.gameObject()->activeSelf());
  for (int i = 0; i < 5; ++i) engine::Engine::Step();
  EXPECT_EQ(l.percent(), 100) << "nothing runs on after a forced close";
  // A second Open starts over with one routine, not two.
  l.Open();
  engine::Engine::Step();
  EXPECT_EQ(l.percent(), 10);
  Loading::showIdleFigures = nullptr;
}

TEST_F(Overlay, NoticeShowsItsTextUntilItsButtonIsPressed) {
  engine::Engine::Step();  // Start wires the close button
  ui->Notic("the service is down");
  EXPECT_TRUE(ui->noticPanel->activeSelf());
  EXPECT_EQ(ui->mainText->text, "the service is down");
  ASSERT_TRUE(ui->noticCloseButton->Press());
  EXPECT_FALSE(ui->noticPanel->activeSelf());
}

TEST_F(Overlay, ASecondLoaderOrOverlayRemovesItselfAndTheFirstStays) {
  engine::GameObject* other = engine::GameObject::Create("Other System");
  other->AddComponent<SceneLoadManager>();
  EXPECT_EQ(SceneLoadManager::instance, loader);
  // Building on a second object returns the existing UI. The step that follows gives the removal
  // of the duplicates a frame to run, after which both instances must still be the first ones.
  EXPECT_EQ(MainUIManager::Build(other), ui);
  engine::Engine::Step();
  EXPECT_EQ(SceneLoadManager::instance, loader);
  EXPECT_EQ(MainUIManager::instance, ui);
}

TEST_F(Overlay, LoadingTheMenuFromABattleShowsTheMenuLoadingScreenAndHandsOverTheFlagAndStage) {
  // The scene a load starts from decides whether the menu overlay appears: it is shown when coming
  // from "Other" and stays hidden when coming from "Login".
  ASSERT_TRUE(engine::SceneManager::LoadScene("Other"));
  loader->Load(true, "Menu", 3);
  EXPECT_TRUE(ui->loadingPanel_menu->gameObject()->activeSelf());
  EXPECT_FALSE(loader->DelectFlag) << "the flag is set when the scene activates";
  ASSERT_TRUE(StepUntilScene("Menu"));
  EXPECT_TRUE(loader->DelectFlag);
  // The number passed to Load arrives as the only entry of the list.
  EXPECT_EQ(loader->saveLoadNo, std::vector<int32_t>{3});
  EXPECT_NE(engine::GameObject::Find("MenuRoot"), nullptr);
  EXPECT_EQ(engine::GameObject::Find("OtherRoot"), nullptr);
  EXPECT_NE(engine::GameObject::Find("System"), nullptr) << "the system object survives";

  // From the login screen the menu loads under the entry sequence's own overlay.
  ui->loadingPanel_menu->MandatoryClose();
  ASSERT_TRUE(engine::SceneManager::LoadScene("Login"));
  loader->Load(false, "Menu");
  EXPECT_FALSE(ui->loadingPanel_menu->gameObject()->activeSelf());
  ASSERT_TRUE(StepUntilScene("Menu"));
  // The second load passes false, which must replace the true left by the first.
  EXPECT_FALSE(loader->DelectFlag);
}

TEST_F(Overlay, AMissingSceneLoadsTheLoginOrTheStartSceneAndLeavesNoOverlayUp) {
  ASSERT_TRUE(engine::SceneManager::LoadScene("Other"));
  loader->Load(false, "Nowhere");
  ASSERT_TRUE(StepUntilScene("Login"));
  bool logged = false;
  for (const auto& l : log) logged |= l.find("Nowhere") != std::string::npos;
  EXPECT_TRUE(logged) << "the missing scene is named in the log";

  Use("bare");  // no Login and no Menu: the program's start scene
  // With neither Login nor Menu in this root, the name returned here decides where the failed load
  // ends.
  SceneLoadManager::fallbackScene = [] { return std::string("Other"); };
  ASSERT_TRUE(engine::SceneManager::LoadScene("Other"));
  ui->Open_nemu();  // as the game-over panel does before it goes to the menu
  loader->Load(false, "Menu", 2);
  // Waits for the overlay and not for the scene, because "Other" is active from the start and
  // StepUntilScene would return at once. Running the bar out after a close can take 91 frames (90
  // from 5 to 95, one to hide), more than the 60 steps of that helper.
  for (int i = 0; i < 200 && ui->loadingPanel_menu->gameObject()->activeSelf(); ++i) engine::Engine::Step();
  EXPECT_EQ(engine::SceneManager::GetActiveSceneName(), "Other");
  EXPECT_FALSE(ui->loadingPanel_menu->gameObject()->activeSelf()) << "nothing in the start scene would close it";
}

}  // namespace scene_loading_test
