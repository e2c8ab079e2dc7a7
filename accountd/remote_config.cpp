/*
 * Keeps named text values in the remote_config table and turns them into a JSON body. Writes pass
 * the name and value checks before any SQL runs, and reads go through one query that loads the
 * whole table.
 */
#include "accountd/remote_config.h"

#include <stdexcept>

namespace sandrift::server {

bool ValidConfigName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // The unsigned char matters: std::isalnum is undefined for negative values, which bytes above
  // 127 can give as plain char.
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_')) return false;
  return true;
}

bool ValidConfigValue(const std::string& value) {
  // Counts bytes, not characters, and an empty value passes.
  if (value.size() > 1024) return false;
  try {
    (void)nlohmann::json(value).dump();  // throws on text that is not UTF-8
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

void SetRemoteConfig(SqlConn& c, const std::string& name, const std::string& value, std::int64_t now) {
  if (!ValidConfigName(name)) throw std::runtime_error("config name must be 1-64 letters, digits or _");
  if (!ValidConfigValue(value)) throw std::runtime_error("config value must be UTF-8 text of at most 1024 bytes");
  c.query("INSERT INTO remote_config(name, value, updated) VALUES (?, ?, ?) "
          "ON CONFLICT(name) DO UPDATE SET value = excluded.value, updated = excluded.updated",
          {name, value, now});
}

bool UnsetRemoteConfig(SqlConn& c, const std::string& name) {
  // RETURNING yields a row per deleted entry, so an empty result means the name was not set.
  return !c.query("DELETE FROM remote_config WHERE name = ? RETURNING name", {name}).empty();
}

std::map<std::string, std::string> RemoteConfigValues(SqlConn& c) {
  std::map<std::string, std::string> out;
  for (const auto& r : c.query("SELECT name, value FROM remote_config ORDER BY name")) out[r.str(0)] = r.str(1);
  return out;
}

nlohmann::json RemoteConfigBody(SqlPool& pool, const std::string& key) {
  // An empty key asks for every value; a malformed one is refused before a pool connection is
  // taken.
  if (!key.empty() && !ValidConfigName(key)) return nlohmann::json{{"error", "bad key"}};
  auto lease = pool.acquire();
  nlohmann::json config = nlohmann::json::object();
  for (const auto& [k, v] : RemoteConfigValues(*lease))
    if (key.empty() || k == key) config[k] = v;
  return nlohmann::json{{"config", config}};
}

}  // namespace sandrift::server
