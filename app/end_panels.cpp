/*
 * Settles a battle's coins and progress and takes the player on to the menu. AttachEndPanels puts
 * the panels on the scene's objects; the clear panel sends its CoinReport as soon as it is shown,
 * the game-over panel only when the player leaves by retry or menu. The report changes the local
 * save at once and is settled by the service's reply or by CheckTimeout, which the panels call
 * from Update. Neither panel loads the menu while its report is unsettled. Both hold
 * engine::Time::timeScale at 0 while enabled and put it back to 1 in OnDisable, so their waits run
 * on unscaled time.
 */
#include "app/end_panels.h"
#include "app/battle_outbox_sender.h"

#include "battle/battle_analytics.h"
#include "platform/record_point.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "battle/stetas.h"
#include "engine/debug.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "persistence/battle_outbox.h"
#include "persistence/save_manager.h"
#include "security/crypto.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace app {

namespace detail_end_panels {

using QuorvelLogin::GameServer;

void Notice(const std::string& key) {
  if (MainUIManager::instance) MainUIManager::instance->Notic(LanguageManager::Text(key));
}

void SetText(const engine::Ref<engine::Text>& t, int value) {
  if (t) t->text = std::to_string(value);
}

// Both cases load the scene "Menu"; only a retry passes stageNO along, so its value is irrelevant
// when `retry` is false.
void Menu(bool retry, int stageNO) {
  if (!SceneLoadManager::instance) return;
  if (retry) SceneLoadManager::instance->Load(false, "Menu", stageNO);
  else SceneLoadManager::instance->Load(false, "Menu");
}

}  // namespace detail_end_panels

// ---------------------------------------------------------------- CoinReport

bool BattleRewardRetryable(const std::string& error) {
  // No reply, or the service's pacing of stage coins: the same result is welcome later.
  return error.empty() || error == "No reply" || error == "Stage coins come faster than play" ||
         error == "Server busy, please try again";
}

// The reward is put into the save before the service has answered, and Settle later replaces it.
// With 500 coins and a reward of 80 the save reads 580 while the request is out, then becomes the
// service's balance, or 500 again on a failure. The early exits settle before returning, so `done`
// may run before the caller has the returned pointer.
std::shared_ptr<CoinReport> CoinReport::Send(int reward, std::function<void(CoinReport&)> done, int stage) {
  using detail_end_panels::GameServer;
  auto r = std::make_shared<CoinReport>();
  r->done = std::move(done);
  r->started = engine::Time::unscaledTime;
  SaveManager* save = SaveManager::instance;
  if (!save) {
    r->Settle(false, 0, "no save");
    return r;
  }
  r->before = save->saveData.coin;
  save->SaveCoin(r->before + reward);
  // Without a login there is no account to keep the result under, so nothing enters the outbox and
  // the settle takes the reward back out of the save.
  if (GameServer::AccessToken().empty() || GameServer::GameID().empty()) {
    r->Settle(false, 0, "not logged in");
    return r;
  }
  GameServer& gs = GameServer::instance();
  const std::string account = QuorvelLogin::UndottedPid(gs.playerInfo().pid);
  BattleResult kept;
  if (BattleOutbox::instance().Add(account, reward, stage, &kept)) {
    r->battle = kept.id;
  } else {
    // Not on disk: sent all the same, under a key of its own, but lost if no answer comes.
    r->battle = GameSecurity::HexLower(GameSecurity::RandomBytes(16));
    engine::Debug::LogError("battle result not kept on disk; it is sent once without a copy");
  }
  // The key is entered before the request goes out, so the reply finds it there to erase however
  // soon it comes.
  BattleOutboxSender::sending.insert(r->battle);
  // The reply holds the report alive: a reply after the panel's scene is gone still counts.
  gs.BattleReward_Server(r->battle, reward, stage, [r](const std::string& err, const QuorvelLogin::Json& reply) {
    namespace rr = QuorvelLogin::reply;
    BattleOutboxSender::sending.erase(r->battle);
    // A success or a final refusal ends the result's stay in the outbox. The extra err.empty() is
    // needed because BattleRewardRetryable also returns true for an empty error, which here means
    // success.
    if (!BattleRewardRetryable(err) || err.empty()) BattleOutbox::instance().Remove(r->battle);
    if (!err.empty()) {
      // `pending` has to be set before Settle, since both the log line and the `done` callback
      // read it there.
      r->pending = BattleRewardRetryable(err);
      return r->Settle(false, 0, err);
    }
    r->Settle(true, rr::Int(reply, "coin"), "");
  });
  return r;
}

