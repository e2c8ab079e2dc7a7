#pragma once
// The coins a character's level-up costs, by its current level 1..4: one table that the character
// screen shows and charges and that the account service seeds its prices from, so the two agree.
#include <array>
#include <cstdint>

#include "data/content_error.h"
#include "data/read_csv.h"

namespace ReadCsv {

inline constexpr const char* kLevelUpCostTable = "Csv/LevelUpCost";
inline constexpr int kTopLevel = 5;

// Indexed by the current level; element 0 is never charged. Levels 1..4 must each have one row.
using LevelUpCosts = std::array<std::int64_t, kTopLevel>;

// Rows "level,cost" after a header row.
ContentResult<LevelUpCosts> ReadLevelUpCost(const Table& rows);

}  // namespace ReadCsv
