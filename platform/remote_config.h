#pragma once
// Remote configuration: the "Control_Switch" value that picks the battle control mode of a
// player who has none yet. On the desktop the values come from the account service, where an
// operator sets them (sandrift-accountd admin config set NAME VALUE).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "persistence/save_data.h"

namespace platform {

// What the game asks of a remote-configuration service; every callback on the main thread.
class IRemoteConfigService {
 public:
  virtual ~IRemoteConfigService() = default;
  virtual void SetDefaults(std::map<std::string, std::string> defaults, std::function<void(bool ok)> done) = 0;
  // `cacheSeconds` 0: always fresh.
  virtual void Fetch(int cacheSeconds, std::function<void(bool ok, const std::string& err)> done) = 0;
  virtual void Activate(std::function<void(bool ok)> done) = 0;
  // The active value (fetched, else default); nullopt when the key has neither.
  virtual std::optional<std::string> GetString(const std::string& key) const = 0;
};

// Values from the account service's HTTP port: GET api/config.php answers
// {"config": {name: value, …}} with the values the operator has set.
class AccountServiceRemoteConfig : public IRemoteConfigService {
 public:
  void SetDefaults(std::map<std::string, std::string> defaults, std::function<void(bool ok)> done) override;
  void Fetch(int cacheSeconds, std::function<void(bool ok, const std::string& err)> done) override;
  void Activate(std::function<void(bool ok)> done) override;
  std::optional<std::string> GetString(const std::string& key) const override;

 private:
  std::map<std::string, std::string> defaults_;
  std::shared_ptr<std::map<std::string, std::string>> fetched_ = std::make_shared<std::map<std::string, std::string>>();
  std::map<std::string, std::string> active_;
};

}  // namespace platform

class RemoteConfig : public std::enable_shared_from_this<RemoteConfig> {
 public:
  static constexpr const char* kControlSwitch = "Control_Switch";

  std::map<std::string, std::string> default_configs;

  // The service; the account service's values unless a real provider or a test sets one.
  static inline std::function<std::shared_ptr<platform::IRemoteConfigService>()> serviceFactory;

  static std::shared_ptr<RemoteConfig> Create();
  // Defaults, fetch, activate, apply; `callback` (may be empty) after a successful apply.
  void Fetch(std::function<void()> callback = {});
  // The fetch of this run: a second call in the same run does nothing.
  static void FetchOncePerRun(std::function<void()> callback = {});
  // Starts a new run (tests).
  static void ResetRun();

  // The control mode for a saved mode and the switch value: a chosen mode stays.
  static ControlleMode ModeFor(ControlleMode saved, const std::string& value);

 private:
  void Apply();
  std::shared_ptr<platform::IRemoteConfigService> service_;
  std::function<void()> callback_;
};

// Placed on a start-up object: hiding it starts the fetch of the run.
class RemoteConfigTrigger : public engine::Behaviour {
 public:
  void OnDisable() override;
};

REGISTER_COMPONENT(RemoteConfigTrigger, "RemoteConfigTrigger")
