// The gacha pools: a featured entry is published at no lower a rate than any other entry of its
// own kind in the pool. With two of six characters featured, the pick-up share split in two
// falls below the others' share, and a featured character would come out less often.
#include <string>

#include "accountd/draw.h"
#include "accountd/store.h"
#include "tools/content/check.h"

namespace detail_card_pool_checks {

bool OwnKind(const sandrift::server::PoolDef& pool, int n) {
  if (pool.type == "Charater") return n < 1000;
  if (pool.type == "Invoked") return n > 5000 && n < 6000;
  if (pool.type == "Magic") return n > 3000 && n < 4000;
  if (pool.type == "Weapon") return n > 1000 && n < 2000;
  return false;
}

SANDRIFT_CONTENT_CHECK(card_pool_rates) {
  const auto* table = ctx.Table("Csv/CardPool");
  if (!table) return;
  const auto content = sandrift::server::LoadContent(ctx.contentDir().string());
  for (const auto& pool : content.pools) {
    int row = 0;
    for (size_t r = 1; r < table->rows.size(); ++r)
      if (!table->rows[r].empty() && table->rows[r][0] == pool.type) row = static_cast<int>(r);
    const auto rates = sandrift::server::PublishedRates(pool, content.catalogue);
    double others = 0;
    for (const auto& e : rates) {
      const bool featured = e.number == pool.pickup[0] || e.number == pool.pickup[1] || e.number == pool.pickup[2];
      if (!featured && OwnKind(pool, e.number) && e.rate > others) others = e.rate;
    }
    for (int k = 0; k < 3; ++k) {
      if (pool.pickup[k] == 0) continue;
      for (const auto& e : rates)
        if (e.number == pool.pickup[k] && e.rate + 1e-9 < others)
          ctx.ReportAt("Csv/CardPool", row, 1 + k,
                       "featured " + std::to_string(e.number) + " is published at " + std::to_string(e.rate).substr(0, 5) +
                           " %, below the " + std::to_string(others).substr(0, 5) + " % of an entry not featured");
    }
  }
}

}  // namespace detail_card_pool_checks
