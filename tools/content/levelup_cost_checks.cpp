// The level-up costs: levels 1 to 4, each once, in whole coins. The character screen charges
// them and the account service seeds its prices from them.
#include "data/levelup_cost.h"
#include "tools/content/check.h"

namespace detail_levelup_cost_checks {

SANDRIFT_CONTENT_CHECK(levelup_cost_table) {
  const auto* table = ctx.Table(ReadCsv::kLevelUpCostTable);
  if (!table) return;
  auto costs = ReadCsv::ReadLevelUpCost(table->rows);
  if (!costs) ctx.Report(costs.error());
}

}  // namespace detail_levelup_cost_checks
