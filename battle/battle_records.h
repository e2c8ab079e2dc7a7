#pragma once
// The best figures of a player's earlier battles on each stage, kept in one local file in the
// data dir (every account that played on this machine has its own part). A damaged file is
// moved aside and the records start again; a damaged stage entry reads as none and is the only
// thing replaced, so nothing else in the file is lost.
#include <optional>
#include <string>

#include "battle/battle_trace.h"

struct StageBest {
  int battles = 0;
  double damage = 0;       // most damage dealt in one battle
  int kills = 0;           // most kills
  int waves = 0;           // furthest wave reached
  int buffs = 0;           // most buffs taken
  double clearSeconds = 0; // fastest clear; 0 before the first clear
  double mpSpent = 0;      // most MP spent
};

class BattleRecords {
 public:
  static constexpr const char* kFile = "./Save/BattleRecords.json";

  // The best of `account`'s battles on stage index `stage` so far; nullopt when none.
  static std::optional<StageBest> Best(const std::string& account, int stage);
  // Takes a finished battle into the stage's best; `again` (a revived battle ending a second
  // time) only raises the figures and does not count another battle. False when the file
  // could not be written (the reason is logged).
  static bool Add(const std::string& account, int stage, const BattleStats& s, bool again = false);

  // The record merged with one battle (the rules of Add, without the file).
  static StageBest Merge(std::optional<StageBest> before, const BattleStats& s, bool again);
};
