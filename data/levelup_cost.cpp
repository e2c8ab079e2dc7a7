/*
 * Checks the level-up price rows and turns them into an array indexed by level. Blank rows are
 * passed over, and the first fault ends the reading with an error that gives its position.
 */
#include "data/levelup_cost.h"

#include <string>

#include "data/records.h"

namespace ReadCsv {

ContentResult<LevelUpCosts> ReadLevelUpCost(const Table& rows) {
  auto fail = [](int row, int column, std::string message) {
    ContentError e;
    e.table = kLevelUpCostTable;
    e.row = row;
    e.column = column;
    e.message = std::move(message);
    return e;
  };
  LevelUpCosts costs{};
  // Costs start at 0, and 0 is also a valid price, so this array is what tells a missing level
  // from a free one.
  std::array<bool, kTopLevel> seen{};
  for (size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (row.empty() || (row.size() == 1 && row[0].empty())) continue;
    int level = 0, cost = 0;
    if (!ParseIntText(row[0], level) || level < 1 || level >= kTopLevel)
      return fail(int(r), 0, "level \"" + row[0] + "\" is not 1 to " + std::to_string(kTopLevel - 1));
    if (row.size() < 2 || !ParseIntText(row[1], cost) || cost < 0)
      return fail(int(r), 1, "cost \"" + (row.size() < 2 ? std::string() : row[1]) + "\" is not a whole number of coins");
    if (seen[size_t(level)]) return fail(int(r), 0, "level " + std::to_string(level) + " is listed twice");
    seen[size_t(level)] = true;
    costs[size_t(level)] = cost;
  }
  for (int lv = 1; lv < kTopLevel; ++lv)
    if (!seen[size_t(lv)]) return fail(-1, -1, "level " + std::to_string(lv) + " has no cost");
  return costs;
}

}  // namespace ReadCsv
