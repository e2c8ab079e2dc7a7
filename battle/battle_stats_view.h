#pragma once
// A battle's statistics on screen: what each skill slot (and its summons) did, the totals of
// the battle beside the best of the player's earlier battles on the stage, and the time of each
// wave. The same block sits on both end panels and on the pause screen's statistics page; it
// builds its table from the `parts` prefab when first shown and fills it whenever it is shown.
#include <optional>
#include <string>

#include "battle/battle_records.h"
#include "battle/battle_trace.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"

class BattleStatsView : public engine::Behaviour {
 public:
  std::string parts;  // the prefab with a "Row" of cells, a "Line" and a "Title"

  void OnEnable() override;
  void Refresh();

  // "m:ss" of game seconds, to the nearest second.
  static std::string Clock(double seconds);
  // The per-wave list as shown: "0:32  0:41  1:05".
  static std::string WaveTimes(const BattleStats& s);

 private:
  void Build();
  bool built_ = false;
  void Put(const std::string& path, const std::string& text, bool highlight = false);
  void Fill(const BattleStats& s, const std::optional<StageBest>& best);
};

REGISTER_COMPONENT(BattleStatsView, "BattleStatsView", parts)
