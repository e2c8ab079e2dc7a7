#include "app/campaign.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/battle_mode.h"
#include "app/campaign_policy.h"
#include "app/end_panels.h"
#include "app/key_script.h"
#include "app/login_manager.h"
#include "app/mail_panel.h"
#include "app/setting_panel.h"
#include "app/startup.h"
#include "battle/autoplay.h"
#include "battle/game_play_manager.h"
#include "battle/teach_manager.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/storage.h"
#include "engine/time.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "platform/advert_standin.h"
#include "platform/iap_manager.h"
#include "platform/signin_standin.h"
#include "platform/store_standin.h"
#include "progression/charater_panel.h"
#include "progression/draw_pool_panel.h"
#include "progression/iteam_panel.h"
#include "progression/shop_panel.h"
#include "progression/class_planel.h"
#include "progression/main_manager.h"
#include "service/game_server.h"
#include "ui/main_ui_manager.h"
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
  // The stage list once: the last stage is the tutorial, the one before it the last to play.
  if (auto list = LoadStageList()) stageCount_ = std::max(1, static_cast<int>(list->list.size()));
  InstallBotBuffChoice();
  // A seeded run gives every battle its own seed, drawn from the run's and the battle's number:
  // what came before (how many frames the login or a menu waited for the wall clock) then does
  // not change the battle, and the same seed repeats the campaign.
  static bool subscribed = false;
  if (!subscribed) {
    subscribed = true;
    engine::SceneManager::sceneLoaded().AddListener([](const std::string& scene) {
      CampaignDriver* d = gDriver;
      if (scene != "GamePlay" || !d) return;
      if (d->seed) {
        ++d->battlesEntered_;
        engine::Random::InitState(*d->seed + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(d->battlesEntered_));
      }
    });
  }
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
  // Where the player is left: on the login screen, whether the ways in are offered again.
  if (LoginManager* lm = LoginManager::instance; lm && Scene() == "Login") {
    bool offered = lm->MainPanel && lm->MainPanel->activeInHierarchy();
    for (const auto& b : lm->buttons) offered = offered && b && b->interactable;
    j["login_buttons"] = offered;
  }
  Print(j);
  finished_ = true;
  exitCode_ = 3;
  phase_ = Phase::Done;
}

void CampaignDriver::Print(nlohmann::ordered_json j) {
  const std::string line = j.dump();
  if (print) print(line);
  else {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

namespace {

struct Owned {
  int items = -1, characters = -1, level = -1;
};

Owned OwnedNow() {
  Owned o;
  MainManager* mm = MainManager::instance;
  if (!mm) return o;
  if (mm->itemPanel) o.items = mm->itemPanel->OwnedCount();
  if (auto* cp = dynamic_cast<CharaterPanel*>(mm->charaterPanel.get())) {
    o.characters = cp->OwnedCount();
    o.level = cp->SelectedLevel();
  }
  return o;
}

Owned& LastOwned() {
  static Owned last;
  return last;
}

}  // namespace

void CampaignDriver::Emit(const std::string& scene, const std::string& action, nlohmann::ordered_json extra,
                          bool readService) {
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
  // A menu that has just opened has not heard from the service yet: what was owned before counts.
  Owned o = OwnedNow();
  if (o.items > 0 || o.characters > 0) LastOwned() = o;
  else o = LastOwned();
  j["items_owned"] = o.items < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.items);
  j["characters_owned"] = o.characters < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.characters);
  j["character_level"] = o.level < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.level);
  for (auto it = extra.begin(); it != extra.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
  // The service's balance, read back through the client: a total below it changes nothing and
  // is answered with the balance itself.
  if (!readService || QuorvelLogin::GameServer::AccessToken().empty()) {
    Print(j);
    return;
  }
  reading_ = true;
  auto line = std::make_shared<nlohmann::ordered_json>(std::move(j));
  auto settled = std::make_shared<bool>(false);
  engine::Ref<CampaignDriver> self(this);
  auto finish = [self, line, settled](int coin) {
    if (*settled) return;
    *settled = true;
    if (coin >= 0) {
      (*line)["coins_service"] = coin;
      CoinReport::lastServiceCoin = coin;
    }
    if (CampaignDriver* d = self.get()) {
      d->reading_ = false;
      d->Print(*line);
    }
  };
  gs.AddCoin_Server(0, [finish](const std::string&, const QuorvelLogin::Json& reply) {
    finish(reply.contains("coin") && reply["coin"].is_number() ? reply["coin"].get<int>() : -1);
  });
  readFinish_ = finish;
  readSince_ = Now();
}

