// The best-value tag of the coin shop: price texts read as amounts, and the pack with the most
// coins per price chosen from the product table.
#include <gtest/gtest.h>

#include "progression/shop_panel.h"

namespace shop_best_value_test {

TEST(ShopBestValue, PriceTextsAndTheBestPack) {
  const std::vector<std::pair<std::string, double>> prices = {
      {"US$0.99", 0.99}, {"NT$1,490", 1490}, {"¥ 120", 120}, {"4.99 €", 4.99}, {"free", 0}, {"", 0}, {"US$0", 0},
  };
  for (const auto& [text, amount] : prices) EXPECT_DOUBLE_EQ(BuyButton::PriceAmount(text), amount) << text;

  using P = ReadCsv::CoinProduct;
  struct Case {
    const char* name;
    std::vector<P> products;
    std::string best;
  };
  const std::vector<Case> cases = {
      {"the biggest pack is not always the best",
       {{"a", 120, "US$0.99"}, {"b", 1400, "US$9.99"}, {"c", 2500, "US$19.99"}}, "b"},
      {"thousands separators", {{"a", 1000, "NT$30"}, {"b", 40000, "NT$1,490"}}, "a"},
      {"the first of equals", {{"a", 100, "US$1.00"}, {"b", 200, "US$2.00"}}, "a"},
      {"a product without a price is skipped", {{"a", 99999, "?"}, {"b", 10, "US$1"}}, "b"},
      {"none priced", {{"a", 10, ""}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BuyButton::BestValue(c.products), c.best) << c.name;
}

}  // namespace shop_best_value_test
