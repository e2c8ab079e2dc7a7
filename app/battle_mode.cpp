#include "app/battle_mode.h"
#include "app/embedded_service.h"
#include "app/key_script.h"
#include "app/system_object.h"

#include <chrono>
#include <vector>
#include <sys/resource.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "battle/autoplay.h"
#include "battle/battle_content.h"
#include "battle/battle_keys.h"
#include "battle/battle_trace.h"
#include "battle/boss.h"
#include "battle/teach_manager.h"
#include "battle/game_play_manager.h"
#include "data/read_csv.h"
#include "engine/debug.h"
#include "engine/audio_mixer.h"
#include "engine/engine.h"
#include "engine/ui/ui_click.h"
#include "engine/input.h"
#include "engine/ui/event_system.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/time.h"
#include "persistence/save_manager.h"
#include "ui/audio_manager.h"
#include "ui/main_ui_manager.h"
#include "engine/resources.h"
#include "skills/skill_panel.h"
#include "skills/skills_install.h"

namespace app {

namespace detail_battle_mode {

int Fail(const std::string& why) {
  std::fprintf(stderr, "sandrift: %s\n", why.c_str());
  return 2;
}

std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(text);
  while (std::getline(in, cur, ','))
    if (!cur.empty()) out.push_back(cur);
  return out;
}

struct RunState {
  std::string result;
  std::string error;
};

// Frame-time spread, game speed and peak memory of a benchmark battle.
nlohmann::ordered_json BenchFigures(std::vector<float> micros, double gameSeconds, double wallSeconds) {
  nlohmann::ordered_json b;
  b["frames"] = micros.size();
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return std::round(micros[static_cast<size_t>(q * double(micros.size() - 1))]); };
    double sum = 0;
    for (float m : micros) sum += m;
    b["frame_us_mean"] = std::round(sum / double(micros.size()) * 10.0) / 10.0;
    b["frame_us_p50"] = at(0.5);
    b["frame_us_p99"] = at(0.99);
    b["frame_us_max"] = std::round(micros.back());
  }
  b["game_seconds_per_wall_second"] = wallSeconds > 0 ? std::round(gameSeconds / wallSeconds) : 0.0;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  b["peak_rss_mb"] = std::round(double(usage.ru_maxrss) / 1024.0 * 10.0) / 10.0;
  return b;
}

RunState& State() {
  static RunState s;
  return s;
}

}  // namespace detail_battle_mode

void InstallBotBuffChoice() {
  // The first card, clicked or taken with its key; an offer with nothing left to take is
  // closed with its own button (Return).
  BattleAutoplay::chooseBuff = [](engine::GameObject* panel) {
    SkillPanel* sp = panel->GetComponent<SkillPanel>();
    if (!sp) return false;
    if (engine::ui_click::Busy()) return true;
    if (sp->tmpBuff.empty() || sp->buttons.empty() || !sp->buttons[0]) {
      if (BattleAutoplay::useKeys || !engine::ui_click::Click(sp->takeAllButton.get()))
        engine::ui_click::Tap(engine::KeyCode::Return);
      return true;
    }
    engine::Button* first = sp->buttons[0]->GetComponent<engine::Button>();
    if (BattleAutoplay::useKeys || !engine::ui_click::Click(first))
      engine::ui_click::Tap(BattleKeys::Bindings().Key("skill1"));  // the first card's key
    return true;
  };
}

void InstallHeadlessServices() {
  // Everything but drawing: nothing would show it, and building the draw list each frame
  // costs more than the battle itself.
  engine::Engine::AddPhaseHook(engine::FramePhase::Input, &engine::Input::BeginFrame);
  engine::EventSystem::Install();
  engine::Audio::Install();
  engine::SceneManager::Install();
}

