#include "app/campaign.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/battle_mode.h"
#include "app/end_panels.h"
#include "app/key_script.h"
#include "app/login_manager.h"
#include "app/startup.h"
#include "battle/autoplay.h"
#include "battle/game_play_manager.h"
#include "battle/teach_manager.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/time.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "progression/class_planel.h"
#include "progression/main_manager.h"
#include "service/game_server.h"
#include "ui/scene_load_manager.h"

namespace app {

namespace {

CampaignDriver* gDriver = nullptr;

std::string Scene() { return engine::SceneManager::GetActiveSceneName(); }

int ClearStage() { return SaveManager::instance ? SaveManager::instance->saveData.ClearStage : 0; }

template <class Panel>
Panel* ShownPanel() {
  for (Panel* p : engine::FindObjectsOfType<Panel>())
    if (p->gameObject()->activeInHierarchy()) return p;
  return nullptr;
}

}  // namespace

void CampaignDriver::Awake() {
  gDriver = this;
  InstallBotBuffChoice();
  GamePlayManager::onBattleEnd = [](const std::string& result) {
    CampaignDriver* d = gDriver;
    if (!d || d->phase_ != Phase::Battle) return;
    d->battleResult_ = result;
    GamePlayManager* gm = GamePlayManager::instance;
    d->battleWaves_ = gm ? gm->Wave : 0;
    d->battleSeconds_ = engine::Time::time - d->battleStartTime_;
    d->phase_ = Phase::EndPanel;
    d->phaseSince_ = d->Now();
  };
  GamePlayManager::onSetupFailed = [](const ReadCsv::ContentError& e) {
    if (gDriver) gDriver->Fail("the stage could not start: " + e.ToString());
  };
}

void CampaignDriver::OnDestroy() {
  if (gDriver == this) gDriver = nullptr;
  GamePlayManager::onBattleEnd = nullptr;
  GamePlayManager::onSetupFailed = nullptr;
}

float CampaignDriver::Now() const { return engine::Time::unscaledTime; }

CampaignDriver::Plan CampaignDriver::Next(int stage, bool won, int& losses, int clearStage, int lastStage) {
  const int highest = std::clamp(clearStage, 0, lastStage);
  if (won) {
    losses = 0;
    return {highest, false};
  }
  ++losses;
  if (losses <= 2) return {stage, true};
  losses = 0;
  return {std::max(0, stage - 1), false};
}

void CampaignDriver::Fail(const std::string& why) {
  if (finished_) return;
  nlohmann::ordered_json j;
  j["step"] = ++step_;
  j["scene"] = Scene();
  j["action"] = "error";
  j["error"] = why;
  (print ? print : [](const std::string& s) { std::printf("%s\n", s.c_str()); std::fflush(stdout); })(j.dump());
  finished_ = true;
  exitCode_ = 3;
  phase_ = Phase::Done;
}

void CampaignDriver::Emit(const std::string& scene, const std::string& action, nlohmann::ordered_json extra) {
  auto& gs = QuorvelLogin::GameServer::instance();
  nlohmann::ordered_json j;
  j["step"] = ++step_;
  j["scene"] = scene;
  j["action"] = action;
  j["pid"] = gs.playerInfo().pid;
  j["stage"] = extra.contains("stage") ? extra["stage"] : nlohmann::ordered_json(nullptr);
  j["result"] = extra.contains("result") ? extra["result"] : nlohmann::ordered_json(nullptr);
  j["coins_local"] = SaveManager::instance ? SaveManager::instance->saveData.coin : 0;
  j["coins_service"] = CoinReport::lastServiceCoin;
  j["ClearStage"] = ClearStage();
  j["waves"] = extra.contains("waves") ? extra["waves"] : nlohmann::ordered_json(nullptr);
  j["game_seconds"] = extra.contains("game_seconds") ? extra["game_seconds"] : nlohmann::ordered_json(nullptr);
  for (auto it = extra.begin(); it != extra.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
  const std::string line = j.dump();
  if (print) print(line);
  else {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

void CampaignDriver::Update() {
  if (finished_) return;
  switch (phase_) {
    case Phase::Login: OnLogin(); break;
    case Phase::WaitMenu:
      if (Scene() == "Menu") {
        const bool tutorial = MainManager::instance &&
                              battleStage_ == static_cast<int>(MainManager::instance->stagesSave.size()) - 1;
        Emit("GamePlay", tutorial ? "tutorial" : "battle",
             {{"stage", battleStage_},
              {"result", battleResult_},
              {"waves", battleWaves_},
              {"game_seconds", std::round(battleSeconds_ * 1000.0) / 1000.0}});
        if (!tutorial) ++played_;  // the tutorial comes before the N battles
        phase_ = played_ >= battles ? Phase::Done : Phase::Menu;
        phaseSince_ = Now();
        if (phase_ == Phase::Done) finished_ = true;
      } else if (Now() - phaseSince_ > 60.f) {
        Fail("the menu did not open after the battle");
      }
      break;
    case Phase::Menu: OnMenu(); break;
    case Phase::Battle: OnBattle(); break;
    case Phase::EndPanel: OnEndPanel(); break;
    case Phase::Done: finished_ = true; break;
  }
}

void CampaignDriver::OnLogin() {
  const std::string scene = Scene();
  if (scene == "Menu") {
    QuorvelLogin::Json stats = QuorvelLogin::GameServer::instance().playerStats();
    if (stats.contains("coin") && stats["coin"].is_number()) CoinReport::lastServiceCoin = stats["coin"].get<int>();
    Emit("Login", loginAction_.empty() ? "auto_login" : loginAction_);
    phase_ = Phase::Menu;
    phaseSince_ = Now();
    return;
  }
  LoginManager* lm = LoginManager::instance;
  if (scene != "Login" || !lm) return;
  if (phaseSince_ == 0.f) phaseSince_ = Now();
  if (!pressedNewAccount_ && !lm->entryStarted() && lm->MainPanel && lm->MainPanel->activeInHierarchy() &&
      Now() - phaseSince_ > 0.5f && !lm->buttons.empty() && lm->buttons[0] && lm->buttons[0]->interactable) {
    pressedNewAccount_ = true;
    loginAction_ = "new_account";
    lm->buttons[0]->Press();
  }
  if (Now() - phaseSince_ > 90.f) Fail("no login: " + (MainUIManager::instance ? MainUIManager::instance->lastNotice : ""));
}

void CampaignDriver::OnMenu() {
  const std::string scene = Scene();
  if (scene == "GamePlay") {
    phase_ = Phase::Battle;
    phaseSince_ = Now();
    battleResult_.clear();
    return;
  }
  MainManager* mm = MainManager::instance;
  if (scene != "Menu" || !mm || !mm->classPlanel) return;
  // The menu enters a stage by itself for a new player and after a retry.
  SceneLoadManager* loader = SceneLoadManager::instance;
  const bool menuEnters = ClearStage() < 0 || (loader && !loader->saveLoadNo.empty()) || retryNext_;
  if (Now() - phaseSince_ < 1.5f || menuEnters) {
    if (Now() - phaseSince_ > 30.f) Fail("the menu did not enter its stage");
    return;
  }
  const int lastStage = std::max(0, static_cast<int>(mm->stagesSave.size()) - 2);
  const int stage = nextStage_ >= 0 ? nextStage_ : std::clamp(ClearStage(), 0, lastStage);
  mm->TargetStage = stage;
  mm->classPlanel->SetClassMessage(stage);
  if (!mm->classPlanel->EnterClass()) {
    Fail("no stage starts: the loadout is empty");
    return;
  }
  phaseSince_ = Now() + 1e6f;  // entered; wait for the battle scene
}

void CampaignDriver::OnBattle() {
  if (Scene() != "GamePlay") return;
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm) return;
  if (battleStage_ != gm->stageNO || !engine::GameObject::Find("CampaignBot")) {
    battleStage_ = gm->stageNO;
    battleStartTime_ = engine::Time::time;
    retryNext_ = false;
    engine::GameObject* bot = engine::GameObject::Create("CampaignBot");
    bot->AddComponent<BattleAutoplay>();
    bot->AddComponent<TeachAutoplay>();
  }
  if (engine::Time::time - battleStartTime_ > 7200.f) Fail("a battle ran for two hours of game time");
}

void CampaignDriver::OnEndPanel() {
  const int stages = [] {
    auto list = LoadStageList();
    return list ? static_cast<int>(list->list.size()) : 1;
  }();
  const int lastStage = std::max(0, stages - 2);
  const bool tutorial = battleStage_ == stages - 1;
  if (GameClearPanel* clear = ShownPanel<GameClearPanel>()) {
    if (clear->GameClearButton && clear->GameClearButton->Press()) {
      Next(battleStage_, true, losses_, ClearStage(), lastStage);
      nextStage_ = -1;
      phase_ = Phase::WaitMenu;
      phaseSince_ = Now();
    }
    return;
  }
  if (GameOverPanel* over = ShownPanel<GameOverPanel>()) {
    Plan p = Next(battleStage_, false, losses_, ClearStage(), lastStage);
    engine::Button* b = p.retry && !tutorial ? over->Battle_retry.get() : over->BackButton.get();
    if (b && b->Press()) {
      retryNext_ = p.retry && !tutorial;
      nextStage_ = retryNext_ ? -1 : p.stage;
      phase_ = Phase::WaitMenu;
      phaseSince_ = Now();
    }
    return;
  }
  if (Now() - phaseSince_ > 30.f) Fail("no end panel after the battle ended (" + battleResult_ + ")");
}

int RunCampaign(const Options& o) {
  engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
  InstallHeadlessServices();
  if (!engine::SceneManager::LoadScene("Login")) {
    std::fprintf(stderr, "sandrift: cannot load scene Login (details in the log)\n");
    return 1;
  }
  ScheduleKeyScript(o.press);
  engine::GameObject* host = engine::GameObject::Create("Campaign");
  engine::DontDestroyOnLoad(host);
  auto* driver = host->AddComponent<CampaignDriver>();
  driver->battles = std::max(1, *o.campaign);
  const double cap = 7200.0 * (driver->battles + 1);
  // Paced frames run at four times the wall clock: the service's replies and time-outs are
  // wall-clock things, while the screens' own waits need not be watched in real time.
  const auto pacedFrame = std::chrono::microseconds(16667 / 4);
  auto next = std::chrono::steady_clock::now();
  while (!driver->finished()) {
    engine::Engine::Step();
    if (driver->paced()) {
      next = std::max(next + pacedFrame, std::chrono::steady_clock::now() - pacedFrame);
      std::this_thread::sleep_until(next);
    }
    if (engine::Application::quitRequested()) break;
    if (engine::Time::unscaledTime > cap) {
      driver->Fail("the campaign ran out of time");
      break;
    }
  }
  const int code = driver->finished() ? driver->exitCode() : 4;
  ShutDown();
  return code;
}

}  // namespace app