// The first call fixes the outcome and runs the callback. A later call can only bring in a
// balance: after a time-out has restored `before`, a late success still writes the service's
// coins, but `ok` and `error` stay as they were and `done` is not run again.
void CoinReport::Settle(bool success, int serviceCoin, const std::string& why) {
  SaveManager* save = SaveManager::instance;
  if (settled) {
    // A reply after the time-out: the service's balance is still the one to keep.
    if (success && save && save->saveData.coin != serviceCoin) save->SaveCoin(serviceCoin);
    if (success) lastServiceCoin = serviceCoin;
    return;
  }
  settled = true;
  ok = success;
  coin = serviceCoin;
  if (success) lastServiceCoin = serviceCoin;
  error = why;
  if (save) {
    // Only what the service accepted stays: its balance, or the one from before the reward.
    save->SaveCoin(success ? serviceCoin : before);
  }
  if (!success) engine::Debug::Log(std::string(pending ? "battle coins pending: " : "add coins failed: ") + why);
  // The callback is moved to a local and the member emptied first, so the report no longer holds
  // the callback or its captures once it has run.
  auto callback = std::move(done);
  done = nullptr;
  if (callback) callback(*this);
}

// Does nothing once settled, so calling it every frame is fine. The battle key is what marks the
// result as pending rather than refused, and the panels choose their notice by that.
void CoinReport::CheckTimeout() {
  if (settled || engine::Time::unscaledTime - started <= timeoutSeconds) return;
  pending = !battle.empty();
  Settle(false, 0, "no reply in time");
}

// ---------------------------------------------------------------- GameClearPanel

GameClearPanel::Reward GameClearPanel::ClearReward(int stageNO, int clearStage, int bounsCoin, int firstCoin) {
  // clearStage acts as the index of the first stage not yet cleared. With clearStage 3, stage 2
  // pays the bonus alone, while stage 3 pays the bonus plus the first-clear coins.
  if (stageNO < clearStage) return {false, bounsCoin};
  return {true, bounsCoin + firstCoin};
}

// The saved value is one past the cleared stage: clearing stage 3 at clearStage 3 gives 4, and
// replaying stage 2 gives nothing, so progress never moves back. A negative clearStage gives 0
// whatever the stage.
std::optional<int> GameClearPanel::StageToSave(int stageNO, int clearStage) {
  if (clearStage < 0) return 0;
  if (stageNO >= clearStage) return stageNO + 1;
  return std::nullopt;
}

// A cubic ease-out: halfway through, 1 - 0.5^3 = 0.875, so an amount of 100 shows 87. A duration
// of zero or less shows the full amount at once and keeps the division below from being reached.
int GameClearPanel::CountedUp(int amount, float elapsed, float duration) {
  if (duration <= 0.f || elapsed >= duration) return amount;
  if (elapsed <= 0.f) return 0;
  const double t = static_cast<double>(elapsed) / duration;
  const double eased = 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
  // Truncated, so the exact amount shows only once the time is up.
  return std::min(amount, static_cast<int>(std::trunc(amount * eased)));
}

// The negated comparisons also catch NaN, which fails every ordering test: such an hp gives 0
// stars. Living with no usable maximum gives 1. For example, 45 of 90 HP is a share of 0.5 and
// earns 2 stars, 40 of 90 earns 1.
int GameClearPanel::Stars(float hp, float hpMax) {
  if (!(hp > 0.f)) return 0;
  if (!(hpMax > 0.f)) return 1;
  const float share = hp / hpMax;
  if (share >= 0.9f) return 3;
  if (share >= 0.5f) return 2;
  return 1;
}

// counting_ drops only in the call where elapsed has reached countUpSeconds, and that same call
// has just written the exact amounts, so the last number shown is the true one.
void GameClearPanel::ShowCount(float elapsed) {
  detail_end_panels::SetText(clearText, CountedUp(bonusCoins_, elapsed, countUpSeconds));
  if (firstClear && firstClear->activeSelf()) detail_end_panels::SetText(firstClearText, CountedUp(firstCoins_, elapsed, countUpSeconds));
  counting_ = elapsed < countUpSeconds;
}

