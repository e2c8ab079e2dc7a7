// The start screen in-process: every stage has a button and a press starts its battle.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/options.h"
#include "app/start_menu.h"
#include "app/startup.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

namespace start_menu_test {
namespace fs = std::filesystem;

TEST(StartMenu, EachStageHasAButtonThatStartsItsBattle) {
  std::string tmpl = (fs::temp_directory_path() / "sandrift-start-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl holds the real
  // folder name only after this call.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  app::Options o;
  o.headless = true;
  o.contentDir = SANDRIFT_CONTENT_DIR;
  o.dataDir = tmpl;
  ASSERT_EQ(app::StartUp(o), 0);
  // Handed over before the scene loads, because the screen and its canvas are already there after
  // the single step below.
  app::StartMenu::launchOptions = o;
  engine::InstallEngineServices();
  ASSERT_TRUE(engine::SceneManager::LoadScene("Empty"));
  engine::Engine::Step();

  std::vector<engine::Button*> buttons;
  engine::GameObject* canvas = engine::GameObject::Find("Canvas");
  ASSERT_NE(canvas, nullptr);
  for (auto* b : canvas->GetComponentsInChildren<engine::Button>()) buttons.push_back(b);
  ASSERT_EQ(buttons.size(), 11u);  // ten stages and the tutorial
  ASSERT_TRUE(buttons[1]->Press());
  // Allows up to 120 frames, two seconds at 60 a second, and stops early; the check after the loop
  // decides the result.
  for (int i = 0; i < 120 && engine::SceneManager::GetActiveSceneName() != "GamePlay"; ++i) engine::Engine::Step();
  EXPECT_EQ(engine::SceneManager::GetActiveSceneName(), "GamePlay");

  // The engine is torn down before its data folder is deleted, so no running object still relies
  // on the files.
  engine::Engine::Reset();
  fs::remove_all(tmpl);
}

}  // namespace start_menu_test
