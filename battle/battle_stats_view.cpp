/*
 * Clones table rows from a prefab once, then writes the battle's figures into their text cells by
 * path. Showing the view runs Build and then Refresh, which brings the running wave up to date and
 * hands the shared BattleTrace::stats and the manager's earlier best to Fill. Fill writes through
 * Put, and Put ignores a path that has no text. Row names from Rows() become object names that
 * Fill spells out again, so a rename must be made in both places.
 */
#include "battle/battle_stats_view.h"

#include <cmath>
#include <cstdio>

#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "engine/time.h"
#include "engine/engine.h"
#include "engine/transform.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "ui/language_manager.h"

namespace detail_battle_stats_view {

const engine::Color kPlain{1.f, 1.f, 1.f, 1.f};
const engine::Color kGold{0.95f, 0.83f, 0.61f, 1.f};
const engine::Color kBetter = kGold;  // beats the best before

// The table from the top: each row's name, the part it is made of, its height and, for the
// header rows, the text keys of its cells.
struct Layout {
  // Becomes the cloned row's object name and so the first part of paths such as "Damage/This";
  // `part` names the child of the template to clone.
  const char* name;
  const char* part;
  float y;
  bool header;  // smaller, in gold
  std::vector<std::pair<const char*, const char*>> labels;  // cell, text key
};

const std::vector<Layout>& Rows() {
  static const std::vector<Layout> rows = [] {
    std::vector<Layout> r = {
        {"Title", "Title", 222, false, {{"", "Stats_title"}}},
        {"Header", "Row", 190, true,
         {{"Name", "Stats_skill"}, {"Casts", "Stats_casts"}, {"Damage", "Stats_damage"}, {"Kills", "Stats_kills"}}}};
    static const char* kSlots[] = {"Slot0", "Slot1", "Slot2", "Slot3", "Slot4"};
    // Gives y = 164, 138, 112, 86 and 60, so "Other" at 34 continues the same step of 26. The
    // local name list has five entries and must grow with BattleStats::kSlots.
    for (int i = 0; i < BattleStats::kSlots; ++i) r.push_back({kSlots[i], "Row", 164.f - 26.f * static_cast<float>(i), false, {}});
    r.push_back({"Other", "Row", 34, false, {{"Name", "Stats_other"}}});
    r.push_back({"Versus", "Row", 2, true, {{"This", "Stats_this"}, {"Best", "Stats_best"}}});
    const std::pair<const char*, const char*> sums[] = {{"Damage", "Stats_total_damage"}, {"Kills", "Stats_total_kills"},
                                                        {"Mp", "Stats_mp_spent"},         {"Buffs", "Stats_buffs_taken"},
                                                        {"Waves", "Stats_waves"},         {"Time", "Stats_time"}};
    // The six totals run from -24 down to -154, which leaves the wave label at -183 clear below
    // them.
    float y = -24;
    for (const auto& [name, key] : sums) {
      r.push_back({name, "Row", y, false, {{"Name", key}}});
      y -= 26;
    }
    r.push_back({"WaveLabel", "Line", -183, true, {{"", "Stats_wave_times"}}});
    r.push_back({"WaveTimes", "Line", -209, false, {}});
    return r;
  }();
  return rows;
}

engine::Text* TextAt(engine::Transform* row, const char* cell) {
  // An empty cell name means the text sits on the row object itself, as the title and wave label
  // entries use it.
  engine::Transform* t = *cell ? row->Find(cell) : row;
  return t ? t->gameObject()->GetComponent<engine::Text>() : nullptr;
}

// Halves round away from zero, so 12.5 reads "13".
std::string Whole(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

std::string ItemText(const SlotStats& s) {
  // The item's name in the player's language, as the equipment screens show it.
  const std::string key = "Equipment_" + std::to_string(s.itemNo) + "_name";
  std::string name = LanguageManager::Text(key);
  // An empty text or the key handed back counts as no translation, and the stored item name is
  // shown instead.
  if (name.empty() || name == key) name = s.item;
  if (s.summon) name += " (" + LanguageManager::Text("Stats_summon") + ")";
  return name;
}

}  // namespace detail_battle_stats_view

std::string BattleStatsView::Clock(double seconds) {
  // Rounding comes before the split, so 59.6 becomes 60 and reads "1:00", not "0:60". Negative
  // times read "0:00", and minutes run on past an hour: 3725 gives "62:05".
  const long long s = std::max(0LL, static_cast<long long>(std::llround(seconds)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

std::string BattleStatsView::WaveTimes(const BattleStats& s) {
  std::string out;
  // Each wave is rounded by itself, so the list need not add up to the Time row: two waves of 10.4
  // s read "0:10  0:10" while their total reads "0:21".
  for (double w : s.wave_seconds) out += (out.empty() ? "" : "  ") + Clock(w);
  return out.empty() ? "-" : out;
}

void BattleStatsView::OnEnable() {
  Build();
  Refresh();
}

void BattleStatsView::Build() {
  if (built_) return;
  // Set before the template is fetched, so a failed load is not tried again by this view and a
  // second showing does not add a second set of rows.
  built_ = true;
  using namespace detail_battle_stats_view;
  engine::GameObject* source = parts.empty() ? nullptr : battle_util::Template(parts);
  if (!source) return;  // logged by the loader; the panel shows without its table
  for (const Layout& l : Rows()) {
    engine::Transform* part = source->transform()->Find(l.part);
    if (!part) continue;
    engine::GameObject* row = engine::Instantiate(part->gameObject(), transform());
    // Must be done before Fill runs, because Put finds the row by this name.
    row->name = l.name;
    row->SetActive(true);
    if (auto* rt = row->GetComponent<engine::RectTransform>()) rt->anchoredPosition = {0.f, l.y};
    for (const auto& [cell, key] : l.labels)
      if (engine::Text* t = TextAt(row->transform(), cell)) {
        t->text = LanguageManager::Text(key);
        if (l.header) {
          t->color = kGold;
          t->fontSize = 18;
        }
      }
  }
}

void BattleStatsView::Refresh() {
  GamePlayManager* gm = GamePlayManager::instance;
  // A look during the battle counts the running wave up to now.
  if (gm && !gm->ended) BattleTrace::WavesUpTo(engine::Time::time);
  // Without a manager there is no earlier best, and the Best column shows dashes.
  Fill(BattleTrace::stats, gm ? gm->bestBefore : std::nullopt);
}

void BattleStatsView::Put(const std::string& path, const std::string& text, bool highlight) {
  engine::Transform* t = transform()->Find(path);
  auto* label = t ? t->gameObject()->GetComponent<engine::Text>() : nullptr;
  if (!label) return;
  label->text = text;
  // The colour is written on each call, so a tint from an earlier fill goes away when the figure
  // no longer earns it.
  label->color = highlight ? detail_battle_stats_view::kBetter : detail_battle_stats_view::kPlain;
}

void BattleStatsView::Fill(const BattleStats& s, const std::optional<StageBest>& best) {
  using namespace detail_battle_stats_view;
  for (int i = 0; i < BattleStats::kSlots; ++i) {
    const SlotStats& slot = s.slots[i];
    const std::string row = "Slot" + std::to_string(i);
    // An empty slot keeps its row, so the table reads the same in every battle.
    if (slot.item.empty()) {
      // Slots count from 1 on screen, so an empty slot 0 reads "1  -"; the other cells are blanked
      // to remove what an earlier fill left.
      Put(row + "/Name", std::to_string(i + 1) + "  -");
      for (const char* cell : {"/Casts", "/Damage", "/Kills"}) Put(row + cell, "");
      continue;
    }
    Put(row + "/Name", std::to_string(i + 1) + "  " + ItemText(slot));
    Put(row + "/Casts", std::to_string(slot.casts));
    Put(row + "/Damage", Whole(slot.damage));
    Put(row + "/Kills", std::to_string(slot.kills));
  }
  // Casts counted under `other` do not bring the row up; only damage or kills do.
  const bool other = s.other.damage > 0 || s.other.kills > 0;
  if (engine::Transform* t = transform()->Find("Other")) t->gameObject()->SetActive(other);
  Put("Other/Damage", Whole(s.other.damage));
  Put("Other/Kills", std::to_string(s.other.kills));

  // This battle beside the best before it; a figure that beats it is tinted.
  const bool any = best.has_value() && best->battles > 0;
  // With no earlier battle nothing is tinted, even though each figure above zero beats the default
  // record.
  auto row = [&](const char* name, const std::string& now, const std::string& then, bool better) {
    Put(std::string(name) + "/This", now, any && better);
    Put(std::string(name) + "/Best", any ? then : "-");
  };
  const StageBest b = best.value_or(StageBest{});
  row("Damage", Whole(s.damage_dealt), Whole(b.damage), s.damage_dealt > b.damage);
  row("Kills", std::to_string(s.kills), std::to_string(b.kills), s.kills > b.kills);
  // MP spent, like buffs below, is shown for comparison only and is never tinted.
  row("Mp", Whole(s.mp_spent()), Whole(b.mpSpent), false);
  row("Buffs", std::to_string(s.buffs_taken), std::to_string(b.buffs), false);
  row("Waves", std::to_string(s.waves), std::to_string(b.waves), s.waves > b.waves);
  const double t = s.battle_seconds();
  const bool cleared = s.result == "clear";
  // A record without a clear shows "-" here even when it has battles, and the first clear after
  // them is tinted. Against a best of 95 s, a clear in 90 s is tinted, while a loss after 40 s is
  // not.
  row("Time", Clock(t), b.clearSeconds > 0 ? Clock(b.clearSeconds) : "-",
      cleared && (b.clearSeconds <= 0 || t < b.clearSeconds));
  Put("WaveTimes", WaveTimes(s));
}