void CampaignDriver::WatchAdverts() {
  // Adverts are watched to their end wherever a flow offers one.
  auto& ads = platform::AdvertStandIn::instance();
  if (ads.Showing()) ads.WatchToEnd();
}

void CampaignDriver::WatchNotices() {
  MainUIManager* ui = MainUIManager::instance;
  if (!ui) return;
  const bool shown = ui->noticPanel && ui->noticPanel->activeSelf();
  const bool fresh = (shown && !noticeShown_) || (!ui->lastNotice.empty() && ui->lastNotice != noticeSeen_);
  noticeShown_ = shown;
  if (!fresh || ui->lastNotice.empty()) return;
  noticeSeen_ = ui->lastNotice;
  if (phase_ == Phase::Login && Scene() == "Login") {
    Fail("login failed: " + ui->lastNotice);
    return;
  }
  Emit(Scene(), "notice", {{"notice", ui->lastNotice}}, false);
  // Read and closed, as a player would.
  if (ui->noticCloseButton) ui->noticCloseButton->Press();
}

void CampaignDriver::Update() {
  if (finished_) return;
  WatchAdverts();
  WatchNotices();
  if (finished_) return;
  if (reading_) {
    // An unanswered read prints the line with the last balance the service gave.
    if (Now() - readSince_ > 10.f && readFinish_) readFinish_(-1);
    return;
  }
  switch (phase_) {
    case Phase::Login: OnLogin(); break;
    case Phase::WaitMenu:
      if (Scene() == "Menu") {
        const bool tutorial = battleStage_ == stageCount_ - 1;
        Emit("GamePlay", tutorial ? "tutorial" : "battle",
             {{"stage", battleStage_},
              {"result", battleResult_},
              {"waves", battleWaves_},
              {"game_seconds", std::round(battleSeconds_ * 1000.0) / 1000.0}});
        if (!tutorial) {
          ++played_;  // the tutorial comes before the N battles
          SaveManager* save = SaveManager::instance;
          policy_.Record(battleStage_, battleLoadout_, battleResult_ == "clear",
                         save ? save->saveData.coin - battleCoins_ : 0);
        }
        phase_ = played_ >= battles ? Phase::Done : Phase::Menu;
        phaseSince_ = Now();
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
  if (scene == "Login") sawLogin_ = true;
  if (scene == "Menu" && sawLogin_) {
    const bool automatic = loginAction_.empty();
    if (loginAction_ == "new_account" && !accountFile.empty()) WriteAccountFile();
    Emit("Login", automatic ? "auto_login" : loginAction_,
         {{"account_id", QuorvelLogin::GameServer::instance().playerInfo().id}});
    phase_ = Phase::Menu;
    phaseSince_ = Now();
    todo_.clear();
    planned_ = false;
    logoutPending_ = logout && !loggedOut_ && automatic;
    return;
  }
  LoginManager* lm = LoginManager::instance;
  if (scene != "Login" || !lm) return;
  if (phaseSince_ == 0.f) phaseSince_ = Now();
  auto& signInDialog = platform::SignInStandIn::instance();
  if (!signIn.empty() && signInDialog.DialogShown()) {
    const std::string name = signIn.substr(0, signIn.find('@'));
    signInDialog.SubmitDialog(signIn, name);
  }
  // The player chooses once the loading overlay is gone (an automatic login keeps it up).
  MainUIManager* ui = MainUIManager::instance;
  const bool overlay = ui && ui->loadingPanel && ui->loadingPanel->gameObject()->activeInHierarchy();
  const bool choosing = !lm->entryStarted() && lm->MainPanel && lm->MainPanel->activeInHierarchy() && !overlay &&
                        Now() - phaseSince_ > 0.5f;
  const int button = !loginId.empty() ? 1 : signIn.empty() ? 0 : 2;
  if (!pressedNewAccount_ && choosing && static_cast<int>(lm->buttons.size()) > button && lm->buttons[button] &&
      lm->buttons[button]->interactable) {
    pressedNewAccount_ = true;
    loginAction_ = !loginId.empty() ? "id_login" : signIn.empty() ? "new_account" : "sign_in";
    lm->buttons[button]->Press();
  }
  if (!loginId.empty() && pressedNewAccount_ && !typedLogin_) {
    IDLoginPanel* panel = ShownPanel<IDLoginPanel>();
    if (panel && panel->UidInput && panel->PassInput && panel->LoginButton) {
      typedLogin_ = true;
      panel->UidInput->text = loginId;
      panel->PassInput->text = loginPassword;
      panel->LoginButton->Press();
    }
  }
  if (Now() - phaseSince_ > 90.f) Fail("no login: " + (MainUIManager::instance ? MainUIManager::instance->lastNotice : ""));
}

void CampaignDriver::WriteAccountFile() {
  const auto info = QuorvelLogin::GameServer::instance().playerInfo();
  const std::string text = std::to_string(info.id) + ":" + info.pass + "\n";
  if (!engine::Storage::WriteFileAtomic(accountFile, text, 0600))
    Fail("cannot write the account to " + accountFile);
}

void CampaignDriver::ActionDone(const std::string& action, nlohmann::ordered_json extra) {
  if (action_ != action) return;
  action_.clear();
  Emit("Menu", action, std::move(extra));
}

bool CampaignDriver::StartAction(const std::string& action) {
  MainManager* mm = MainManager::instance;
  SaveManager* save = SaveManager::instance;
  if (!mm || !save) return false;
  engine::Ref<CampaignDriver> self(this);
  action_ = action;
  actionSince_ = Now();
  coinsBefore_ = save->saveData.coin;
  if (action == "purchase") {
    auto key = IAPKeyFromName(purchase);
    if (!key || !IAPManager::instance || !IAPManager::instance->IsInitialized()) {
      Fail("cannot buy " + purchase + (key ? ": the store is not ready" : ": no such product"));
      return false;
    }
    IAPManager::instance->OnBuyClick(*key);
    return true;  // the sheet is confirmed and the grant awaited in MenuActions
  }
  if (action == "claim_free_coins") {
    if (save->daySave.coinGetCount <= 0) return false;
    return BuyPanel::ClaimFreeCoins([self](const std::string& err) {
      CampaignDriver* d = self.get();
      if (!d) return;
      SaveManager* s = SaveManager::instance;
      d->ActionDone("claim_free_coins", {{"error", err}, {"coins_added", s ? s->saveData.coin - d->coinsBefore_ : 0},
                                         {"claims_left", s ? s->daySave.coinGetCount : 0}});
    });
  }
  if (action == "draw" || action == "free_draw") {
    // The day's free single draws first, whichever pool has one; then the pools in turn, one
    // ten-draw per menu visit, unless its coins are better kept for a level-up within reach.
    const bool free = action == "free_draw";
    const int count = free ? 1 : 10;
    auto pools = ShopPanel::Pools();
    std::string type;
    for (size_t k = 0; k < pools.size() && type.empty(); ++k) {
      const auto& p = pools[(draws_ + k) % pools.size()];
      if (!p.contains("Type") || !p["Type"].is_string()) continue;
      const std::string t = p["Type"].get<std::string>();
      if (free ? GachaDraw::FreeDrawLeft(t) : GachaDraw::CanAfford(t, count)) type = t;
    }
    if (type.empty()) return false;
    if (!free && !CampaignPolicy::DrawNow(save->saveData.coin, GachaDraw::Price(count), NextLevelCost(), policy_.Income()))
      return false;
    if (!free) ++draws_;
    return GachaDraw::Draw(type, count, [self, type, action](const std::string& err, const std::vector<int>& numbers) {
      CampaignDriver* d = self.get();
      MainManager* m = MainManager::instance;
      if (!d) return;
      d->drawResult_ = {{"pool", type}, {"error", err}, {"drawn", numbers}};
      if (!m || !m->itemPanel || !err.empty()) {
        d->ActionDone(action, d->drawResult_);
        return;
      }
      // What the draw brought: the inventory and the characters again from the service, both
      // in before the next step (a battle entered earlier would start with either).
      auto* cp = dynamic_cast<CharaterPanel*>(m->charaterPanel.get());
      auto left = std::make_shared<int>(cp ? 2 : 1);
      auto one = [self, action, left] {
        if (--*left > 0) return;
        if (CampaignDriver* dd = self.get()) dd->ActionDone(action, dd->drawResult_);
      };
      m->itemPanel->onItemsLoaded = one;
      if (cp) cp->onCharatersLoaded = one;
      m->itemPanel->Init();
      if (cp) cp->Init();
    });
  }
  if (action == "level_up") {
    auto* cp = dynamic_cast<CharaterPanel*>(mm->charaterPanel.get());
    if (!cp) return false;
    const int before = cp->SelectedLevel();
    return cp->LevelUpSelected([self, before](bool ok) {
      CampaignDriver* d = self.get();
      MainManager* m = MainManager::instance;
      auto* c = m ? dynamic_cast<CharaterPanel*>(m->charaterPanel.get()) : nullptr;
      if (d) d->ActionDone("level_up", {{"ok", ok}, {"level_before", before}, {"character", c ? c->SelectedNo() : 0}});
    });
  }
  if (action == "recommended_set") {
    if (!mm->itemPanel || mm->itemPanel->OwnedCount() == 0) return false;
    if (!RecommendedWins()) {
      action_.clear();
      return false;
    }
    mm->itemPanel->FillRecommended();
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (const auto& name : save->saveData.skillItemList) slots.push_back(name);
    ActionDone("recommended_set", {{"slots", slots}});
    return true;
  }
  action_.clear();
  return false;
}

bool CampaignDriver::MenuActions() {
  if (!action_.empty()) {
    if (action_ == "purchase") {
      auto& store = platform::StoreStandIn::instance();
      if (store.SheetShown()) store.ConfirmSheet();
      SaveManager* save = SaveManager::instance;
      if (save && save->saveData.coin > coinsBefore_) {
        purchased_ = true;
        ActionDone("purchase", {{"product", purchase}, {"coins_added", save->saveData.coin - coinsBefore_}});
        return true;
      }
    }
    if (Now() - actionSince_ > 30.f) Fail("the menu action " + action_ + " got no answer");
    return true;
  }
  if (!planned_) {
    planned_ = true;
    todo_.clear();
    if (!purchase.empty() && !purchased_ && played_ >= 1) todo_.push_back("purchase");
    if (!defaultLoadout)
      for (const char* a : {"claim_free_coins", "free_draw", "level_up", "draw", "recommended_set"}) todo_.push_back(a);
  }
  while (!todo_.empty()) {
    const std::string next = todo_.front();
    todo_.erase(todo_.begin());
    if (StartAction(next)) return true;
    if (finished_) return true;
  }
  return false;
}

void CampaignDriver::OnMenu() {
  const std::string scene = Scene();
  if (scene == "GamePlay") {
    phase_ = Phase::Battle;
    phaseSince_ = Now();
    battleResult_.clear();
    revived_ = false;
    planned_ = false;
    return;
  }
  MainManager* mm = MainManager::instance;
  if (scene != "Menu" || !mm || !mm->classPlanel) return;
  if (logoutPending_) {
    // Out through the settings screen: the full wipe, then in again from the login screen.
    logoutPending_ = false;
    loggedOut_ = true;
    Emit("Menu", "logout", {}, false);
    SettingPanel::LogOutNow();
    sawLogin_ = false;  // the menu stays a few frames while the login screen loads
    phase_ = Phase::Login;
    phaseSince_ = 0.f;
    pressedNewAccount_ = false;
    typedLogin_ = false;
    loginAction_.clear();
    return;
  }
  // The menu enters a stage by itself for a new player and after a retry.
  SceneLoadManager* loader = SceneLoadManager::instance;
  const bool menuEnters = ClearStage() < 0 || (loader && !loader->saveLoadNo.empty()) || retryNext_;
  if (Now() - phaseSince_ < 1.5f || menuEnters) {
    if (Now() - phaseSince_ > 30.f) Fail("the menu did not enter its stage");
    return;
  }
  if (MenuActions()) return;
  // What the player takes into the battle, for the step lines of a run without menu actions.
  if (Owned o = OwnedNow(); o.items > 0 || o.characters > 0) LastOwned() = o;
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
  if (battleStage_ != gm->stageNO || !engine::GameObject::Find("CampaignBot")) AttachBot();
  if (engine::Time::time - battleStartTime_ > 7200.f) Fail("a battle ran for two hours of game time");
}

void CampaignDriver::AttachBot() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || engine::GameObject::Find("CampaignBot")) return;
  battleStage_ = gm->stageNO;
  battleStartTime_ = engine::Time::time;
  if (SaveManager* save = SaveManager::instance) {
    battleLoadout_ = save->saveData.skillItemList;
    battleCoins_ = save->saveData.coin;
  }
  retryNext_ = false;
  engine::GameObject* bot = engine::GameObject::Create("CampaignBot");
  bot->AddComponent<BattleAutoplay>();
  bot->AddComponent<TeachAutoplay>();
}

