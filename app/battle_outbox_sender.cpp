/*
 * Sends the battle results stored for the logged-in account to the service, one at a time, while
 * the menu is open. Update decides when to try, SendNext picks the first result whose id is not in
 * the shared `sending` set, and the reply callback either leaves it stored for a later try or
 * removes it and brings the save up to date. When nothing is left to send, Tell sums up the round
 * in one notice and the next look waits retrySeconds.
 */
#include "app/battle_outbox_sender.h"

#include "progression/class_planel.h"
#include "progression/main_manager.h"

#include "app/end_panels.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/time.h"
#include "persistence/battle_outbox.h"
#include "persistence/save_manager.h"
#include "progression/class_planel.h"
#include "progression/main_manager.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "ui/language.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"

namespace app {

void BattleOutboxSender::Awake() {
  // A second sender stays idle: it never becomes `instance`, and Update returns at once for it.
  if (instance && instance != this) return;
  instance = this;
}

void BattleOutboxSender::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void BattleOutboxSender::Update() {
  if (instance != this || busy_) return;
  using QuorvelLogin::GameServer;
  const std::string token = GameServer::AccessToken();
  if (token.empty() || GameServer::GameID().empty()) return;
  // Only in the menu: a battle is not interrupted, and the login screen's notices mean failures.
  if (engine::SceneManager::GetActiveSceneName() != "Menu") return;
  const float now = engine::Time::unscaledTime;
  if (token != token_) {
    token_ = token;  // a new login: try at once
    nextTry_ = now;
  }
  if (now < nextTry_) return;
  const std::string account = QuorvelLogin::UndottedPid(GameServer::instance().playerInfo().pid);
  if (account.empty()) return;
  SendNext(account);
}

void BattleOutboxSender::SendNext(const std::string& account) {
  // Read afresh for each send, because a reply may have removed entries since the last one.
  std::vector<BattleResult> waiting = BattleOutbox::instance().For(account);
  const BattleResult* next = nullptr;
  for (const auto& r : waiting)
    if (!sending.count(r.id)) {
      next = &r;
      break;
    }
  // Reached when the account has no results left or each one is already on its way; either way the
  // round is over.
  if (!next) {
    Tell();
    nextTry_ = engine::Time::unscaledTime + retrySeconds;
    return;
  }
  // A copy, since `next` points into the local vector, which is gone by the time the reply
  // arrives.
  const BattleResult result = *next;
  busy_ = true;
  sending.insert(result.id);
  // The component may be destroyed before the reply; the callback then still settles the outbox
  // and the save, and skips only this object's own fields.
  engine::Ref<BattleOutboxSender> self(this);
  QuorvelLogin::GameServer::instance().BattleReward_Server(
      result.id, result.coin, result.stage, [self, result](const std::string& err, const QuorvelLogin::Json& reply) {
        namespace rr = QuorvelLogin::reply;
        sending.erase(result.id);
        BattleOutboxSender* me = self.get();
        if (me) me->busy_ = false;
        if (!err.empty() && BattleRewardRetryable(err)) {
          engine::Debug::Log("battle result " + result.id + " still pending: " + err);
          if (me) {
            me->Tell();
            me->nextTry_ = engine::Time::unscaledTime + retrySeconds;
          }
          return;
        }
        // Credited and refused results both leave the outbox. nextTry_ is not moved here, so the
        // following result can go out on the next frame.
        BattleOutbox::instance().Remove(result.id);
        if (!err.empty()) {
          engine::Debug::LogWarning("battle result " + result.id + " refused by the service: " + err);
          if (me) me->refused_ = err;
          return;
        }
        engine::Debug::Log("battle result " + result.id + " credited: " + std::to_string(result.coin) + " coins");
        if (SaveManager* s = SaveManager::instance) {
          s->SaveCoin(rr::Int(reply, "coin"));
          const int stage = rr::Int(reply, "Stage");
          // ClearStage is only ever raised here, so a reply with a lower stage than the save's
          // does not take progress back.
          if (rr::Has(reply, "Stage") && stage > s->saveData.ClearStage) {
            s->saveData.ClearStage = stage;
            s->Save();
            // The stage map shows what is open now.
            if (MainManager* mm = MainManager::instance; mm && mm->classPlanel) mm->classPlanel->Init();
          }
        }
        CoinReport::lastServiceCoin = rr::Int(reply, "coin");
        // Credited before (its reply was lost then): nothing new to tell.
        if (me && rr::Int(reply, "credited") != 0) {
          me->credited_ += 1;
          me->creditedCoins_ += result.coin;
        }
      });
}

// One notice for a round of sends: what came in, and what the service would not take.
void BattleOutboxSender::Tell() {
  std::string text;
  if (credited_ > 0) text = LanguageManager::Text("EndPanel_coin_credited") + " " + std::to_string(creditedCoins_);
  if (!refused_.empty())
    text += (text.empty() ? "" : "\n") + LanguageManager::Text("EndPanel_coin_refused") + " " + refused_;
  // The totals are cleared before the empty check, so each round counts from zero. Credits of 30
  // and 50 coins in one round give one notice of 80.
  credited_ = 0;
  creditedCoins_ = 0;
  refused_.clear();
  if (text.empty()) return;
  if (MainUIManager::instance) MainUIManager::instance->Notic(text);
  else engine::Debug::Log("notice: " + text);
}

}  // namespace app

SANDRIFT_LANGUAGE_KEYS(battle_outbox, "the battle results sent later", "EndPanel_coin_pending",
                       "EndPanel_coin_credited", "EndPanel_coin_refused");
