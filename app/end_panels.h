#pragma once
// The battle's two end panels: the clear panel pays the stage's coins and records the progress;
// the game-over panel pays a share by the waves survived and offers revive, retry and menu.
// Both report the new coin total to the account service and keep only what it accepted.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

namespace app {

// One battle's coins (and progress) sent to the account service. The result is kept in the
// battle outbox before it goes out and leaves it once the service answered for it, so a result
// the service could not be asked about is sent again later (BattleOutboxSender), and credited
// once. Settles once: with the service's balance, or with the reason it failed.
struct CoinReport {
  bool settled = false;
  bool ok = false;
  bool pending = false;  // no answer: the result waits in the outbox for the service
  int coin = 0;       // the service's balance when ok
  int before = 0;     // the local balance before the reward was added
  std::string error;  // why it failed

  // Adds `reward` to the save, sends it with `stage` (the progress to record, below -1: none)
  // and calls `done` once on the main thread. The reply is handled even after the panel's
  // scene is gone.
  static std::shared_ptr<CoinReport> Send(int reward, std::function<void(CoinReport&)> done, int stage = -2);
  // The service's balance from the last accepted report (-1 before any).
  static inline int lastServiceCoin = -1;
  // Seconds of wall time after which a request counts as unanswered.
  static inline float timeoutSeconds = 30.f;

  void Settle(bool success, int serviceCoin, const std::string& why);
  // Settles as unanswered once the time is up; the panels call it every frame.
  void CheckTimeout();

  float started = 0.f;  // unscaled time of the send
  std::function<void(CoinReport&)> done;
  std::string battle;  // the outbox key
};

// Errors of a battle result that mean "ask again later" rather than "refused".
bool BattleRewardRetryable(const std::string& error);

// Puts the two panels on the battle scene's GameOver and GameClear objects (the battle's own
// references), wired to their parts by name. Nothing when the scene has no battle or they are there.
void AttachEndPanels();

class GameClearPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> firstClear;
  engine::Ref<engine::Text> clearText;
  engine::Ref<engine::Text> firstClearText;
  engine::Ref<engine::Button> GameClearButton;
  engine::Ref<engine::Image> stars[3];  // tinted gold up to the stars earned

  // Seconds of unscaled time the coins take to count up from 0.
  static inline float countUpSeconds = 1.f;

  struct Reward {
    bool first = false;
    int coins = 0;
  };
  // The coins of a clear of stage index `stageNO` with the save's `clearStage`.
  static Reward ClearReward(int stageNO, int clearStage, int bounsCoin, int firstCoin);
  // The progress to record from the add-coins reply; nothing when the stage was cleared before.
  static std::optional<int> StageToSave(int stageNO, int clearStage);
  // The coin report of a clear has settled: the progress is recorded, paid or not.
  static void CoinsSettled(int stageNO, const CoinReport& report);
  // The number shown `elapsed` seconds into the count-up to `amount`: 0 at the start, rising
  // fast then slowing, and exactly `amount` from `duration` on.
  static int CountedUp(int amount, float elapsed, float duration);
  // Stars for the HP left at the end: 1 while alive, 2 from half the maximum, 3 from 90 %.
  static int Stars(float hp, float hpMax);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void ShowCount(float elapsed);
  std::shared_ptr<CoinReport> report_;
  float shownAt_ = 0.f;
  int bonusCoins_ = 0;
  int firstCoins_ = 0;
  bool counting_ = false;
  bool leaving_ = false;
  bool wired_ = false;
};

class GameOverPanel : public engine::Behaviour {
 public:
  float tmpGetCoin = 0.f;
  engine::Ref<engine::Text> rewardText;
  engine::Ref<engine::Button> ReliveButton;
  engine::Ref<engine::Button> Battle_retry;
  engine::Ref<engine::Button> BackButton;  // back to the menu (LoadMenu)

  // Shows the rewarded advert `placement` and reports whether it paid its reward. The platform
  // sets it; unset, the revive is granted at once.
  static inline std::function<void(const std::string& placement, std::function<void(bool rewarded)> done)>
      showReviveAdvert;
  // Counts an interstitial opportunity (the platform's adverts); unset, nothing.
  static inline std::function<void()> interstitialToWatchAd;

  // (wave - 1) / (wave rows * 2) * bonus, in floating point in that order.
  static float Consolation(int wave, int waveRows, int bounsCoin);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  void Relive();
  void Retry();
  void LoadMenu();

 private:
  void Leave(bool retry);
  void Revive();
  std::shared_ptr<CoinReport> report_;
  bool revived_ = false;  // once per battle
  bool leaving_ = false;
  bool retry_ = false;
  bool wired_ = false;
};

REGISTER_COMPONENT(GameClearPanel, "GameClearPanel", firstClear, clearText, firstClearText, GameClearButton)
REGISTER_COMPONENT(GameOverPanel, "GameOverPanel", tmpGetCoin, rewardText, ReliveButton, Battle_retry, BackButton)

}  // namespace app
