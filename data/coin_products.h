#pragma once
// The coin packs the store sells: one table that the shop's cards show, the store's purchase
// sheet names and the account service grants from, so that what a pack promises is what arrives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/content_error.h"
#include "data/read_csv.h"

namespace ReadCsv {

inline constexpr const char* kCoinProductTable = "Csv/CoinProduct";

struct CoinProduct {
  std::string id;       // the store's product id, "www.coin.01"
  std::int64_t coins = 0;
  std::string price;    // the price shown until a store answers with its own
};

// Rows "product,coins,price" after a header row; each product once, coins above zero.
ContentResult<std::vector<CoinProduct>> ReadCoinProducts(const Table& rows);

// The shipped table through the resources (empty when it is missing or unreadable; logged).
std::vector<CoinProduct> CoinProducts();
std::optional<CoinProduct> FindCoinProduct(const std::string& id);

}  // namespace ReadCsv
