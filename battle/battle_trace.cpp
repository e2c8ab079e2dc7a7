/*
 * Keeps one trace file and one set of battle counters for the whole process. The two are
 * independent: Write does nothing while no file is open, but the counters go on. CountHit returns
 * the slot it credited, in the form CountKill takes, so a later death can be put down to the same
 * slot.
 */
#include "battle/battle_trace.h"

#include <algorithm>
#include <cmath>

#include "battle/stetas.h"

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/time.h"

BattleStats BattleTrace::stats;

namespace detail_battle_trace {
std::FILE* out = nullptr;
}

bool BattleTrace::Open(const std::filesystem::path& file) {
  // Only one trace is open at a time; "wb" then empties a file that already exists.
  Close();
  detail_battle_trace::out = std::fopen(file.c_str(), "wb");
  if (!detail_battle_trace::out) {
    engine::Debug::LogError("trace: cannot write " + file.string());
    return false;
  }
  return true;
}

void BattleTrace::Close() {
  if (detail_battle_trace::out) std::fclose(detail_battle_trace::out);
  detail_battle_trace::out = nullptr;
}

bool BattleTrace::IsOpen() { return detail_battle_trace::out != nullptr; }

void BattleTrace::Write(const char* ev, nlohmann::ordered_json fields) {
  if (!detail_battle_trace::out) return;
  nlohmann::ordered_json line;
  // Rounded to the microsecond clock so the text never depends on float printing noise.
  line["t"] = std::round(static_cast<double>(engine::Time::time) * 1000.0) / 1000.0;
  // ordered_json keeps insertion order, so lines begin with t and ev. A field with either name
  // would overwrite it.
  line["ev"] = ev;
  // Three decimals: enough for a designer, and no float noise in the text.
  for (auto& [k, v] : fields.items())
    line[k] = v.is_number_float() ? nlohmann::ordered_json(std::round(v.get<double>() * 1000.0) / 1000.0) : v;
  std::string text = line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), detail_battle_trace::out);
}

// ---- statistics ----

double BattleStats::battle_seconds() const {
  double sum = 0;
  for (double s : wave_seconds) sum += s;
  return sum;
}

int BattleStats::SlotOf(int itemNo) const {
  // Empty slots are skipped because their itemNo is 0 by default and would match an item numbered
  // 0. With duplicates the lowest slot wins.
  for (int i = 0; i < kSlots; ++i)
    if (!slots[i].item.empty() && slots[i].itemNo == itemNo) return i;
  return -1;
}

void BattleTrace::SetSlot(int slot, const std::string& item, int itemNo, bool summon) {
  if (slot < 0 || slot >= BattleStats::kSlots) return;
  SlotStats& s = stats.slots[slot];
  // Clears the slot's counters too, so a slot has to be set before its casts and hits are counted.
  s = SlotStats{};
  s.item = item;
  s.itemNo = itemNo;
  s.summon = summon;
}

int BattleTrace::CountHit(const engine::GameObject* source, double damage) {
  const Stetas* st = source ? source->GetComponent<Stetas>() : nullptr;
  // Hits without an item, from a buff, or with an item in no slot give -1 and go to `other`.
  const int slot = st && st->iteam && !st->firedByBuff ? stats.SlotOf(st->iteam->ItemNo) : -1;
  (slot >= 0 ? stats.slots[slot] : stats.other).damage += damage;
  return slot;
}

void BattleTrace::CountKill(int slot) {
  (slot >= 0 && slot < BattleStats::kSlots ? stats.slots[slot] : stats.other).kills += 1;
}

void BattleTrace::CountCast(int slot, double mp) {
  SlotStats& s = slot >= 0 && slot < BattleStats::kSlots ? stats.slots[slot] : stats.other;
  s.casts += 1;
  s.mp += mp;
  stats.mp_skills += mp;
}

void BattleTrace::CountBuffTaken(const std::string& name) {
  stats.buffs_taken += 1;
  Write("buff_take", {{"buff", name}, {"count", stats.buffs_taken}});
}

void BattleTrace::WaveStarted(double now) {
  // Closes the previous wave while wave_started still holds its start: waves begun at 10 and 42
  // leave 32 s in the first entry.
  WavesUpTo(now);
  stats.wave_seconds.push_back(0.0);
  stats.wave_started = now;
}

void BattleTrace::WavesUpTo(double now) {
  // Computed afresh from the start time, not added up, so repeated calls do not count time twice.
  if (!stats.wave_seconds.empty()) stats.wave_seconds.back() = std::max(0.0, now - stats.wave_started);
}