void GameClearPanel::OnEnable() {
  // Wired when first shown: the fields may be set after the component was added.
  if (!wired_ && GameClearButton) {
    wired_ = true;
    // The click only marks the wish to leave. Update loads the menu once the report has settled,
    // and leaving_ swallows further clicks until then.
    GameClearButton->onClick.AddListener([this] {
      if (leaving_) return;
      leaving_ = true;
      if (GameClearButton) GameClearButton->interactable = false;
      ReportBattleEndEvent("Game_5_4_Success");
      RecordPointManager::LogEvent("Game_8_GameOverBackCheck");
      battle_util::PlaySE("Home_page_button_Default");
    });
  }
  engine::Time::timeScale = 0.f;
  GamePlayManager* gm = GamePlayManager::instance;
  SaveManager* save = SaveManager::instance;
  if (gm && gm->waveManager) gm->waveManager->HideBanners();
  // Without a battle or a save no report is sent; report_ stays empty and Update then lets the
  // player leave straight away.
  if (!gm || !save) return;
  const int stageNO = gm->stageNO;
  const Reward r = ClearReward(stageNO, save->saveData.ClearStage, gm->stageData.BounsCoin, gm->stageData.FirstCoin);
  if (firstClear) firstClear->SetActive(r.first);
  bonusCoins_ = gm->stageData.BounsCoin;
  firstCoins_ = r.first ? gm->stageData.FirstCoin : 0;
  // Unscaled: the battle is paused while the panel is up.
  shownAt_ = engine::Time::unscaledTime;
  // Has to follow the SetActive above, because ShowCount writes the first-clear number only while
  // that row is active.
  ShowCount(0.f);
  const int earned = gm->player && gm->player->stetas ? Stars(gm->player->stetas->Hp, gm->player->stetas->HpMax) : 1;
  for (int i = 0; i < 3; ++i)
    if (stars[i]) stars[i]->color = i < earned ? engine::Color{1.f, 0.83f, 0.3f, 1.f} : engine::Color{1.f, 1.f, 1.f, 0.25f};
  leaving_ = false;
  if (GameClearButton) GameClearButton->interactable = true;
  // The progress is recorded from the reply alone, whether or not the panel is still there.
  const int progress = StageToSave(stageNO, save->saveData.ClearStage).value_or(-2);
  // The callback captures the stage number by value and not the panel, so it can run after the
  // panel is destroyed. The -2 is the value for "no progress to record".
  report_ = CoinReport::Send(r.coins, [stageNO](CoinReport& rep) { CoinsSettled(stageNO, rep); }, progress);
}

// The stage to save is worked out again from the save as it is now, not as it was at the send, so
// progress made in between is not lowered.
void GameClearPanel::CoinsSettled(int stageNO, const CoinReport& rep) {
  if (!rep.ok) detail_end_panels::Notice(rep.pending ? "EndPanel_coin_pending" : "EndPanel_coin_failed");
  // Kept on the device for the service: the clear is recorded with its coins when it answers.
  if (rep.pending) return;
  // Progress and coins are separate: a clear stays a clear when its coins are refused.
  SaveManager* s = SaveManager::instance;
  if (!s) return;
  if (auto stage = StageToSave(stageNO, s->saveData.ClearStage)) s->SaveStage(*stage);
}

void GameClearPanel::OnDisable() { engine::Time::timeScale = 1.f; }

void GameClearPanel::Update() {
  if (counting_) ShowCount(engine::Time::unscaledTime - shownAt_);
  if (report_) report_->CheckTimeout();
  // The menu is entered once the reply is in, so it shows the recorded progress.
  if (leaving_ && (!report_ || report_->settled)) {
    // Cleared together with the report so that the menu is loaded once and not again on the next
    // frame.
    leaving_ = false;
    report_.reset();
    detail_end_panels::Menu(false, 0);
  }
}

// ---------------------------------------------------------------- GameOverPanel

float GameOverPanel::Consolation(int wave, int waveRows, int bounsCoin) {
  // Half the bonus is spread over the wave rows: wave 6 of 10 rows with a bonus of 100 gives 5 /
  // 20 * 100 = 25, and falling in wave 1 gives 0. The casts to double keep the division from being
  // done in integers, where it would drop to 0.
  if (waveRows <= 0) return 0.f;
  return static_cast<float>(static_cast<double>(wave - 1) / static_cast<double>(waveRows * 2) * bounsCoin);
}

// Can run several times in one battle, as after an advert that paid nothing or a second defeat.
// wired_ keeps the listeners from being added twice, and the reward is worked out afresh from the
// wave reached.
void GameOverPanel::OnEnable() {
  if (!wired_) {
    wired_ = true;
    if (ReliveButton) ReliveButton->onClick.AddListener([this] { Relive(); });
    if (Battle_retry) Battle_retry->onClick.AddListener([this] { Retry(); });
    if (BackButton) BackButton->onClick.AddListener([this] { LoadMenu(); });
  }
  GamePlayManager* gm = GamePlayManager::instance;
  if (gm && gm->waveManager) gm->waveManager->HideBanners();
  if (gm) tmpGetCoin = Consolation(gm->Wave, static_cast<int>(gm->stageData.waveDate.size()), gm->stageData.BounsCoin);
  detail_end_panels::SetText(rewardText, static_cast<int>(std::trunc(tmpGetCoin)));
  engine::Time::timeScale = 0.f;
  if (ReliveButton) ReliveButton->gameObject()->SetActive(!revived_);
  for (auto* b : {Battle_retry.get(), BackButton.get(), ReliveButton.get()})
    if (b) b->interactable = !leaving_;
}

