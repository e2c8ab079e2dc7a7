#pragma once
// The menu scene on the real content, headless, with a stand-in for the service underneath the
// client: a test queues the character and item lists and opens the menu.
#include <gtest/gtest.h>

#include "tests/app/headless_game.h"
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/transform.h"
#include "engine/ui/rect_transform.h"
#include "persistence/save_manager.h"
#include "progression/charater_panel.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "tests/account_client/fake_service.h"

namespace menu_screens {

namespace fs = std::filesystem;
using QuorvelLogin::Json;

// A character list element: number, 0-based level, rank.
inline Json Chara(int no, int level0, int rank) { return Json{{"type", no}, {"Level", level0}, {"qty", rank}}; }
// An item list element: number (as text, as the service sends it), level.
inline Json Item(int no, int level) { return Json{{"type", std::to_string(no)}, {"qty", level}}; }

class MenuScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headless_game::Start("menu", dir));
    fake.Install();
  }
  void TearDown() override {
    headless_game::Stop(dir);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::Step();
  }

  // Opens the menu with these lists from the service (characters are asked for first).
  void OpenMenu(const std::vector<Json>& charas, const std::vector<Json>& items, int coins = 0,
                int savedCharater = 0, std::vector<std::string> slots = {"箭矢", "火球", "", "", ""}) {
    ASSERT_TRUE(engine::SceneManager::LoadScene("Login"));
    Frames(6);
    SaveManager* save = SaveManager::instance;
    ASSERT_NE(save, nullptr);
    save->saveData.ClearStage = 1;
    save->saveData.coin = coins;
    save->saveData.targetCharaterNo = savedCharater;
    save->saveData.skillItemList = slots;
    fake.replies.clear();
    fake.Reply("loadManager", Json{{"array", Json(charas)}});
    fake.Reply("loadManager", Json{{"array", Json(items)}});
    ASSERT_TRUE(engine::SceneManager::LoadScene("Menu"));
    Frames(2);
    ASSERT_NE(MainManager::instance, nullptr);
    chars = dynamic_cast<CharaterPanel*>(MainManager::instance->charaterPanel.get());
    equip = MainManager::instance->itemPanel.get();
    ASSERT_NE(chars, nullptr);
    ASSERT_NE(equip, nullptr);
  }

  int Sent(const std::string& url) const {
    int n = 0;
    for (const auto& s : fake.sent) n += s.url == url;
    return n;
  }
  static engine::GameObject* Child(engine::GameObject* g, int i) { return g->transform()->GetChild(i)->gameObject(); }
  static std::vector<engine::GameObject*> Live(engine::Transform* list) {
    std::vector<engine::GameObject*> out;
    for (engine::Transform* t : list->children())
      if (!t->gameObject()->isDestroying()) out.push_back(t->gameObject());
    return out;
  }

  fs::path dir;
  sandrift_test::FakeService fake;
  CharaterPanel* chars = nullptr;
  IteamPanel* equip = nullptr;
};

}  // namespace menu_screens