void CampaignDriver::OnEndPanel() {
  const int stages = stageCount_;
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
    // The revive advert first, once a battle: watched to its end, the battle goes on.
    if (!revived_ && over->ReliveButton && over->ReliveButton->gameObject()->activeInHierarchy() &&
        over->ReliveButton->Press()) {
      revived_ = true;
      phase_ = Phase::Battle;
      return;
    }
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

int CampaignDriver::NextLevelCost() const {
  MainManager* mm = MainManager::instance;
  auto* cp = mm ? dynamic_cast<CharaterPanel*>(mm->charaterPanel.get()) : nullptr;
  if (!cp) return 0;
  const int level = cp->SelectedLevel();
  return level >= 1 && level <= 4 ? static_cast<int>(cp->LevelUpCost[size_t(level)]) : 0;
}

bool CampaignDriver::RecommendedWins() {
  MainManager* mm = MainManager::instance;
  SaveManager* save = SaveManager::instance;
  if (!mm || !mm->itemPanel || !save) return false;
  IteamPanel& panel = *mm->itemPanel;
  panel.IteamInit();
  std::vector<std::string> recNames;
  std::vector<ReadCsv::SO_Iteam> recItems;
  for (const auto& d : panel.tmpSaveItemList) {
    if (!d.iteam) continue;
    recNames.push_back(d.name);
    recItems.push_back(*d.iteam);
    recItems.back().level = static_cast<float>(d.level);
  }
  std::vector<const ReadCsv::SO_Iteam*> rec, cur;
  for (const auto& it : recItems) rec.push_back(&it);
  for (const auto& it : mm->skillIteams)
    if (it) cur.push_back(it.get());
  const int lastStage = std::max(0, static_cast<int>(mm->stagesSave.size()) - 2);
  const int stage = nextStage_ >= 0 ? nextStage_ : std::clamp(ClearStage(), 0, lastStage);
  return policy_.EquipRecommended(stage, save->saveData.skillItemList, cur, recNames, rec);
}

int RunCampaign(const Options& o) {
  const char* password = o.login.empty() ? "" : std::getenv("SANDRIFT_LOGIN_PASSWORD");
  if (!password || (!o.login.empty() && !*password)) {
    std::fprintf(stderr, "sandrift: --login needs the password in SANDRIFT_LOGIN_PASSWORD\n");
    return 2;
  }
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
  driver->seed = o.seed;
  driver->purchase = o.purchase;
  driver->signIn = o.signIn;
  driver->logout = o.logout;
  driver->defaultLoadout = o.defaultLoadout;
  driver->accountFile = o.accountFile;
  if (!o.login.empty()) {
    driver->loginId = o.login;
    driver->loginPassword = password;
  }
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