void GameOverPanel::OnDisable() { engine::Time::timeScale = 1.f; }

void GameOverPanel::Relive() {
  if (revived_ || leaving_) return;
  // Set before the advert's result is known, so a panel that comes back after an unrewarded advert
  // no longer offers the revive button.
  revived_ = true;
  battle_util::PlaySE("Home_page_button_Default");
  if (ReliveButton) ReliveButton->gameObject()->SetActive(false);
  gameObject()->SetActive(false);
  if (!showReviveAdvert) {
    Revive();
    return;
  }
  // The advert may end after the scene is gone, so the callback holds a Ref and checks it instead
  // of capturing `this`.
  engine::Ref<GameOverPanel> self = this;
  showReviveAdvert("Way_resurrection", [self](bool rewarded) {
    GameOverPanel* p = self.get();
    if (!p) return;
    if (rewarded) p->Revive();
    else p->gameObject()->SetActive(true);  // no advert, no revive: the player chooses again
  });
}

void GameOverPanel::Revive() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (gm && gm->player) gm->player->Revive();
}

void GameOverPanel::Retry() { Leave(true); }
void GameOverPanel::LoadMenu() { Leave(false); }

// Both ways out share this path. leaving_ lets the first press alone send the reward, and the
// coins are truncated just as in the number shown: 12.5 pays 12. No stage is passed, so a defeat
// records no progress.
void GameOverPanel::Leave(bool retry) {
  if (leaving_) return;
  leaving_ = true;
  retry_ = retry;
  for (auto* b : {Battle_retry.get(), BackButton.get(), ReliveButton.get()})
    if (b) b->interactable = false;
  if (MainUIManager::instance) MainUIManager::instance->Open_nemu();
  report_ = CoinReport::Send(static_cast<int>(std::trunc(tmpGetCoin)), [](CoinReport& rep) {
    if (!rep.ok) detail_end_panels::Notice(rep.pending ? "EndPanel_coin_pending" : "EndPanel_coin_failed");
  });
}

// Idle until Leave has created the report. Resetting the report before the menu load makes the
// rest run once, and the game-over events are logged only on the way to the menu, not on a retry.
void GameOverPanel::Update() {
  if (!report_) return;
  report_->CheckTimeout();
  if (!report_->settled) return;
  report_.reset();
  if (!retry_) {
    ReportBattleEndEvent("Game_5_1_GameOver");
    ReportBattleEndEvent("Game_5_3_Faild");
    RecordPointManager::LogEvent("Game_8_GameOverBackCheck");
  }
  battle_util::PlaySE("Home_page_button_Default");
  if (interstitialToWatchAd) interstitialToWatchAd();
  GamePlayManager* gm = GamePlayManager::instance;
  detail_end_panels::Menu(retry_, gm ? gm->stageNO : 0);
}

// ---------------------------------------------------------------- placing them

namespace detail_end_panels {

// A missing object or component is logged and gives an empty Ref, which the panels test for before
// use, so an incomplete scene loses that part alone.
template <class T>
engine::Ref<T> Part(engine::GameObject* panel, const char* path) {
  engine::Transform* t = panel->transform()->Find(path);
  T* c = t ? t->gameObject()->GetComponent<T>() : nullptr;
  if (!c) engine::Debug::LogWarning("end panel " + panel->name + " has no " + path);
  return engine::Ref<T>(c);
}

}  // namespace detail_end_panels

// The GetComponent checks make a repeated call harmless: a panel that is already in place keeps
// its state and wiring.
void AttachEndPanels() {
  using detail_end_panels::Part;
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm) return;
  if (engine::GameObject* over = gm->GameOver.get(); over && !over->GetComponent<GameOverPanel>()) {
    auto* p = over->AddComponent<GameOverPanel>();
    p->rewardText = Part<engine::Text>(over, "Reward/Value");
    p->ReliveButton = Part<engine::Button>(over, "Relive");
    p->Battle_retry = Part<engine::Button>(over, "Retry");
    p->BackButton = Part<engine::Button>(over, "BackToStart");
  }
  if (engine::GameObject* clear = gm->GameClear.get(); clear && !clear->GetComponent<GameClearPanel>()) {
    auto* p = clear->AddComponent<GameClearPanel>();
    if (engine::Transform* first = clear->transform()->Find("FirstClear")) p->firstClear = first->gameObject();
    p->clearText = Part<engine::Text>(clear, "ClearBonus/Value");
    p->firstClearText = Part<engine::Text>(clear, "FirstClear/Value");
    p->GameClearButton = Part<engine::Button>(clear, "BackToStart");
    for (int i = 0; i < 3; ++i) p->stars[i] = Part<engine::Image>(clear, ("Stars/Star" + std::to_string(i + 1)).c_str());
  }
}

}  // namespace app
