/*
 * Plays a whole campaign unattended by clicking and typing as a player would, and prints one JSON
 * line per step. CampaignDriver::Update runs a state machine over phase_: Login, Menu, Battle,
 * EndPanel, WaitMenu and back to Menu until enough battles are played, then Done, with sub_
 * counting the steps inside a phase or menu action. Input goes through engine::ui_click, and no
 * phase advances while clicks are queued or a balance read is open. Static hooks on
 * GamePlayManager report a battle's end or a failed setup through gDriver. StartCampaign must
 * succeed before frames are stepped, and FinishCampaign turns the outcome into an exit code.
 */
#include "app/campaign.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/battle_mode.h"
#include "app/campaign_policy.h"
#include "app/embedded_service.h"
#include "app/end_panels.h"
#include "app/key_script.h"
#include "app/login_manager.h"
#include "app/mail_panel.h"
#include "app/setting_panel.h"
#include "app/startup.h"
#include "battle/autoplay.h"
#include "battle/battle_buttons.h"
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
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_click.h"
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
#include "progression/menu_panel.h"
#include "account_client/game_server.h"
#include "net/in_flight.h"
#include "net/tcp_network.h"
#include "skills/skill_panel.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace app {

namespace {

// The driver that the static callbacks reach. It is null once that driver is destroyed, so a
// callback that outlives it does nothing.
CampaignDriver* gDriver = nullptr;

std::string Scene() { return engine::SceneManager::GetActiveSceneName(); }

int ClearStage() { return SaveManager::instance ? SaveManager::instance->saveData.ClearStage : 0; }

// The first panel of the type that is active in the hierarchy, or null. Callers take null as "not
// open yet" and look again on a later frame.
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
  // The listener is added once per process and never removed, so it captures nothing and looks up
  // gDriver on each scene load instead.
  if (!subscribed) {
    subscribed = true;
    engine::SceneManager::sceneLoaded().AddListener([](const std::string& scene) {
      CampaignDriver* d = gDriver;
      if (scene != "GamePlay" || !d) return;
      if (d->seed) {
        // Counts each load of the battle scene, the tutorial and retries included, so a retried
        // stage gets a different seed from its first try. The sum below is unsigned and may wrap.
        ++d->battlesEntered_;
        engine::Random::InitState(*d->seed + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(d->battlesEntered_));
      }
    });
  }
  GamePlayManager::onBattleEnd = [](const std::string& result) {
    CampaignDriver* d = gDriver;
    // An end reported outside the Battle phase is dropped, so it cannot pull the driver out of the
    // menu or of another phase.
    if (!d || d->phase_ != Phase::Battle) return;
    d->battleResult_ = result;
    GamePlayManager* gm = GamePlayManager::instance;
    // Waves and seconds are noted now, because the line that prints them is written only when the
    // menu is back.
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
  // The hooks are static and would otherwise stay set after the driver is gone.
  GamePlayManager::onBattleEnd = nullptr;
  GamePlayManager::onSetupFailed = nullptr;
}

float CampaignDriver::Now() const { return engine::Time::unscaledTime; }

// Chooses what follows a battle; `losses` is updated in place. At stage 4 with no losses so far,
// the first and second loss give {4, retry}, and the third resets the count and gives {3, no
// retry}. Stage 0 has nothing below it and stays 0. A win clears the count and moves to
// clearStage, held between 0 and lastStage.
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

// Ends the run with exit code 3 and one error line. The first failure counts and later calls do
// nothing. It does not throw, so a caller has to return by itself, and Update stops at finished_
// from the next frame on.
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
    // Stays true only if the main panel is up and each button exists and can be pressed.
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
    // Without a print hook the line goes to stdout and is flushed at once, so a program reading
    // the pipe sees each step as it happens.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

namespace {

// A value of -1 means not known yet, which Emit prints as null.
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

// Kept for the life of the process, so the counts survive the menu being unloaded during a battle.
Owned& LastOwned() {
  static Owned last;
  return last;
}

}  // namespace

// Builds one step line. The fixed fields come first and in a set order, and keys of `extra` that
// are not among them are appended after. With readService and a login, the line is held back until
// the service's balance is in or the wait runs out; otherwise it is printed right away. The step
// number is taken at the call in both cases.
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
  // A panel that has not heard from the service yet since the menu opened counts none: what was
  // owned before counts (each panel on its own, as they hear back one after the other).
  Owned o = OwnedNow();
  Owned& last = LastOwned();
  // Zero counts as "not heard yet", not as "owns nothing". If 12 items were seen earlier and the
  // reopened panel reports 0, the line still says 12.
  if (o.items > 0) last.items = o.items;
  else o.items = last.items;
  if (o.characters > 0) {
    last.characters = o.characters;
    last.level = o.level;
  } else {
    o.characters = last.characters;
    o.level = last.level;
  }
  j["items_owned"] = o.items < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.items);
  j["characters_owned"] = o.characters < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.characters);
  j["character_level"] = o.level < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.level);
  // Keys already on the line win, so `extra` cannot overwrite fields such as pid or coins_local.
  for (auto it = extra.begin(); it != extra.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
  // The service's balance, read back through the client: a total below it changes nothing and
  // is answered with the balance itself.
  if (!readService || QuorvelLogin::GameServer::AccessToken().empty()) {
    Print(j);
    return;
  }
  // Set before the request goes out, so that even an answer given during the call can clear it.
  // While it is set, Update runs no phase.
  reading_ = true;
  // Shared, because the reply callback and the time-out in Update hold the same line and the same
  // settled flag.
  auto line = std::make_shared<nlohmann::ordered_json>(std::move(j));
  auto settled = std::make_shared<bool>(false);
  engine::Ref<CampaignDriver> self(this);
  auto finish = [self, line, settled](int coin) {
    // Whichever comes first, reply or time-out, prints the line. A reply that arrives after the
    // time-out is ignored, so no step is printed twice.
    if (*settled) return;
    *settled = true;
    // A negative value means no usable balance came, and the line keeps the last known one.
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

namespace {

// The object called `name` at or below `root`, shown or not.
engine::GameObject* FindBelow(engine::GameObject* root, const std::string& name) {
  if (!root) return nullptr;
  // The object itself is tested before its children, so the first match in depth-first order wins
  // if a name occurs twice.
  if (root->name == name) return root;
  for (engine::Transform* c : root->transform()->children())
    if (engine::GameObject* g = FindBelow(c->gameObject(), name)) return g;
  return nullptr;
}

template <class C>
C* Below(engine::GameObject* root, const std::string& name) {
  engine::GameObject* g = FindBelow(root, name);
  return g ? g->GetComponent<C>() : nullptr;
}

// The stand-ins' screens are roots of their own, named after the screen: looked for among the
// roots alone, as they are every frame.
engine::GameObject* Screen(const char* name) {
  engine::GameObject* g = engine::GameObject::Find("/" + std::string(name));
  // A screen that is being destroyed counts as gone, so its button is not clicked a second time
  // while it goes away.
  return g && g->activeInHierarchy() && !g->isDestroying() ? g : nullptr;
}

bool Shown(const engine::Component* c) { return c && c->gameObject()->activeInHierarchy(); }
bool Shown(const engine::GameObject* g) { return g && g->activeInHierarchy(); }

}  // namespace

// Tries to click a widget and returns true only if the click was accepted. Callers move to their
// next step only on true and otherwise come back on a later frame. If the same `what` stays
// unclickable for more than 45 seconds, the run fails and names what is in the way. Waiting for a
// different `what` restarts that clock, so each target needs its own wording.
bool CampaignDriver::Tap(const engine::Component* widget, const std::string& what) {
  if (engine::ui_click::Click(widget)) {
    waitingFor_.clear();
    return true;
  }
  if (waitingFor_ != what) {
    waitingFor_ = what;
    waitingSince_ = Now();
  } else if (Now() - waitingSince_ > 45.f) {
    Fail("a player cannot click " + what + ": " + engine::ui_click::BlockedBy(widget));
  }
  return false;
}

void CampaignDriver::Shot(const std::string& name) {
  if (shot) shot(name);
}

void CampaignDriver::WatchAdverts() {
  // An advert is watched to its end, then closed with its own button.
  auto& ads = platform::AdvertStandIn::instance();
  if (!ads.Showing() || ads.SecondsLeft() > 0.f) return;
  if (engine::GameObject* screen = Screen("AdvertStandIn"))
    Tap(Below<engine::Button>(screen, "Close"), "the advert's close button");
}

void CampaignDriver::WatchDialogs() {
  // A new account's id and password are read (and pictured) and the note closed; a spending
  // question the driver's own click raised is answered yes.
  if (engine::GameObject* shown = Screen("AccountCredentials")) {
    // One picture per run, although this branch runs on each frame while the note is open.
    if (!credentialsShot_) {
      credentialsShot_ = true;
      Shot("new-account");
    }
    Tap(Below<engine::Button>(shown, "OK"), "the new account's OK");
    return;
  }
  if (engine::GameObject* ask = Screen("SpendConfirm")) {
    // A non-empty action_ means one of the driver's menu actions is under way and the question
    // belongs to it. With no action under way the spending is declined.
    if (!action_.empty()) Tap(Below<engine::Button>(ask, "Confirm"), "the spending question's confirm button");
    else Tap(Below<engine::Button>(ask, "Cancel"), "the spending question's cancel button");
  }
}

void CampaignDriver::WatchNotices() {
  MainUIManager* ui = MainUIManager::instance;
  if (!ui) return;
  const bool shown = ui->noticPanel && ui->noticPanel->activeInHierarchy();
  // A notice is new when its panel has just opened or its text has changed. The same text shown
  // again counts once the panel was closed in between, and a changed text counts even if the panel
  // stayed open.
  const bool fresh = (shown && !noticeShown_) || (!ui->lastNotice.empty() && ui->lastNotice != noticeSeen_);
  noticeShown_ = shown;
  if (fresh && !ui->lastNotice.empty()) {
    noticeSeen_ = ui->lastNotice;
    // Both tests are needed: after a log-out the phase is already Login while the menu scene is
    // still up, and a notice there is no failed login.
    if (phase_ == Phase::Login && Scene() == "Login") {
      Fail("login failed: " + ui->lastNotice);
      return;
    }
    // Printed without reading the balance, so a notice does not hold up the step under way.
    Emit(Scene(), "notice", {{"notice", ui->lastNotice}}, false);
  }
  // Read and closed, as a player would.
  if (shown) Tap(ui->noticCloseButton.get(), "the notice's OK");
}

// One frame of the driver. Adverts, dialogs and notices are handled before the phase, because they
// can cover the widget the phase wants to click.
void CampaignDriver::Update() {
  if (finished_) return;
  // The hand is still on its way: the clicks queued are delivered first.
  if (engine::ui_click::Busy()) return;
  WatchAdverts();
  WatchDialogs();
  WatchNotices();
  // Checked again because the watchers above may have ended the run or queued a click, and the
  // phase must not act in the same frame.
  if (finished_ || engine::ui_click::Busy()) return;
  if (reading_) {
    // An unanswered read prints the line with the last balance the service gave.
    if (Now() - readSince_ > 10.f && readFinish_) readFinish_(-1);
    return;
  }
  switch (phase_) {
    case Phase::Login: OnLogin(); break;
    case Phase::WaitMenu:
      if (Scene() == "Menu") {
        // Stages are numbered from 0 and the tutorial is the last one: with 10 stages it is stage
        // 9, and stage 8 is the last to play.
        const bool tutorial = battleStage_ == stageCount_ - 1;
        nlohmann::ordered_json extra = {{"stage", battleStage_},
                                        {"result", battleResult_},
                                        {"waves", battleWaves_},
                                        {"game_seconds", std::round(battleSeconds_ * 1000.0) / 1000.0}};
        // A negative value means the battle was never seen on screen, and the field is then left
        // out.
        if (shownAfter_ >= 0) extra["shown_after_s"] = std::round(shownAfter_ * 100.0) / 100.0;
        Emit("GamePlay", tutorial ? "tutorial" : "battle", std::move(extra));
        if (!tutorial) {
          ++played_;  // the tutorial comes before the N battles
          // The policy learns the stage, the loadout taken in, whether it was cleared, and the
          // coins gained since the battle was set up: 500 then and 620 now are recorded as 120.
          SaveManager* save = SaveManager::instance;
          policy_.Record(battleStage_, battleLoadout_, battleResult_ == "clear",
                         save ? save->saveData.coin - battleCoins_ : 0);
        }
        // Emit above may have started a balance read, and the phase chosen here then does not run
        // until that line is printed.
        phase_ = played_ >= battles ? Phase::Done : Phase::Menu;
        phaseSince_ = Now();
      } else if (Now() - phaseSince_ > 60.f) {
        Fail("the menu did not open after the battle");
      }
      break;
    case Phase::Menu: OnMenu(); break;
    case Phase::Battle: OnBattle(); break;
    case Phase::EndPanel: OnEndPanel(); break;
    case Phase::Done: {
      // The run ends on the menu as the player sees it: pictured once its loading screen is gone.
      if (!shot) {
        finished_ = true;
        break;
      }
      MainUIManager* ui = MainUIManager::instance;
      // Waits up to 30 seconds for the loading screen to go, then takes the picture anyway.
      if (Scene() == "Menu" && ui && ui->LoadingShown() && Now() - phaseSince_ < 30.f) break;
      // 200 marks that the half-second pause before the picture has begun. No other phase uses
      // this value, so a leftover sub_ cannot be mistaken for it.
      if (sub_ != 200) {
        sub_ = 200;
        subSince_ = Now();
        break;
      }
      if (Now() - subSince_ < 0.5f) break;
      // The picture and the end fall on separate frames: this one calls Shot, and finished_ is set
      // on a later Update.
      if (sub_ == 200 && !doneShot_) {
        doneShot_ = true;
        Shot("menu-end");
        break;
      }
      finished_ = true;
      break;
    }
  }
}

void CampaignDriver::OnLogin() {
  const std::string scene = Scene();
  if (scene == "Login") sawLogin_ = true;
  // The menu counts as a login only after the login scene was seen. Right after a log-out the old
  // menu is still loaded and would otherwise pass for a new login.
  if (scene == "Menu" && sawLogin_) {
    // No button was pressed by the driver, so the game logged in by itself.
    const bool automatic = loginAction_.empty();
    if (loginAction_ == "new_account" && !accountFile.empty()) WriteAccountFile();
    Emit("Login", automatic ? "auto_login" : loginAction_,
         {{"account_id", QuorvelLogin::GameServer::instance().playerInfo().id}});
    phase_ = Phase::Menu;
    phaseSince_ = Now();
    todo_.clear();
    planned_ = false;
    // The log-out test runs at most once, and only after an automatic login.
    logoutPending_ = logout && !loggedOut_ && automatic;
    return;
  }
  LoginManager* lm = LoginManager::instance;
  if (scene != "Login" || !lm) return;
  // Zero means the clock has not started. The 90 seconds therefore run from the first frame the
  // login screen is ready, not from the phase change.
  if (phaseSince_ == 0.f) phaseSince_ = Now();
  if (Now() - phaseSince_ > 90.f) {
    Fail("no login: " + (MainUIManager::instance ? MainUIManager::instance->lastNotice : ""));
    return;
  }
  if (pressedNewAccount_) {
    TypeLogin();
    return;
  }
  // The player chooses once the loading screen is gone (an automatic login keeps it up).
  MainUIManager* ui = MainUIManager::instance;
  const bool overlay = ui && ui->LoadingShown();
  if (lm->entryStarted() || !Shown(lm->MainPanel.get()) || overlay || Now() - phaseSince_ < 0.5f) return;
  // The buttons are picked by position: 0 makes a new account, 1 logs in by id, 2 signs in through
  // the platform. An id takes precedence if a sign-in is given as well.
  const int button = !loginId.empty() ? 1 : signIn.empty() ? 0 : 2;
  if (static_cast<int>(lm->buttons.size()) <= button || !lm->buttons[button] || !lm->buttons[button]->interactable)
    return;
  if (Tap(lm->buttons[button].get(), "the login screen's button " + std::to_string(button))) {
    // From now on TypeLogin takes over, and sub_ starts at 0 because it counts that method's
    // steps.
    pressedNewAccount_ = true;
    sub_ = 0;
    loginAction_ = !loginId.empty() ? "id_login" : signIn.empty() ? "new_account" : "sign_in";
  }
}

void CampaignDriver::TypeLogin() {
  // The id/password panel or the platform's sign-in dialog: each field clicked, then typed.
  engine::InputField* first = nullptr;
  engine::InputField* second = nullptr;
  engine::Button* submit = nullptr;
  std::string a, b;
  if (!loginId.empty()) {
    // The panel may open some frames after the button was clicked, so a missing one means waiting.
    // The 90-second limit in OnLogin covers a panel that never opens.
    IDLoginPanel* panel = ShownPanel<IDLoginPanel>();
    if (!panel) return;
    first = panel->UidInput.get();
    second = panel->PassInput.get();
    submit = panel->LoginButton.get();
    a = loginId;
    b = loginPassword;
  } else if (!signIn.empty()) {
    engine::GameObject* dialog = Screen("SignInDialog");
    if (!dialog) return;
    first = Below<engine::InputField>(dialog, "Email");
    second = Below<engine::InputField>(dialog, "Name");
    submit = Below<engine::Button>(dialog, "SignIn");
    a = signIn;
    // The name is the part before the '@'. Without an '@', find returns npos and substr yields the
    // whole text.
    b = signIn.substr(0, signIn.find('@'));
  } else {
    return;  // a new account needs nothing typed
  }
  // Each step clicks its widget before sub_ moves on, and typing is queued right after the click
  // so that it goes to the field just chosen. Step 3 has nothing left to do but wait for OnLogin
  // to see the menu.
  switch (sub_) {
    case 0:
      if (first && Tap(first, "the first field")) {
        engine::ui_click::Type(a);
        sub_ = 1;
      }
      break;
    case 1:
      if (second && Tap(second, "the second field")) {
        engine::ui_click::Type(b);
        sub_ = 2;
      }
      break;
    case 2:
      if (submit && Tap(submit, "the login button")) sub_ = 3;
      break;
    default: break;
  }
}

// Writes "id:password" and a newline. Mode 0600 lets only the file's owner read it, which matters
// because the password is in plain text.
void CampaignDriver::WriteAccountFile() {
  const auto info = QuorvelLogin::GameServer::instance().playerInfo();
  const std::string text = std::to_string(info.id) + ":" + info.pass + "\n";
  if (!engine::Storage::WriteFileAtomic(accountFile, text, 0600))
    Fail("cannot write the account to " + accountFile);
}

// Closes the running action and prints its line. action_ is cleared first, which tells StepAction
// that the action ended with a report.
void CampaignDriver::ActionDone(std::string action, nlohmann::ordered_json extra) {
  if (action_ != action) return;
  action_.clear();
  Emit("Menu", action, std::move(extra));
}

// Returns true only when the tab's panel is already showing. Otherwise it clicks the tab and
// returns false, so callers repeat the call each frame. An index without a button or a panel also
// gives false, with no click.
bool CampaignDriver::ShowTab(int i) {
  MainManager* mm = MainManager::instance;
  ::MenuPanel* bar = mm ? mm->MenuPanel.get() : nullptr;
  if (!bar || i >= static_cast<int>(bar->buttons.size()) || i >= static_cast<int>(bar->panels.size())) return false;
  if (Shown(bar->panels[i].get())) return true;
  Tap(bar->buttons[i].get(), "menu tab " + std::to_string(i));
  return false;
}

// Checks that an action is possible now and notes the values its Step method will compare with
// later. False means skip it, or that Fail was called; action_ is set only on success, and the
// clicking is left to StepAction.
bool CampaignDriver::StartAction(const std::string& action) {
  MainManager* mm = MainManager::instance;
  SaveManager* save = SaveManager::instance;
  if (!mm || !save) return false;
  coinsBefore_ = save->saveData.coin;
  if (action == "purchase") {
    if (!IAPKeyFromName(purchase)) {
      Fail("cannot buy " + purchase + ": no such product");
      return false;
    }
    if (!IAPManager::instance || !IAPManager::instance->IsInitialized()) {
      Fail("cannot buy " + purchase + ": the store is not ready");
      return false;
    }
  } else if (action == "claim_free_coins") {
    if (save->daySave.coinGetCount <= 0) return false;
    claimsBefore_ = save->daySave.coinGetCount;
  } else if (action == "draw" || action == "free_draw") {
    // The day's free single draws first, whichever pool has one; then the pools in turn, one
    // ten-draw per menu visit, unless its coins are better kept for a level-up within reach.
    const bool free = action == "free_draw";
    auto pools = ShopPanel::Pools();
    drawPool_.clear();
    // Starts at the pool given by draws_ and goes once round. With 3 pools and draws_ at 1 the
    // order is 1, 2, 0, and the first pool with a free draw or enough coins for ten is taken.
    for (size_t k = 0; k < pools.size() && drawPool_.empty(); ++k) {
      const auto& p = pools[(draws_ + k) % pools.size()];
      if (!p.contains("Type") || !p["Type"].is_string()) continue;
      const std::string t = p["Type"].get<std::string>();
      if (free ? GachaDraw::FreeDrawLeft(t) : GachaDraw::CanAfford(t, 10)) drawPool_ = t;
    }
    if (drawPool_.empty()) return false;
    if (!free && !CampaignPolicy::DrawNow(save->saveData.coin, GachaDraw::Price(10), NextLevelCost(), policy_.Income()))
      return false;
    // Only paid draws turn the rotation, so the next visit begins its search one pool further on.
    if (!free) ++draws_;
    drawn_.clear();
    drawShown_ = false;
    pagesTried_ = 0;
  } else if (action == "level_up") {
    auto* cp = dynamic_cast<CharaterPanel*>(mm->charaterPanel.get());
    if (!cp || !cp->CanLevelUp(cp->SelectedNo())) return false;
    levelBefore_ = cp->SelectedLevel();
  } else if (action == "recommended_set") {
    if (!mm->itemPanel || mm->itemPanel->OwnedCount() == 0 || !RecommendedWins()) return false;
  } else {
    return false;
  }
  action_ = action;
  actionSince_ = Now();
  sub_ = 0;
  subSince_ = Now();
  // The step methods recognise a refusal by the last notice being different from this one.
  noticeBefore_ = MainUIManager::instance ? MainUIManager::instance->lastNotice : "";
  return true;
}

namespace {

// A notice shown since `before` was the last one: the reason a request was refused.
std::string NoticeSince(const std::string& before) {
  MainUIManager* ui = MainUIManager::instance;
  return ui && ui->lastNotice != before ? ui->lastNotice : "";
}

}  // namespace

// Like the other Step methods, it returns true while there is more to do and false once the action
// is over. sub_ is the step, and each call does at most one click.
bool CampaignDriver::StepClaim() {
  SaveManager* save = SaveManager::instance;
  switch (sub_) {
    case 0:
      if (ShowTab(4)) sub_ = 1;
      return true;
    case 1: {
      BuyPanel* panel = ShownPanel<BuyPanel>();
      if (panel && Tap(panel->dayRewardButton.get(), "the free coins button")) {
        sub_ = 2;
        subSince_ = Now();
      }
      return true;
    }
    default: {
      const std::string refused = NoticeSince(noticeBefore_);
      // The answer is either a changed claim count or a new notice. An unchanged count with a
      // notice is reported as an error carrying the notice's text.
      const bool answered = save->daySave.coinGetCount != claimsBefore_ || !refused.empty();
      if (!answered || BuyPanel::ClaimOutstanding()) return true;
      ActionDone("claim_free_coins", {{"error", save->daySave.coinGetCount != claimsBefore_ ? "" : refused},
                                      {"coins_added", save->saveData.coin - coinsBefore_},
                                      {"claims_left", save->daySave.coinGetCount}});
      return false;
    }
  }
}

bool CampaignDriver::StepDraw() {
  switch (sub_) {
    case 0:
      if (ShowTab(3)) sub_ = 1;
      return true;
    case 1: {
      // The card of the pool on the page shown; another page is a swipe away.
      ShopPanel* shop = ShopPanel::instance;
      if (!shop || !Shown(shop)) return true;
      for (DrawPoolPanel* card : engine::FindObjectsOfType<DrawPoolPanel>()) {
        const size_t button = action_ == "free_draw" ? 0 : 1;  // the single draw, or the ten-draw
        if (!Shown(card) || card->draw.size() <= button || !card->draw[button]) continue;
        const std::string type = card->pool.contains("Type") && card->pool["Type"].is_string()
                                     ? card->pool["Type"].get<std::string>() : "";
        // A card on a page outside the view can be active and still have no point to click, so it
        // is passed over and the page is swiped instead.
        if (type != drawPool_ || !engine::ui_click::ReachPoint(card->draw[button].get())) continue;
        engine::Ref<CampaignDriver> self(this);
        // Set before the click, so the results cannot be shown while nobody listens. The Ref keeps
        // the hook harmless if the driver is destroyed first.
        DrawPoolPanel::onResultsShown = [self](const std::vector<int>& numbers) {
          if (CampaignDriver* d = self.get()) {
            d->drawn_ = numbers;
            d->drawShown_ = true;
          }
        };
        if (Tap(card->draw[button].get(), button ? "the ten-draw button" : "the single draw button")) {
          sub_ = 2;
          subSince_ = Now();
        }
        return true;
      }
      auto* rt = shop->pageView ? shop->pageView->gameObject()->GetComponent<engine::RectTransform>() : nullptr;
      // Each swipe counts as one try, and after 18 without finding the card the run fails.
      if (!rt || ++pagesTried_ > 18) {
        Fail("the gacha screen shows no card of pool " + drawPool_);
        return false;
      }
      // Onwards to the last page, then back the other way.
      const engine::Rect r = rt->screenRect();
      const float y = r.y + r.height * 0.5f;
      // The first 6 swipes go from 80% to 20% of the width, the later ones from 20% to 80%. On a
      // view 1000 wide starting at 0, that is a drag from 800 to 200 and then from 200 to 800.
      const float from = pagesTried_ <= 6 ? 0.8f : 0.2f;
      engine::ui_click::Drag({r.x + r.width * from, y}, {r.x + r.width * (1.f - from), y});
      return true;
    }
    case 2: {
      const std::string refused = NoticeSince(noticeBefore_);
      if (!drawShown_ && refused.empty()) {
        if (Now() - subSince_ > 30.f) Fail("the draw got no answer");
        return true;
      }
      // Kept in a field, because the line is printed only after the results panel is closed, some
      // frames later.
      drawResult_ = {{"pool", drawPool_}, {"error", drawShown_ ? "" : refused}, {"drawn", drawn_}};
      sub_ = 3;
      Shot("draw-" + std::to_string(draws_));
      return true;
    }
    default: {
      // The results are closed as a player closes them, then what they brought is counted.
      ShopPanel* shop = ShopPanel::instance;
      if (shop && Shown(shop->DrawEndPanel.get())) {
        // Whichever way of closing is on offer: the close button if it is shown, otherwise the
        // background.
        engine::Button* close = Shown(shop->CloseButton.get()) ? shop->CloseButton.get() : shop->CloseBgButton.get();
        Tap(close, "the draw results' close button");
        return true;
      }
      // The hook is static, so it is removed before the action ends and a later draw cannot fill
      // in old state.
      DrawPoolPanel::onResultsShown = nullptr;
      ActionDone(action_, drawResult_);
      return false;
    }
  }
}

bool CampaignDriver::StepLevelUp() {
  MainManager* mm = MainManager::instance;
  auto* cp = mm ? dynamic_cast<CharaterPanel*>(mm->charaterPanel.get()) : nullptr;
  if (!cp) return false;
  switch (sub_) {
    case 0:
      if (ShowTab(1)) sub_ = 1;
      return true;
    case 1:
      // The character chosen for battle is the one shown and levelled.
      if (cp->targetNo != cp->SelectedNo()) {
        // The level-up button works on the character on display, so the chosen one's card is
        // clicked until targetNo matches SelectedNo.
        Tap(Below<engine::Button>(cp->createrTran ? cp->createrTran->gameObject() : nullptr,
                                  "Charater_" + std::to_string(cp->SelectedNo())),
            "the chosen character's card");
        return true;
      }
      if (Tap(cp->LevelUpButton.get(), "the level-up button")) {
        sub_ = 2;
        subSince_ = Now();
      }
      return true;
    case 2: {
      // Finished when no request is pending and the level changed, a new notice came, or 2 seconds
      // passed with neither. That last case ends a click that had no effect, which is reported
      // with ok false and does not fail the run.
      const bool done = !cp->LevelUpPending() && (cp->SelectedLevel() != levelBefore_ || !NoticeSince(noticeBefore_).empty() ||
                                                  Now() - subSince_ > 2.f);
      if (!done) {
        if (Now() - subSince_ > 30.f) Fail("the level-up got no answer");
        return true;
      }
      const bool ok = cp->SelectedLevel() > levelBefore_;
      // Kept for battle as the player does it: "select" once more.
      if (ok && cp->TargetCharaterButton && cp->TargetCharaterButton->IsInteractable())
        Tap(cp->TargetCharaterButton.get(), "the select button");
      ActionDone("level_up", {{"ok", ok}, {"level_before", levelBefore_}, {"character", cp->SelectedNo()}});
      return false;
    }
    default: return false;
  }
}

bool CampaignDriver::StepRecommended() {
  MainManager* mm = MainManager::instance;
  SaveManager* save = SaveManager::instance;
  if (!mm || !mm->itemPanel || !save) return false;
  switch (sub_) {
    case 0:
      if (ShowTab(2)) sub_ = 1;
      return true;
    case 1:
      if (Tap(mm->itemPanel->ChangeButton.get(), "the recommended set button")) sub_ = 2;
      return true;
    default: {
      // Read on a later frame than the click: Update returns while clicks are queued, so the
      // button has been pressed by now.
      nlohmann::ordered_json slots = nlohmann::ordered_json::array();
      for (const auto& name : save->saveData.skillItemList) slots.push_back(name);
      ActionDone("recommended_set", {{"slots", slots}});
      return false;
    }
  }
}

bool CampaignDriver::StepPurchase() {
  SaveManager* save = SaveManager::instance;
  // The name was checked in StartAction, but the lookup can be empty and is tested again before it
  // is dereferenced.
  const auto key = IAPKeyFromName(purchase);
  switch (sub_) {
    case 0:
      if (ShowTab(4)) sub_ = 1;
      return true;
    case 1:
      for (BuyButton* b : engine::FindObjectsOfType<BuyButton>())
        if (Shown(b) && key && b->iapKey == static_cast<int>(*key)) {
          // A pack without a button of its own is clicked as the component itself.
          if (Tap(b->button ? static_cast<engine::Component*>(b->button.get()) : b, "the pack " + purchase)) {
            sub_ = 2;
            subSince_ = Now();
          }
          return true;
        }
      if (Now() - subSince_ > 10.f) Fail("the shop shows no pack " + purchase);
      return true;
    default:
      // The store's sheet is confirmed, and the reward's note read.
      if (engine::GameObject* sheet = Screen("StoreSheet")) {
        Tap(Below<engine::Button>(sheet, "Confirm"), "the store sheet's confirm button");
        return true;
      }
      if (engine::GameObject* reward = Screen("IAPReward")) {
        Tap(Below<engine::Button>(reward, "OK"), "the reward's OK");
        return true;
      }
      // Coins above those noted at the start are the sign of success. purchased_ then keeps the
      // purchase from being planned again on later menu visits.
      if (save && save->saveData.coin > coinsBefore_) {
        purchased_ = true;
        ActionDone("purchase", {{"product", purchase}, {"coins_added", save->saveData.coin - coinsBefore_}});
        return false;
      }
      if (Now() - subSince_ > 30.f) Fail("the purchase of " + purchase + " got no coins");
      return true;
  }
}

// Returns true whenever an action was open at the start of the call, even if it ended in it, so
// that OnMenu does nothing else in that frame. Any single action may take at most 60 seconds.
bool CampaignDriver::StepAction() {
  if (action_.empty()) return false;
  if (Now() - actionSince_ > 60.f) {
    Fail("the menu action " + action_ + " did not finish");
    return true;
  }
  bool going = false;
  if (action_ == "claim_free_coins") going = StepClaim();
  else if (action_ == "draw" || action_ == "free_draw") going = StepDraw();
  else if (action_ == "level_up") going = StepLevelUp();
  else if (action_ == "recommended_set") going = StepRecommended();
  else if (action_ == "purchase") going = StepPurchase();
  if (!going && !action_.empty()) action_.clear();  // left without a line (nothing to do)
  return true;
}

bool CampaignDriver::MenuActions() {
  if (!action_.empty()) return StepAction();
  // The list is made once per menu visit; planned_ is cleared on entering a battle. A purchase
  // waits until one battle has been played, and the default loadout leaves out the other actions.
  if (!planned_) {
    planned_ = true;
    todo_.clear();
    if (!purchase.empty() && !purchased_ && played_ >= 1) todo_.push_back("purchase");
    if (!defaultLoadout)
      for (const char* a : {"claim_free_coins", "free_draw", "level_up", "draw", "recommended_set"}) todo_.push_back(a);
  }
  // Actions that cannot start are dropped within the same frame, and the loop stops at the first
  // one that does. An entry is removed before it is tried, so none is tried twice in a visit.
  while (!todo_.empty()) {
    const std::string next = todo_.front();
    todo_.erase(todo_.begin());
    if (StartAction(next)) return true;
    // StartAction can fail the whole run, and nothing further may be started then.
    if (finished_) return true;
  }
  return false;
}

bool CampaignDriver::Tour() {
  // Every tab once, each pictured, ending on the stages.
  static constexpr int kTabs[] = {1, 2, 3, 4, 0};
  // In the order of visit, matching kTabs: the first stop opens tab 1 as "characters", the last
  // opens tab 0 as "stages".
  static constexpr const char* kNames[] = {"characters", "equipment", "gacha", "shop", "stages"};
  if (tourTab_ >= 5) return false;
  if (!ShowTab(kTabs[tourTab_])) return true;
  if (sub_ == 0) {
    sub_ = 1;
    subSince_ = Now();
    return true;
  }
  if (Now() - subSince_ < 1.f) return true;  // the screen's data arrives
  Shot(std::string("tab-") + kNames[tourTab_]);
  Emit("Menu", "open_tab", {{"tab", kNames[tourTab_]}}, false);
  ++tourTab_;
  sub_ = 0;
  return true;
}

// Called each frame until the stage is entered: sub_ 0 opens the stage tab, 1 selects the stage's
// card, 2 presses start. Callers set sub_ to 0 when they choose a stage.
void CampaignDriver::EnterStage(int stage) {
  MainManager* mm = MainManager::instance;
  ClassPlanel* cp = mm ? mm->classPlanel.get() : nullptr;
  if (!cp) return;
  if (sub_ == 0) {
    if (!ShowTab(0)) return;
    sub_ = 1;
    subSince_ = Now();
    cardClicks_ = 0;
    return;
  }
  if (sub_ == 1) {
    // Nothing to click if the stage is already the target. Otherwise its card is looked up by a
    // name that counts from 1, so stage 4 is "Stage_5".
    if (mm->TargetStage == stage) {
      sub_ = 2;
      return;
    }
    // The stage's card in the list, scrolled into view when it is not.
    engine::Button* card = Below<engine::Button>(cp->createTran ? cp->createTran->gameObject() : nullptr,
                                                 "Stage_" + std::to_string(stage + 1));
    if (!card) {
      if (Now() - subSince_ > 10.f) Fail("the stage list has no stage " + std::to_string(stage));
      return;
    }
    if (engine::ui_click::ReachPoint(card)) {
      // A card that does not open when clicked is locked to the player too.
      if (++cardClicks_ > 20) Fail("the card of stage " + std::to_string(stage) + " does not open when clicked");
      else Tap(card, "the card of stage " + std::to_string(stage));
      return;
    }
    engine::ScrollRect* list = engine::FindObjectOfType<engine::ScrollRect>();
    // The list named "StageList" is preferred, and any other scroll view is only a fallback.
    for (engine::ScrollRect* s : engine::FindObjectsOfType<engine::ScrollRect>())
      if (s->gameObject()->name == "StageList") list = s;
    auto* rt = list ? list->gameObject()->GetComponent<engine::RectTransform>() : nullptr;
    auto* cardRt = card->gameObject()->GetComponent<engine::RectTransform>();
    if (!rt || !cardRt || Now() - subSince_ > 20.f) {
      Fail("a player cannot reach the card of stage " + std::to_string(stage));
      return;
    }
    const engine::Rect r = rt->screenRect(), c = cardRt->screenRect();
    // Screen y grows upwards here. With a view from x 100 to 900, a card at x 950 lies after it
    // and is scrolled to with -1; a card before or above the view gets +1.
    const bool after = c.x > r.x + r.width || c.y + c.height < r.y;  // right of or below the view
    engine::ui_click::Scroll({r.x + r.width * 0.5f, r.y + r.height * 0.5f}, after ? -1.f : 1.f);
    return;
  }
  if (!cp->EnterButton || !cp->EnterButton->IsInteractable()) {
    Fail("no stage starts: the start button is off (the loadout is empty?)");
    return;
  }
  if (Tap(cp->EnterButton.get(), "the start button")) {
    enteredAt_ = Now();
    // A start time far in the future keeps OnMenu returning early on each frame, so start is not
    // pressed again while the battle scene loads.
    phaseSince_ = Now() + 1e6f;  // entered; wait for the battle scene
    stageToEnter_ = -1;
  }
}

void CampaignDriver::OnMenu() {
  const std::string scene = Scene();
  // Any way into the battle scene ends up here, whether the driver pressed start or the menu
  // entered by itself. What belongs to a single battle is reset at this point.
  if (scene == "GamePlay") {
    phase_ = Phase::Battle;
    phaseSince_ = Now();
    battleResult_.clear();
    revived_ = false;
    planned_ = false;
    battleShot_ = false;
    givingUp_ = false;
    shownAfter_ = -1.0;
    sub_ = 0;
    return;
  }
  MainManager* mm = MainManager::instance;
  if (scene != "Menu" || !mm || !mm->classPlanel) return;
  // The menu enters a stage by itself for a new player and after a retry.
  SceneLoadManager* loader = SceneLoadManager::instance;
  // Three cases in which the driver must keep its hands off: a new player, for whom ClearStage is
  // negative, a stage number saved in the loader, and a retry just chosen on the game-over panel.
  const bool menuEnters = ClearStage() < 0 || (loader && !loader->saveLoadNo.empty()) || retryNext_;
  if (menuEnters) {
    // Only set if no start time is running, so a retry keeps the moment its button was clicked.
    if (enteredAt_ < 0.f) enteredAt_ = Now();
    if (Now() - phaseSince_ > 30.f) Fail("the menu did not enter its stage");
    return;
  }
  MainUIManager* ui = MainUIManager::instance;
  if (Now() - phaseSince_ < 1.5f) return;
  if (ui && ui->LoadingShown()) {
    if (Now() - phaseSince_ > 45.f) Fail("the menu's loading screen stays up");
    return;
  }
  // A stage already chosen is seen through before anything else in the menu is considered.
  if (stageToEnter_ >= 0) {
    EnterStage(stageToEnter_);
    return;
  }
  if (logoutPending_) {
    // Out through the settings screen: the full wipe, then in again from the login screen.
    SettingPanel* settings = ShownPanel<SettingPanel>();
    auto* buttons = engine::FindObjectOfType<MenuButtons>();
    // Three clicks over several frames: open the settings, press log out, confirm. Each frame
    // looks at what is showing and does the next one.
    if (!settings) {
      if (buttons) Tap(buttons->settingButton.get(), "the settings button");
      return;
    }
    if (!Shown(settings->logOutConfirmPanel.get())) {
      Tap(settings->LogOut.get(), "the log-out button");
      return;
    }
    if (!Tap(settings->logOutConfirmButton.get(), "the log-out confirmation")) return;
    logoutPending_ = false;
    loggedOut_ = true;
    Emit("Menu", "logout", {}, false);
    sawLogin_ = false;  // the menu stays a few frames while the login screen loads
    phase_ = Phase::Login;
    // Zero makes OnLogin start its 90 seconds afresh when the login screen is up.
    phaseSince_ = 0.f;
    pressedNewAccount_ = false;
    loginAction_.clear();
    return;
  }
  if (tour && !toured_) {
    if (Tour()) return;
    toured_ = true;
  }
  if (MenuActions()) return;
  // What the player takes into the battle, for the step lines of a run without menu actions.
  if (Owned o = OwnedNow(); o.items > 0 || o.characters > 0) LastOwned() = o;
  const int lastStage = std::max(0, static_cast<int>(mm->stagesSave.size()) - 2);
  // A stage left over from a loss or from giving up comes first; otherwise it is the one
  // ClearStage points to. With 10 stages the highest possible is 8, so the tutorial is never
  // chosen.
  stageToEnter_ = nextStage_ >= 0 ? nextStage_ : std::clamp(ClearStage(), 0, lastStage);
  sub_ = 0;
  subSince_ = Now();
  Shot("menu-" + std::to_string(played_));
  EnterStage(stageToEnter_);
}

void CampaignDriver::GiveUp() {
  // Out through the pause screen's "give up", as a player who has had enough.
  GamePlayManager* gm = GamePlayManager::instance;
  auto* pause = engine::FindObjectOfType<GamePlaySettingPanel>();
  // OnBattle calls this on each frame, so it first opens the pause screen and presses "give up"
  // only once that is showing.
  if (!pause || !Shown(pause)) {
    if (keys) engine::ui_click::Tap(engine::KeyCode::Escape);
    else if (auto* bb = gm ? gm->gameObject()->GetComponent<BattleButtons>() : nullptr) Tap(bb->pauseButton.get(), "the pause button");
    return;
  }
  // The button was pressed; OnBattle now waits for the menu scene.
  if (givingUp_) return;
  Shot("pause-" + std::to_string(played_ + 1));
  if (Tap(pause->giveUpButton.get(), "the give-up button")) givingUp_ = true;
}

void CampaignDriver::OnBattle() {
  // Giving up from the pause screen brings no end panel, so the result is filled in here, and
  // nextStage_ sends the player back to the same stage.
  if (givingUp_ && Scene() == "Menu") {
    // Given up: straight back to the menu, without an end panel.
    battleResult_ = "give_up";
    battleSeconds_ = engine::Time::time - battleStartTime_;
    phase_ = Phase::WaitMenu;
    phaseSince_ = Now();
    nextStage_ = battleStage_;
    givingUp_ = false;
    return;
  }
  if (Scene() != "GamePlay") return;
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm) return;
  // Runs once when a battle begins. After a revive the stage is the same and the bot still exists,
  // so the loadout, the coins and the start time stay those of the battle's beginning.
  if (battleStage_ != gm->stageNO || !bot_) {
    battleStage_ = gm->stageNO;
    battleStartTime_ = engine::Time::time;
    retryNext_ = false;
    if (SaveManager* save = SaveManager::instance) {
      battleLoadout_ = save->saveData.skillItemList;
      battleCoins_ = save->saveData.coin;
    }
    engine::GameObject* bot = engine::GameObject::Create("CampaignBot");
    bot_ = bot;
    // A battle to lose: the player stands and watches.
    if (loseBattle != played_ + 1 || battleStage_ == stageCount_ - 1) bot->AddComponent<BattleAutoplay>();
    bot->AddComponent<TeachAutoplay>();
  }
  // The battle is on screen once it is set and no loading screen covers it.
  MainUIManager* ui = MainUIManager::instance;
  // Seconds from pressing start until the battle is visible. The battle clock restarts here, which
  // keeps loading out of game_seconds, and enteredAt_ goes back to -1 to show that no entry is
  // being timed.
  if (shownAfter_ < 0 && gm->ready && !(ui && ui->LoadingShown()) && enteredAt_ >= 0.f) {
    shownAfter_ = Now() - enteredAt_;
    enteredAt_ = -1.f;
    battleStartTime_ = engine::Time::time;
  }
  if (!battleShot_ && shownAfter_ >= 0 && engine::Time::time - battleStartTime_ > 2.f) {
    battleShot_ = true;
    Shot(battleStage_ == stageCount_ - 1 ? std::string("tutorial") : "battle-" + std::to_string(played_ + 1));
  }
  const bool tutorial = battleStage_ == stageCount_ - 1;
  if (!tutorial && giveUpBattle == played_ + 1 && gm->ready && !gm->ended && engine::Time::time - battleStartTime_ > 3.f)
    GiveUp();
  // Measured in game time, so a run that goes faster than real time is held to the same limit.
  if (engine::Time::time - battleStartTime_ > 7200.f) Fail("a battle ran for two hours of game time");
}

void CampaignDriver::OnEndPanel() {
  const int stages = stageCount_;
  const int lastStage = std::max(0, stages - 2);
  const bool tutorial = battleStage_ == stages - 1;
  if (engine::Time::unscaledTime - phaseSince_ < 0.5f) return;  // the panel is read first
  if (GameClearPanel* clear = ShownPanel<GameClearPanel>()) {
    // 100 and 101 mark that the clear or game-over panel has been pictured, so repeated frames do
    // not take the picture again.
    if (sub_ != 100) {
      sub_ = 100;
      Shot(tutorial ? std::string("tutorial-clear") : "clear-" + std::to_string(played_ + 1));
    }
    if (Tap(clear->GameClearButton.get(), "the clear panel's button")) {
      // Called for its effect on losses_, which a win resets; the plan it returns is not needed.
      // With nextStage_ at -1 the menu picks the stage from ClearStage.
      Next(battleStage_, true, losses_, ClearStage(), lastStage);
      nextStage_ = -1;
      phase_ = Phase::WaitMenu;
      phaseSince_ = Now();
    }
    return;
  }
  if (GameOverPanel* over = ShownPanel<GameOverPanel>()) {
    if (sub_ != 101) {
      sub_ = 101;
      Shot(tutorial ? std::string("tutorial-over") : "over-" + std::to_string(played_ + 1));
    }
    // The revive advert first, once a battle (not after giving up): watched to its end, the
    // battle goes on.
    const bool gaveUp = (giveUpBattle == played_ + 1 || loseBattle == played_ + 1) && !tutorial;
    if (!revived_ && !gaveUp && Shown(over->ReliveButton.get()) && over->ReliveButton->IsInteractable()) {
      if (Tap(over->ReliveButton.get(), "the revive button")) {
        revived_ = true;
        // Back in the Battle phase, the next end is accepted by the onBattleEnd hook again, and
        // revived_ keeps a second revive from being tried.
        phase_ = Phase::Battle;
        sub_ = 0;
      }
      return;
    }
    Plan p = Next(battleStage_, false, losses_, ClearStage(), lastStage);
    // Retry is pressed on the first two losses in a row, and the way back to the menu otherwise.
    engine::Button* b = p.retry && !tutorial && !gaveUp ? over->Battle_retry.get() : over->BackButton.get();
    if (Tap(b, "the game-over panel's button")) {
      retryNext_ = p.retry && !tutorial && !gaveUp;
      // On a retry the menu enters the stage itself, so none is set. After giving up the same
      // stage follows, and after a third loss the one below it.
      nextStage_ = retryNext_ ? -1 : gaveUp ? battleStage_ : p.stage;
      if (retryNext_) enteredAt_ = Now();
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
  // The cost is indexed by the current level, so level 2 reads LevelUpCost[2]. Outside levels 1 to
  // 4 the result is 0.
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
    // A copy, because the level is written into it below and the panel's own item must keep its
    // value.
    recItems.push_back(*d.iteam);
    recItems.back().level = static_cast<float>(d.level);
  }
  std::vector<const ReadCsv::SO_Iteam*> rec, cur;
  // Pointers are taken only once recItems is complete, since growing the vector could move its
  // elements and leave them dangling.
  for (const auto& it : recItems) rec.push_back(&it);
  for (const auto& it : mm->skillIteams)
    if (it) cur.push_back(it.get());
  const int lastStage = std::max(0, static_cast<int>(mm->stagesSave.size()) - 2);
  // The same choice OnMenu makes, so the two loadouts are compared for the stage that will be
  // played next.
  const int stage = nextStage_ >= 0 ? nextStage_ : std::clamp(ClearStage(), 0, lastStage);
  return policy_.EquipRecommended(stage, save->saveData.skillItemList, cur, recNames, rec);
}

// Sets up a campaign and returns its driver, or null with `code` set: 2 for a missing or empty
// password, 1 if the login scene cannot be loaded. `o.campaign` must hold a value, since it is
// dereferenced.
CampaignDriver* StartCampaign(const Options& o, int& code) {
  code = 0;
  // Without --login the password is an empty string and the check below passes; the environment is
  // read only when it is needed.
  const char* password = o.login.empty() ? "" : std::getenv("SANDRIFT_LOGIN_PASSWORD");
  if (!password || (!o.login.empty() && !*password)) {
    std::fprintf(stderr, "sandrift: --login needs the password in SANDRIFT_LOGIN_PASSWORD\n");
    code = 2;
    return nullptr;
  }
  engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
  engine::ui_click::Reset();
  if (!engine::SceneManager::LoadScene("Login")) {
    std::fprintf(stderr, "sandrift: cannot load scene Login (details in the log)\n");
    code = 1;
    return nullptr;
  }
  ScheduleKeyScript(o.press);
  engine::GameObject* host = engine::GameObject::Create("Campaign");
  // The driver has to outlive the changes between login, menu and battle scenes.
  engine::DontDestroyOnLoad(host);
  auto* driver = host->AddComponent<CampaignDriver>();
  // The options are copied in after the component has been added. The seed, for one, is read only
  // when a battle scene loads, by which time it is set. A count below 1 is raised to 1.
  driver->battles = std::max(1, *o.campaign);
  driver->seed = o.seed;
  driver->purchase = o.purchase;
  driver->signIn = o.signIn;
  driver->logout = o.logout;
  driver->defaultLoadout = o.defaultLoadout;
  driver->accountFile = o.accountFile;
  driver->keys = o.keys;
  driver->tour = o.tour;
  driver->giveUpBattle = o.giveUp;
  driver->loseBattle = o.lose;
  BattleAutoplay::useKeys = o.keys;
  TeachAutoplay::useKeys = o.keys;
  if (!o.login.empty()) {
    driver->loginId = o.login;
    driver->loginPassword = password;
  }
  return driver;
}

int FinishCampaign(CampaignDriver* driver) {
  // 4 means the run was stopped before the driver finished, as on a quit request. The code is read
  // before ShutDown, so the driver is not touched afterwards.
  const int code = driver->finished() ? driver->exitCode() : 4;
  ShutDown();
  return code;
}

namespace {

// Whether the game waits for a service's answer that is on its way: a worker thread's exchange,
// or the socket channel's handshake or queries with no reply line read yet.
bool ServiceAnswerDue() {
  if (QuorvelConnection::InFlight::Count() > 0) return true;
  const QuorvelConnection::TcpNetwork* tcp = QuorvelConnection::TcpNetwork::existing();
  return tcp && tcp->socketReady && (tcp->keyLoading || !tcp->queryDict.empty()) && tcp->resBuffer.Empty();
}

}  // namespace

int RunCampaign(const Options& o) {
  InstallHeadlessServices();
  int code = 0;
  CampaignDriver* driver = StartCampaign(o, code);
  if (!driver) return code;
  // Two hours of engine time per battle and one share more: 5 battles may take 43200 seconds.
  const double cap = 7200.0 * (driver->battles + 1);
  // Frames go on simulated time as fast as they run: the screens' own waits need not be watched
  // in real time. A service's answer on its way holds the next frame back until it is in, for up
  // to a grace of wall time, so that a reply from a service that answers lands on the same frame
  // whatever the machine's load; after that, frames take their slice of the wall clock at four
  // times real time, so that a slow or silent service meets the client's time-outs as before.
  const auto grace = std::chrono::milliseconds(1000);
  const auto pacedFrame = std::chrono::microseconds(16667 / 4);
  // The largest time point stands for "no answer is due".
  auto dueSince = std::chrono::steady_clock::time_point::max();
  long long begun = -1;
  while (!driver->finished()) {
    engine::Engine::Step();
    if (!ServiceAnswerDue()) {
      dueSince = std::chrono::steady_clock::time_point::max();
    } else {
      const auto now = std::chrono::steady_clock::now();
      // A newly begun exchange restarts the grace, so several requests in a row each get their
      // full second.
      if (dueSince == std::chrono::steady_clock::time_point::max() || begun != QuorvelConnection::InFlight::Begun()) {
        dueSince = now;
        begun = QuorvelConnection::InFlight::Begun();
      }
      // While the grace lasts, its end is the later of the two and the frame waits for the answer.
      // At 1.2 seconds after dueSince it has passed, and each frame then waits about 4.2 ms.
      const auto until = std::max(dueSince + grace, now + pacedFrame);
      // Looks every 100 microseconds, so the next frame starts almost as soon as the answer is in.
      while (ServiceAnswerDue() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (engine::Application::quitRequested()) break;
    if (StopSignalled()) {
      // Fail marks the driver finished, so a signal ends with exit code 3 and an error line,
      // unlike the quit request above.
      driver->Fail("stopped by a signal");
      break;
    }
    if (engine::Time::unscaledTime > cap) {
      driver->Fail("the campaign ran out of time");
      break;
    }
  }
  return FinishCampaign(driver);
}

}  // namespace app
