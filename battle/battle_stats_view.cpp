#include "battle/battle_stats_view.h"

#include <cmath>
#include <cstdio>

#include "battle/game_play_manager.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/graphic.h"
#include "ui/language_manager.h"

namespace detail_battle_stats_view {

const engine::Color kPlain{1.f, 1.f, 1.f, 1.f};
const engine::Color kBetter{0.95f, 0.83f, 0.61f, 1.f};  // beats the best before

std::string Whole(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

std::string ItemText(const SlotStats& s) {
  // The item's name in the player's language, as the equipment screens show it.
  const std::string key = "Equipment_" + std::to_string(s.itemNo) + "_name";
  std::string name = LanguageManager::Text(key);
  if (name.empty() || name == key) name = s.item;
  if (s.summon) name += " (" + LanguageManager::Text("Stats_summon") + ")";
  return name;
}

}  // namespace detail_battle_stats_view

std::string BattleStatsView::Clock(double seconds) {
  const long long s = std::max(0LL, static_cast<long long>(std::llround(seconds)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

std::string BattleStatsView::WaveTimes(const BattleStats& s) {
  std::string out;
  for (double w : s.wave_seconds) out += (out.empty() ? "" : "  ") + Clock(w);
  return out.empty() ? "-" : out;
}

void BattleStatsView::OnEnable() { Refresh(); }

void BattleStatsView::Refresh() {
  GamePlayManager* gm = GamePlayManager::instance;
  // A look during the battle counts the running wave up to now.
  if (gm && !gm->ended) BattleTrace::WavesUpTo(engine::Time::time);
  Fill(BattleTrace::stats, gm ? gm->bestBefore : std::nullopt);
}

void BattleStatsView::Put(const std::string& path, const std::string& text, bool highlight) {
  engine::Transform* t = transform()->Find(path);
  auto* label = t ? t->gameObject()->GetComponent<engine::Text>() : nullptr;
  if (!label) return;
  label->text = text;
  label->color = highlight ? detail_battle_stats_view::kBetter : detail_battle_stats_view::kPlain;
}

void BattleStatsView::Fill(const BattleStats& s, const std::optional<StageBest>& best) {
  using namespace detail_battle_stats_view;
  for (int i = 0; i < BattleStats::kSlots; ++i) {
    const SlotStats& slot = s.slots[i];
    const std::string row = "Slot" + std::to_string(i);
    // An empty slot keeps its row, so the table reads the same in every battle.
    if (slot.item.empty()) {
      Put(row + "/Name", std::to_string(i + 1) + "  -");
      for (const char* cell : {"/Casts", "/Damage", "/Kills"}) Put(row + cell, "");
      continue;
    }
    Put(row + "/Name", std::to_string(i + 1) + "  " + ItemText(slot));
    Put(row + "/Casts", std::to_string(slot.casts));
    Put(row + "/Damage", Whole(slot.damage));
    Put(row + "/Kills", std::to_string(slot.kills));
  }
  const bool other = s.other.damage > 0 || s.other.kills > 0;
  if (engine::Transform* t = transform()->Find("Other")) t->gameObject()->SetActive(other);
  Put("Other/Damage", Whole(s.other.damage));
  Put("Other/Kills", std::to_string(s.other.kills));

  // This battle beside the best before it; a figure that beats it is tinted.
  const bool any = best.has_value() && best->battles > 0;
  auto row = [&](const char* name, const std::string& now, const std::string& then, bool better) {
    Put(std::string(name) + "/This", now, any && better);
    Put(std::string(name) + "/Best", any ? then : "-");
  };
  const StageBest b = best.value_or(StageBest{});
  row("Damage", Whole(s.damage_dealt), Whole(b.damage), s.damage_dealt > b.damage);
  row("Kills", std::to_string(s.kills), std::to_string(b.kills), s.kills > b.kills);
  row("Mp", Whole(s.mp_spent()), Whole(b.mpSpent), false);
  row("Buffs", std::to_string(s.buffs_taken), std::to_string(b.buffs), false);
  row("Waves", std::to_string(s.waves), std::to_string(b.waves), s.waves > b.waves);
  const double t = s.battle_seconds();
  const bool cleared = s.result == "clear";
  row("Time", Clock(t), b.clearSeconds > 0 ? Clock(b.clearSeconds) : "-",
      cleared && (b.clearSeconds <= 0 || t < b.clearSeconds));
  Put("WaveTimes/Value", WaveTimes(s));
}
