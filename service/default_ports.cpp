/*
 * Fills the service's function hooks with captureless lambdas over the engine's PlayerPrefs, its
 * debug log and the system clock.
 */
#include <chrono>

#include "engine/debug.h"
#include "engine/storage.h"
#include "service/service_ports.h"

namespace QuorvelLogin {

ServicePorts DefaultPorts() {
  ServicePorts p;
  p.prefsHas = [](const std::string& k) { return engine::PlayerPrefs::HasKey(k); };
  p.prefsGet = [](const std::string& k) { return engine::PlayerPrefs::GetString(k); };
  p.prefsSet = [](const std::string& k, const std::string& v) { engine::PlayerPrefs::SetString(k, v); };
  p.log = [](const std::string& t) { engine::Debug::Log(t); };
  // Floors to whole seconds, so 12.9 s gives 12 s; this wall clock can jump backwards when the
  // device time is changed.
  p.deviceNow = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
  return p;
}

}  // namespace QuorvelLogin
