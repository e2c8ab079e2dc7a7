/*
 * Keeps the best figures of each account and stage in one JSON document, nested as "accounts",
 * account, then the stage number as text. Looking up a best reads the document and picks one
 * entry; adding a battle reads it, merges the battle into that entry and writes the whole document
 * back. Nothing is cached between calls.
 */
#include "battle/battle_records.h"

#include <algorithm>
#include <filesystem>

#include "engine/debug.h"
#include "engine/storage.h"

namespace detail_battle_records {

using nlohmann::json;

std::optional<std::filesystem::path> File() { return engine::Storage::ResolveInDataDir(BattleRecords::kFile); }

json Read() {
  auto path = File();
  // Having no path or no document gives an empty object, which Entry treats as no records.
  if (!path) return json::object();
  // An unreadable file is moved aside by the storage layer and reported there.
  auto doc = engine::Storage::ReadJsonObject(*path);
  return doc ? std::move(*doc) : json::object();
}

// A whole, non-negative figure of the entry, or nullopt for a missing or bad one.
std::optional<double> Figure(const json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Written as a negated >= so that NaN is rejected too, since every comparison with it is false.
  if (!(v >= 0.0) || v > 1e12) return std::nullopt;
  return v;
}

std::optional<StageBest> FromJson(const json& e) {
  if (!e.is_object()) return std::nullopt;
  StageBest b;
  auto battles = Figure(e, "battles"), damage = Figure(e, "damage"), kills = Figure(e, "kills"),
       waves = Figure(e, "waves"), buffs = Figure(e, "buffs"), clear = Figure(e, "clear_seconds"),
       mp = Figure(e, "mp_spent");
  // One missing or bad figure drops the whole entry, so the next Add merges from nothing and
  // replaces it.
  if (!battles || !damage || !kills || !waves || !buffs || !clear || !mp) return std::nullopt;
  // Figure lets values up to 1e12 through, more than a 32-bit int holds, so counts are capped at
  // 1e9 before the cast.
  b.battles = static_cast<int>(std::min(*battles, 1e9));
  b.damage = *damage;
  b.kills = static_cast<int>(std::min(*kills, 1e9));
  b.waves = static_cast<int>(std::min(*waves, 1e9));
  b.buffs = static_cast<int>(std::min(*buffs, 1e9));
  b.clearSeconds = *clear;
  b.mpSpent = *mp;
  return b;
}

json ToJson(const StageBest& b) {
  return {{"battles", b.battles}, {"damage", b.damage},         {"kills", b.kills},    {"waves", b.waves},
          {"buffs", b.buffs},     {"clear_seconds", b.clearSeconds}, {"mp_spent", b.mpSpent}};
}

// The stage's entry of the account in `doc`, or null when any level is missing or not an object.
const json* Entry(const json& doc, const std::string& account, int stage) {
  auto a = doc.find("accounts");
  if (a == doc.end() || !a->is_object()) return nullptr;
  auto p = a->find(account);
  if (p == a->end() || !p->is_object()) return nullptr;
  auto s = p->find(std::to_string(stage));
  return s == p->end() ? nullptr : &*s;
}

}  // namespace detail_battle_records

std::optional<StageBest> BattleRecords::Best(const std::string& account, int stage) {
  using namespace detail_battle_records;
  const json doc = Read();
  const json* e = Entry(doc, account, stage);
  return e ? FromJson(*e) : std::nullopt;
}

// Each figure keeps its own best, so the result can mix several battles. With `again` set the
// battle count stays as it is, unless it is still 0: 3 stays 3, 0 becomes 1.
StageBest BattleRecords::Merge(std::optional<StageBest> before, const BattleStats& s, bool again) {
  StageBest b = before.value_or(StageBest{});
  if (!again || b.battles == 0) b.battles += 1;
  b.damage = std::max(b.damage, s.damage_dealt);
  b.kills = std::max(b.kills, s.kills);
  b.waves = std::max(b.waves, s.waves);
  b.buffs = std::max(b.buffs, s.buffs_taken);
  b.mpSpent = std::max(b.mpSpent, s.mp_spent());
  const double t = s.battle_seconds();
  // A stored time of 0 means no clear yet, so the first clear sets it. After that only a shorter
  // one counts: with 90 stored, 80 replaces it and 100 does not.
  if (s.result == "clear" && t > 0 && (b.clearSeconds <= 0 || t < b.clearSeconds)) b.clearSeconds = t;
  return b;
}

bool BattleRecords::Add(const std::string& account, int stage, const BattleStats& s, bool again) {
  using namespace detail_battle_records;
  auto path = File();
  if (!path) return false;
  json doc = Read();
  const json* e = Entry(doc, account, stage);
  // `e` points into `doc`, so it has to be read before the edits below change the document.
  const StageBest merged = Merge(e ? FromJson(*e) : std::nullopt, s, again);
  // Only the levels on the way to this entry are replaced when they are not objects.
  if (!doc["accounts"].is_object()) doc["accounts"] = json::object();
  json& mine = doc["accounts"][account];
  if (!mine.is_object()) mine = json::object();
  mine[std::to_string(stage)] = ToJson(merged);
  std::error_code ec;
  // `ec` keeps this call from throwing on a file system error; the write below decides whether Add
  // succeeds.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (!engine::Storage::WriteJsonObject(*path, doc)) {
    engine::Debug::LogError("battle records: cannot write " + path->string());
    return false;
  }
  return true;
}
