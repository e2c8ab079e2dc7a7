#include "platform/remote_config.h"

#include <nlohmann/json.hpp>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "net/www_pool.h"
#include "persistence/save_manager.h"
#include "platform/record_point.h"
#include "account_client/service_config.h"

namespace platform {

namespace detail_remote_config {

// Polls one HTTP request from the frame and reports on the main thread.
class HttpWait : public engine::Behaviour {
 public:
  std::shared_ptr<QuorvelConnection::WWWRequest> request;
  std::function<void(const std::string& err, const std::string& body)> done;
  void Update() override {
    if (!request || !request->isDone()) return;
    // Both members move into locals first. An Update that still comes after Destroy then finds
    // `request` null and returns, so the result is reported once.
    auto d = std::move(done);
    auto r = std::move(request);
    engine::Destroy(gameObject());
    if (d) d(r->error(), r->text());
  }
};

void Get(const std::string& url, std::function<void(const std::string&, const std::string&)> done) {
  engine::GameObject* o = engine::GameObject::Create("RemoteConfigFetch");
  // The request can outlast the scene that started it, so the object that polls it has to survive
  // a scene change.
  engine::DontDestroyOnLoad(o);
  auto* w = o->AddComponent<HttpWait>();
  w->done = std::move(done);
  w->request = QuorvelConnection::WWWPool::Get(url);
}

}  // namespace detail_remote_config

void AccountServiceRemoteConfig::SetDefaults(std::map<std::string, std::string> defaults,
                                             std::function<void(bool)> done) {
  defaults_ = std::move(defaults);
  if (done) done(true);
}

void AccountServiceRemoteConfig::Fetch(int, std::function<void(bool, const std::string&)> done) {
  // The reply handler captures the shared map instead of `this`, so it still writes to live memory
  // if the service is gone by then.
  auto into = fetched_;
  detail_remote_config::Get(QuorvelLogin::ServiceHttpBase() + "api/config.php",
                            [into, done](const std::string& err, const std::string& body) {
                              if (!err.empty()) {
                                if (done) done(false, err);
                                return;
                              }
                              // With exceptions turned off, malformed text parses to a discarded
                              // value. That is not an object, so it takes the error path and the
                              // earlier fetched values stay.
                              auto j = nlohmann::json::parse(body, nullptr, false);
                              if (!j.is_object() || !j.contains("config") || !j["config"].is_object()) {
                                if (done) done(false, "unreadable reply");
                                return;
                              }
                              // The reply replaces the whole set, so a name it no longer carries
                              // disappears. Values that are not strings are skipped: {"config":
                              // {"a": "x", "b": 3}} leaves only a.
                              into->clear();
                              for (auto it = j["config"].begin(); it != j["config"].end(); ++it)
                                if (it.value().is_string()) (*into)[it.key()] = it.value().get<std::string>();
                              if (done) done(true, "");
                            });
}

void AccountServiceRemoteConfig::Activate(std::function<void(bool)> done) {
  // This is a copy: a later Fetch changes `fetched_` alone, and GetString answers from the old
  // values until the next Activate.
  active_ = *fetched_;
  if (done) done(true);
}

std::optional<std::string> AccountServiceRemoteConfig::GetString(const std::string& key) const {
  // An active entry wins even when its text is empty; the default counts only for a key that is
  // not active.
  if (auto it = active_.find(key); it != active_.end()) return it->second;
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return std::nullopt;
}

}  // namespace platform

namespace detail_remote_config_run {
bool& FetchedThisRun() {
  static bool fetched = false;
  return fetched;
}
}  // namespace detail_remote_config_run

std::shared_ptr<RemoteConfig> RemoteConfig::Create() {
  auto rc = std::make_shared<RemoteConfig>();
  rc->default_configs["Control_test"] = SaveManager::instance ? SaveManager::instance->abTestStr : std::string();
  rc->service_ = serviceFactory ? serviceFactory() : std::make_shared<platform::AccountServiceRemoteConfig>();
  return rc;
}

ControlleMode RemoteConfig::ModeFor(ControlleMode saved, const std::string& value) {
  // The switch decides only for a save whose mode is `nothing`: "Way_Weapon" gives modeA, and any
  // other text, even an empty one, gives modeB. A saved modeB stays modeB when the switch later
  // turns to "Way_Weapon".
  if (saved != ControlleMode::nothing) return saved;
  return value == "Way_Weapon" ? ControlleMode::modeA : ControlleMode::modeB;
}

void RemoteConfig::Fetch(std::function<void()> callback) {
  if (!service_) return;
  callback_ = std::move(callback);
  // FetchOncePerRun keeps no reference, so the copies captured below hold this object, its service
  // and its callback until the reply. The object must already be owned by a shared_ptr, as Create
  // makes it.
  auto self = shared_from_this();
  service_->SetDefaults(default_configs, [self](bool ok) {
    if (!ok) {
      engine::Debug::Log("RemoteConfig: the defaults were not taken");
      return;
    }
    self->service_->Fetch(0, [self](bool fetched, const std::string& err) {
      if (!fetched) {
        engine::Debug::Log("RemoteConfig: fetch failed: " + err);
        return;
      }
      self->service_->Activate([self](bool) { self->Apply(); });
    });
  });
}

void RemoteConfig::Apply() {
  // A switch the service does not set reads as the empty value, as a remote-configuration
  // service gives it: a player without a mode gets mode B, and the opening is still reported.
  const std::string value = service_->GetString(kControlSwitch).value_or("");
  if (SaveManager* save = SaveManager::instance) {
    save->abTestStr = value;
    save->saveData.controlleMode = ModeFor(save->saveData.controlleMode, value);
    save->Save();
  }
  RecordPointManager::RecordNormalEvent("Check_1_AppOpen", {"Check_1_AppOpen", "Control_Switch"},
                                        {"Control_Switch", value});
  engine::Debug::Log("RemoteConfig: applied");
  if (callback_) callback_();
}

void RemoteConfig::FetchOncePerRun(std::function<void()> callback) {
  bool& fetched = detail_remote_config_run::FetchedThisRun();
  if (fetched) return;
  // Set before the request starts: a second call while it is in flight does nothing, and a failed
  // fetch is not repeated in the same run.
  fetched = true;
  Create()->Fetch(std::move(callback));
}

void RemoteConfig::ResetRun() { detail_remote_config_run::FetchedThisRun() = false; }

void RemoteConfigTrigger::OnDisable() { RemoteConfig::FetchOncePerRun(); }
