/*
 * Turns the rows of the coin table into checked CoinProduct records and looks one up by id.
 * ReadCoinProducts stops at the first bad row and returns its position; CoinProducts loads the
 * table, logs such an error and yields an empty list. Nothing is cached, so each FindCoinProduct
 * call loads and checks the whole table again.
 */
#include "data/coin_products.h"

#include <charconv>

#include "data/records.h"
#include "engine/debug.h"

namespace ReadCsv {

ContentResult<std::vector<CoinProduct>> ReadCoinProducts(const Table& rows) {
  auto fail = [](int row, int column, std::string message) {
    ContentError e;
    e.table = kCoinProductTable;
    e.row = row;
    e.column = column;
    e.message = std::move(message);
    return e;
  };
  std::vector<CoinProduct> out;
  for (size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (row.empty() || (row.size() == 1 && row[0].empty())) continue;
    CoinProduct p;
    p.id = row[0];
    if (p.id.empty()) return fail(int(r), 0, "the product id is empty");
    for (const auto& seen : out)
      if (seen.id == p.id) return fail(int(r), 0, "product \"" + p.id + "\" is listed twice");
    const std::string coins = row.size() > 1 ? row[1] : std::string();
    // The whole cell must be consumed: "12x" parses as 12 but stops at the "x" and is refused, as
    // are a leading space or "+" and a number too big for 64 bits.
    auto [end, ec] = std::from_chars(coins.data(), coins.data() + coins.size(), p.coins);
    if (coins.empty() || ec != std::errc() || end != coins.data() + coins.size() || p.coins <= 0)
      return fail(int(r), 1, "coins \"" + coins + "\" is not a whole number above 0");
    p.price = row.size() > 2 ? row[2] : std::string();
    out.push_back(std::move(p));
  }
  // A table with only a header is an error too, with no row to point at.
  if (out.empty()) return fail(-1, -1, "no product is listed");
  return out;
}

std::vector<CoinProduct> CoinProducts() {
  auto table = MyReadCSV::Read(kCoinProductTable);
  if (!table) {
    engine::Debug::LogError(table.error().ToString());
    return {};
  }
  auto read = ReadCoinProducts(*table);
  if (!read) {
    engine::Debug::LogError(read.error().ToString());
    return {};
  }
  return std::move(*read);
}

std::optional<CoinProduct> FindCoinProduct(const std::string& id) {
  for (const auto& p : CoinProducts())
    if (p.id == id) return p;
  return std::nullopt;
}

}  // namespace ReadCsv