int PrepareBattle(Options& o) {
  using detail_battle_mode::Fail;
  SaveManager::devKeys = o.dev;
  BattleKeys::devKeys = o.dev;

  EnsureSystemObject();
  SaveManager* save = SaveManager::instance;
  save->Load();
  // The battle's loadout and mode live in memory; a test run does not change the save.
  if (o.battleMode == "A") save->saveData.controlleMode = ControlleMode::modeA;
  else if (o.battleMode == "B") save->saveData.controlleMode = ControlleMode::modeB;
  else if (!o.battleMode.empty()) return Fail("--mode takes A or B");

  std::vector<std::string> items =
      o.battleItems.empty() ? save->saveData.skillItemList : detail_battle_mode::SplitItems(o.battleItems);
  if (items.size() > 5) return Fail("--items takes at most five items");
  for (size_t i = 0; i < save->skillIteams.size(); ++i) {
    save->skillIteams[i] = nullptr;
    if (i >= items.size() || items[i].empty()) continue;
    auto item = LoadIteamAsset(items[i]);
    if (!item) return Fail("item " + items[i] + ": " + item.error().ToString());
    save->skillIteams[i] = *item;
  }

  const int character = o.battleCharacter > 0 ? o.battleCharacter
                        : save->saveData.targetCharaterNo > 0 ? save->saveData.targetCharaterNo
                                                              : 1;
  auto table = ReadCsv::MyReadCSV::Read("Csv/Charater");
  if (!table) return Fail(table.error().ToString());
  if (character >= static_cast<int>(table->size())) return Fail("no character " + std::to_string(character));
  save->TargetCharater = (*table)[character];
  save->targetCharaterLevel = 1;
  save->targetRank = 0;

  if (*o.battle < 0) {
    // The tutorial stage, played as a first-time player would: nothing cleared yet.
    auto stages = LoadStageList();
    if (!stages) return Fail(stages.error().ToString());
    int index = -1;
    for (size_t i = 0; i < stages->list.size(); ++i)
      if (stages->list[i].steageNumber == 0 && !stages->list[i].waveDate.empty()) index = static_cast<int>(i);
    if (index < 0) return Fail("the stage list has no tutorial stage (stage number 0)");
    o.battle = index;
    save->saveData.ClearStage = -1;
  }
  GamePlayManager::requestedStage = *o.battle;
  if (!o.trace.empty() && !BattleTrace::Open(o.trace)) return Fail("cannot write the trace file " + o.trace);

  auto& st = detail_battle_mode::State();
  st = {};
  GamePlayManager::onBattleEnd = [](const std::string& r) { detail_battle_mode::State().result = r; };
  const bool window = !o.headless;
  GamePlayManager::onSetupFailed = [window](const ReadCsv::ContentError& e) {
    detail_battle_mode::State().error = e.ToString();
    // In a window the player reads why; a headless run reports it once, in its summary.
    const std::string why = "The stage could not start: " + e.ToString();
    if (window && MainUIManager::instance) MainUIManager::instance->Notic(why);
    // Back to a screen that works; the battle scene is left behind.
    engine::SceneManager::LoadSceneAsync(engine::Resources::Exists("Scenes/Menu") ? "Menu" : StartScene());
  };
  o.scene = "GamePlay";
  if (o.autoplay && !o.headless) {
    // In a window the bot plays too (the headless runner makes its own); it outlives the
    // scene change into the battle.
    engine::GameObject* bot = engine::GameObject::Create("Autoplay");
    engine::DontDestroyOnLoad(bot);
    // A watcher sees each offer for a moment before the bot takes a card.
    bot->AddComponent<BattleAutoplay>()->offerSeconds = 0.8f;
    bot->AddComponent<TeachAutoplay>();
  }
  return 0;
}

int RunBattleHeadless(const Options& o) {
  engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
  InstallHeadlessServices();
  const auto wallStart = std::chrono::steady_clock::now();
  if (!engine::SceneManager::LoadScene(o.scene))
    return detail_battle_mode::Fail("cannot load scene " + o.scene + " (details in the log)");
  ScheduleKeyScript(o.press);
  if (o.autoplay) {
    engine::GameObject* bot = engine::GameObject::Create("Autoplay");
    bot->AddComponent<BattleAutoplay>();
    bot->AddComponent<TeachAutoplay>();
    InstallBotBuffChoice();
  }
  auto& st = detail_battle_mode::State();
  // A stage lasts minutes; a battle still running after two hours of game time is stuck.
  const float cap = 7200.f;
  int64_t stepped = 0;
  std::vector<float> frameMicros;  // --bench: the wall time of every frame
  while (st.result.empty() && st.error.empty()) {
    if (o.bench) {
      const auto t0 = std::chrono::steady_clock::now();
      engine::Engine::Step();
      frameMicros.push_back(
          std::chrono::duration<float, std::micro>(std::chrono::steady_clock::now() - t0).count());
    } else {
      engine::Engine::Step();
    }
    ++stepped;
    if (o.frames && stepped >= *o.frames) break;
    if (engine::Time::unscaledTime > cap) break;
    if (engine::Application::quitRequested() || StopSignalled()) break;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  GamePlayManager* gm = GamePlayManager::instance;
  nlohmann::ordered_json out;
  if (!st.error.empty()) {
    out["result"] = "error";
    out["error"] = st.error;
  } else {
    out["result"] = st.result.empty() ? "timeout" : st.result;
  }
  const auto& s = BattleTrace::stats;
  out["stage"] = *o.battle;
  out["waves"] = gm ? gm->Wave : s.waves;
  out["game_seconds"] = std::round(engine::Time::time * 1000.0) / 1000.0;
  out["wall_seconds"] = std::round(wall * 1000.0) / 1000.0;
  out["shots"] = s.shots;
  out["kills"] = s.kills;
  out["damage_dealt"] = std::round(s.damage_dealt);
  out["damage_taken"] = std::round(s.damage_taken);
  out["buffs_bought"] = s.buffs_bought;
  out["hints"] = TeachManager::hints;
  out["bosses_defeated"] = Boss::defeated;
  skills::AddSummary(out, gm);
  if (o.bench) out["bench"] = detail_battle_mode::BenchFigures(frameMicros, engine::Time::time, wall);
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
  BattleTrace::Close();
  // Routines still waiting are ended with their objects, so nothing is left behind.
  auto finish = [&](int code) {
    engine::Engine::Reset();
    return code;
  };
  if (!st.error.empty()) {
    // Let the start screen come up, as a player would see it.
    for (int i = 0; i < 3; ++i) engine::Engine::Step();
    return finish(3);
  }
  return finish(st.result.empty() ? 4 : 0);
}

}  // namespace app
