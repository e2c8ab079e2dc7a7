// The coin packs: each product once, a whole number of coins above zero. The shop's cards, the
// store's sheet and the account service's grant all read this table.
#include "data/coin_products.h"
#include "tools/content/check.h"

namespace detail_coin_product_checks {

SANDRIFT_CONTENT_CHECK(coin_product_table) {
  const auto* table = ctx.Table(ReadCsv::kCoinProductTable);
  if (!table) return;
  auto products = ReadCsv::ReadCoinProducts(table->rows);
  if (!products) ctx.Report(products.error());
}

}  // namespace detail_coin_product_checks
