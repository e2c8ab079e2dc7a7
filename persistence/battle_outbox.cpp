#include "persistence/battle_outbox.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "engine/debug.h"
#include "engine/storage.h"
#include "security/crypto.h"

namespace detail_battle_outbox {

nlohmann::json ToJson(const BattleResult& r) {
  return {{"id", r.id}, {"account", r.account}, {"coin", r.coin}, {"stage", r.stage}, {"created", r.created}};
}

bool FromJson(const nlohmann::json& j, BattleResult& r) {
  if (!j.is_object() || !j.contains("id") || !j["id"].is_string() || !j.contains("account") ||
      !j["account"].is_string() || !j.contains("coin") || !j["coin"].is_number_integer())
    return false;
  r.id = j["id"].get<std::string>();
  r.account = j["account"].get<std::string>();
  r.coin = j["coin"].get<int>();
  r.stage = j.value("stage", -2);
  r.created = j.value("created", std::int64_t{0});
  return !r.id.empty() && r.coin >= 0;
}

}  // namespace detail_battle_outbox

BattleOutbox& BattleOutbox::instance() {
  static BattleOutbox box;
  auto want = engine::Storage::ResolveInDataDir(kFile);
  if (!box.loaded_ || (want && *want != box.file_)) box.Load();
  return box;
}

void BattleOutbox::Load() {
  loaded_ = true;
  entries_.clear();
  file_ = engine::Storage::ResolveInDataDir(kFile).value_or(std::filesystem::path());
  if (file_.empty()) return;
  // An unreadable file is moved aside by the storage layer and reported; its results can be
  // read back from the moved copy by hand, they are never overwritten.
  auto doc = engine::Storage::ReadJsonObject(file_);
  if (!doc) return;
  auto it = doc->find("results");
  if (it == doc->end() || !it->is_array()) return;
  for (const auto& j : *it) {
    BattleResult r;
    if (detail_battle_outbox::FromJson(j, r)) entries_.push_back(std::move(r));
    else engine::Debug::LogWarning("battle outbox: an entry that is not a battle result is skipped: " + j.dump());
  }
}

bool BattleOutbox::Write() const {
  if (file_.empty()) return false;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : entries_) list.push_back(detail_battle_outbox::ToJson(r));
  return engine::Storage::WriteJsonObject(file_, {{"results", list}});
}

bool BattleOutbox::Add(const std::string& account, int coin, int stage, BattleResult* added) {
  BattleResult r;
  r.id = GameSecurity::HexLower(GameSecurity::RandomBytes(16));
  r.account = account;
  r.coin = coin;
  r.stage = stage;
  r.created = static_cast<std::int64_t>(std::time(nullptr));
  entries_.push_back(r);
  if (!Write()) {
    entries_.pop_back();
    return false;
  }
  if (added) *added = std::move(r);
  return true;
}

bool BattleOutbox::Remove(const std::string& id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id != id) continue;
    BattleResult kept = *it;
    entries_.erase(it);
    if (Write()) return true;
    entries_.push_back(std::move(kept));
    return false;
  }
  return true;
}

std::vector<BattleResult> BattleOutbox::For(const std::string& account) const {
  std::vector<BattleResult> out;
  for (const auto& r : entries_)
    if (r.account == account) out.push_back(r);
  return out;
}

bool BattleOutbox::Empty() const { return entries_.empty(); }

void BattleOutbox::Reload() { loaded_ = false; }
