#pragma once
// Remote configuration: named values an operator sets for every player (for example
// Control_Switch), served read-only over HTTP.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "accountd/sql.h"

namespace sandrift::server {

// Names are 1–64 letters, digits or "_"; values at most 1024 bytes of UTF-8 text.
bool ValidConfigName(const std::string& name);
bool ValidConfigValue(const std::string& value);

// Throws std::runtime_error on a bad name or value.
void SetRemoteConfig(SqlConn& c, const std::string& name, const std::string& value, std::int64_t now);
// True when there was a value to remove.
bool UnsetRemoteConfig(SqlConn& c, const std::string& name);
std::map<std::string, std::string> RemoteConfigValues(SqlConn& c);

// The HTTP body of GET /api/config.php: {"config": {…}} with every value, or with `key` only
// (an empty object when it is not set). A bad key gets {"error": …}.
nlohmann::json RemoteConfigBody(SqlPool& pool, const std::string& key);

}  // namespace sandrift::server
