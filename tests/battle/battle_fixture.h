/*
 * Sets up and drives a battle for tests that need the real scene with known tables. A test fills a
 * BattleSetup and calls Start, which resets the engine, swaps in the fixture tables, builds the
 * saved player and loads the scene until the battle is ready. After that the helpers step frames,
 * press buttons and release monsters. Engine and battle settings are static and shared, so Start
 * sets them anew and TearDown removes the hooks that point into the fixture.
 */
#pragma once
// Runs the real battle scene headless at 1/60 s frames with fixture tables.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle_content.h"
#include "battle/battle_trace.h"
#include "battle/game_play_manager.h"
#include "data/read_csv.h"
#include "data/text_source.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "engine/time.h"
#include "persistence/save_manager.h"

namespace battle_test {

// The data dir of the fixture's battles: one per test program, since ctest runs the programs
// side by side and a battle's end writes the stage records there.
inline std::filesystem::path BattleDataDir() {
  return std::filesystem::path(SANDRIFT_BINARY_DIR) / (std::string("battle_test_data_") + program_invocation_short_name);
}

// A file that can't be opened gives an empty string and no error here, so a mistyped fixture name
// shows up only when the table is read.
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(SANDRIFT_FIXTURES_DIR) / "battle" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The defaults make a playable battle, so a test changes just the fields it is about. Items beyond
// the fifth are ignored by Start.
struct BattleSetup {
  int stage = 0;
  std::vector<std::string> items = {"箭矢", "火球"};
  ControlleMode mode = ControlleMode::modeA;
  int clearStage = 0;
  int rank = 0;
  int level = 1;
  uint64_t seed = 1;
  // Table path -> fixture file; tables not listed come from the shipped content.
  std::map<std::string, std::string> tables = {{"Csv/Steages", "Steages.csv"},
                                               {"Csv/Enemy", "Enemy.csv"},
                                               {"Csv/Iteam", "Iteam.csv"},
                                               {"Csv/Charater", "Charater.csv"}};
};

class BattleFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    // The sink and the two battle callbacks capture this fixture. They must be gone before it is,
    // or a later log line or battle end would call into a dead object.
    engine::Debug::SetSink(nullptr);
    engine::Engine::Reset();
    ReadCsv::MyReadCSV::ResetTextLoader();
    GamePlayManager::onSetupFailed = nullptr;
    GamePlayManager::onBattleEnd = nullptr;
  }

  // Loads the battle scene and steps until the start-up has finished (or failed).
  bool Start(const BattleSetup& s) {
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
    engine::InstallEngineServices();
    // The scale is static, and a battle that ended may have left it at 0, which would freeze the
    // next one.
    engine::Time::timeScale = 1.f;
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
    auto dir = BattleDataDir();
    std::filesystem::create_directories(dir);
    engine::Storage::SetDataDir(dir);
    // The same seed with the same set-up draws the same random numbers, which keeps the battles
    // repeatable.
    engine::Random::InitState(s.seed);
    engine::Debug::SetStderr(false);
    errors.clear();
    engine::Debug::SetSink([this](engine::LogLevel level, const std::string& line) {
      if (level == engine::LogLevel::Error) errors.push_back(line);
    });

    auto tables = s.tables;
    // The table list is captured by value, as the loader stays installed after Start has returned.
    ReadCsv::MyReadCSV::SetTextLoader([tables](std::string_view path) -> std::optional<std::string> {
      auto it = tables.find(std::string(path));
      if (it != tables.end()) return Fixture(it->second);
      return ReadCsv::LoadTableText(path);
    });
    BattleTrace::ResetStats();
    ended.clear();
    failed.clear();
    GamePlayManager::onBattleEnd = [this](const std::string& r) { ended = r; };
    GamePlayManager::onSetupFailed = [this](const ReadCsv::ContentError& e) { failed = e.ToString(); };

    // The save has to exist before the scene loads, because the battle takes its equipment,
    // character and stage progress from it. Marking its object to survive loading keeps it through
    // the scene change.
    engine::GameObject* system = engine::GameObject::Create("System");
    engine::DontDestroyOnLoad(system);
    save = system->AddComponent<SaveManager>();
    save->saveData.ClearStage = s.clearStage;
    save->saveData.controlleMode = s.mode;
    for (size_t i = 0; i < s.items.size() && i < 5; ++i) {
      auto item = LoadIteamAsset(s.items[i]);
      EXPECT_TRUE(item) << s.items[i];
      if (item) save->skillIteams[i] = *item;
    }
    auto chars = ReadCsv::MyReadCSV::Read("Csv/Charater");
    EXPECT_TRUE(chars);
    save->TargetCharater = (*chars)[1];
    save->targetRank = s.rank;
    save->targetCharaterLevel = s.level;

    GamePlayManager::requestedStage = s.stage;
    if (!engine::SceneManager::LoadScene("GamePlay")) return Report("scene not loaded");
    // Allows 600 frames, or 10 s of game time, and stops early once a content error has been
    // reported.
    for (int i = 0; i < 600 && !failed.size(); ++i) {
      engine::Engine::Step();
      if (gm() && gm()->ready) return true;
    }
    return Report("battle not ready");
  }

  // The result is false by design, so Start can print what went wrong and fail in one statement.
  bool Report(const char* what) {
    std::string all;
    for (auto& e : errors) all += "\n  " + e;
    std::cerr << "battle set-up: " << what << "; " << failed << all << "\n";
    return false;
  }

  GamePlayManager* gm() const { return GamePlayManager::instance; }
  Player& player() const { return *gm()->player; }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::Step();
  }
  // Rounds to the nearest frame, so a product just under a whole number does not lose one.
  void Seconds(double s) { Frames(static_cast<int>(s * 60.0 + 0.5)); }
  // Steps until `pred` holds or `maxSeconds` of frames have gone.
  template <class F>
  bool Until(F pred, double maxSeconds) {
    for (int i = 0; i < static_cast<int>(maxSeconds * 60); ++i) {
      if (pred()) return true;
      engine::Engine::Step();
    }
    // One last look after the final step, so a condition met by that very step still counts.
    return pred();
  }

  engine::Transform* Pool(engine::GameObject* holder, const std::string& key) {
    return GamePlayManager::FindPool(holder, key);
  }
  // Takes a monster of the pool and lets it walk into lane `lane`, as a spawner would.
  engine::GameObject* Release(const std::string& name, int lane) {
    engine::Transform* pool = Pool(gm()->iteamGround_Enemy.get(), name);
    if (!pool || pool->childCount() == 0) return nullptr;
    engine::GameObject* obj = pool->GetChild(0)->gameObject();
    // The monster joins its lane while still inactive, so it is already in place when activation
    // starts it. Null above means the pool is missing or used up.
    obj->transform()->SetParent(gm()->EnemyPoints[lane].get(), false);
    obj->SetActive(true);
    return obj;
  }
  // Fires the click handler directly instead of going through the button's own Press.
  void Press(engine::Button* b) { b->onClick.Invoke(); }
  void PressSkill(int i) { Press(gm()->SkillButtonLists[i]->IteanButton.get()); }
  void PressLane(int k) { Press(gm()->PlayerButtons[k].get()); }
  // Active objects named `name` under lane `lane`'s anchor (and its holders).
  std::vector<engine::GameObject*> ActiveInLane(const std::string& name, int lane) {
    std::vector<engine::GameObject*> out;
    // Goes down through inactive objects as well, so an active monster under an inactive holder is
    // found.
    std::function<void(engine::Transform*)> walk = [&](engine::Transform* t) {
      for (auto* c : t->children()) {
        if (c->gameObject()->name == name && c->gameObject()->activeSelf()) out.push_back(c->gameObject());
        walk(c);
      }
    };
    walk(gm()->EnemyPoints[lane].get());
    return out;
  }
  int ActiveIn(engine::Transform* t) {
    int n = 0;
    for (auto* c : t->children()) n += c->gameObject()->activeSelf() ? 1 : 0;
    return n;
  }

  // Belongs to the System object made in Start, so it is no longer valid once the engine has been
  // reset.
  SaveManager* save = nullptr;
  std::vector<std::string> errors;
  std::string ended;
  std::string failed;
};

}  // namespace battle_test
