#pragma once
// Where the game's account service is: a remote one (--service or the settings file), or the
// service built into this process on loopback, started here and stopped when the game closes.
#include <filesystem>
#include <optional>
#include <string>

#include "app/options.h"
#include "account_client/service_config.h"

namespace app {

// "HOST[:TCP[:HTTP]]"; nullopt (and `why`) when it is not one.
std::optional<QuorvelLogin::ServiceConfig> ParseServiceAddress(const std::string& text, std::string* why);

struct StartupError;

// Preference key of the service the stored login belongs to: kBuiltInServiceName, or
// "remote HOST:PORT".
inline constexpr const char* kLoginServiceKey = "service";
inline constexpr const char* kBuiltInServiceName = "built-in";

// Points the client at the service the options and settings name, starting the built-in one
// when none is configured. 0, or an exit code after one line on stderr; an error the player
// must see (settings that name a remote service that cannot be used, a built-in service that
// does not start) is logged and kept for the window (startup_error.h).
int StartService(const Options& options);
// Settings that name a remote service which cannot be used: what is wrong and what to do. A
// readable file with the fault is moved aside here. nullopt when the settings are usable or
// name no remote service.
std::optional<StartupError> RemoteSettingsProblem();
// Stops the built-in service (requests in flight finish). Safe to call more than once.
void StopEmbeddedService();

bool EmbeddedServiceRunning();
// <data dir>/service: the built-in service's keys and store.
std::filesystem::path EmbeddedServiceDataDir();
// The built-in service's ports (0 when it is not running).
int EmbeddedServiceTcpPort();
int EmbeddedServiceHttpPort();

// SIGTERM and SIGINT ask the game to close, as the window's close button does.
void InstallStopSignals();
// True once such a signal came; the main loops then end the game.
bool StopSignalled();

// Stops the built-in service when the game's main function returns, whatever the path.
struct ServiceScope {
  ServiceScope() = default;
  ServiceScope(const ServiceScope&) = delete;
  ServiceScope& operator=(const ServiceScope&) = delete;
  ~ServiceScope() { StopEmbeddedService(); }
};

}  // namespace app
