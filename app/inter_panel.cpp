/*
 * Loads the game data needed between login and menu, one request at a time. Init prepares the
 * panel and starts Sequence as a routine; for each entry of kSteps it sends a request and polls a
 * flag that the reply callback sets. When time runs out it waits for the retry button, whose
 * listener only sets retryPressed_, and sends the same step again. The service client's
 * ServerData_Json is emptied at the start and filled by the replies, and LoginManager::Load
 * follows the last step.
 */
#include "app/inter_panel.h"

#include <functional>
#include <memory>

#include "app/login_manager.h"
#include "engine/debug.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "account_client/game_server.h"
#include "ui/audio_manager.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"

namespace {

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
using QuorvelLogin::ServerData;

struct Step {
  const char* name;
  ServerData key;  // NON: the reply is only awaited
};

constexpr Step kSteps[] = {
    {"Item", ServerData::Item}, {"Charater", ServerData::Charater}, {"CardPool", ServerData::CardPool},
    {"Stage", ServerData::NON}};

// The case numbers are indexes into kSteps, so the two must be changed together. The error text is
// dropped: a failed request shows up only as a reply that onReply does not accept.
void Send(int step, std::function<void(const Json&)> onReply) {
  GameServer& gs = GameServer::instance();
  auto cb = [onReply](const std::string&, const Json& reply) { onReply(reply); };
  switch (step) {
    case 0: gs.LoadItem_Server(GameServer::kCatalogueAccount, cb); break;
    case 1: gs.LoadCharater_Server(GameServer::kCatalogueAccount, cb); break;
    case 2: gs.LoadCardPool_Server(cb); break;
    default: gs.LoadStage_Server(cb); break;
  }
}

}  // namespace

void InterPanel::Init(const std::string& id) {
  if (ID) ID->text = "ID " + id;
  gameObject()->SetActive(true);
  if (retryButton) {
    retryButton->gameObject()->SetActive(false);
    // Clears listeners left by an earlier Init, so that repeated calls do not pile them up.
    retryButton->onClick.RemoveAllListeners();
    retryButton->onClick.AddListener([this] { retryPressed_ = true; });
  }
  if (MainUIManager::instance) MainUIManager::instance->Close();
  StartRoutine(Sequence());
}

engine::Routine InterPanel::Sequence() {
  if (MainUIManager::instance) MainUIManager::instance->MandatoryClose();
  co_await engine::WaitSeconds(1.f);
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE("Home_page_button_start");
  if (MainUIManager::instance) MainUIManager::instance->Open();
  GameServer::instance().ServerData_Json.clear();

  for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i) {
    step_ = kSteps[i].name;
    // Shared with the callbacks because a reply to an earlier attempt can arrive after the loop
    // has moved on to another step.
    auto got = std::make_shared<Json>();
    auto done = std::make_shared<bool>(false);
    const ServerData key = kSteps[i].key;
    const std::function<void(const Json&)> onReply = [got, done, key](const Json& reply) {
      // Only a non-empty object counts, and the first one wins; replies to other attempts at this
      // step are then ignored.
      if (*done || !reply.is_object() || reply.empty()) return;
      *done = true;
      *got = reply;
      auto& cache = GameServer::instance().ServerData_Json;
      // An entry already in the cache is kept, and a NON step stores nothing here.
      if (key != ServerData::NON && !cache.count(key)) cache[key] = reply;
    };
    attempt_ = 0;
    while (!*done) {
      ++attempt_;
      Send(i, onReply);
      const float deadline = engine::Time::unscaledTime + timeOut;
      while (!*done && engine::Time::unscaledTime < deadline) co_await engine::WaitRealtime(0.1f);
      if (*done) break;
      // No usable reply in time: say so and wait for the player (a late reply still counts).
      engine::Debug::Log(std::string("entry step ") + step_ + " got no reply in time");
      if (MainUIManager::instance) {
        MainUIManager::instance->MandatoryClose();
        MainUIManager::instance->Notic(LanguageManager::Text("Inter_timeout"));
      }
      // Forgets an earlier press, which would otherwise end this wait at once.
      retryPressed_ = false;
      if (retryButton) retryButton->gameObject()->SetActive(true);
      while (!*done && !retryPressed_) co_await engine::WaitRealtime(0.1f);
      if (retryButton) retryButton->gameObject()->SetActive(false);
      if (MainUIManager::instance) MainUIManager::instance->Open();
    }
  }
  step_ = "Menu";
  if (LoginManager::instance) LoginManager::instance->Load();
}

SANDRIFT_LANGUAGE_KEYS(entry_sequence, "the entry sequence", "Inter_timeout");
