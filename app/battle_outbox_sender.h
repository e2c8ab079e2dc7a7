#pragma once
// Sends the battle results kept in the outbox (persistence/battle_outbox.h) whenever the
// logged-in player is in the menu and the service may answer: at once after each login, then
// every little while. Tells the player what was credited, or refused.
#include <set>
#include <string>

#include "engine/component.h"

namespace app {

class BattleOutboxSender : public engine::Behaviour {
 public:
  static inline BattleOutboxSender* instance = nullptr;
  // Keys being sent right now (by the end panels or here): never two sends of one at a time.
  static inline std::set<std::string> sending;
  // Seconds between tries while the service does not answer.
  static inline float retrySeconds = 20.f;

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

 private:
  void SendNext(const std::string& account);
  void Tell();
  std::string token_;      // the access token the last round was for
  float nextTry_ = 0.f;    // unscaled time
  bool busy_ = false;
  int creditedCoins_ = 0;  // of this round, told when the round ends
  int credited_ = 0;
  std::string refused_;
};

}  // namespace app
