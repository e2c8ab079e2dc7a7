/*
 * Checks the draw rates in two layers: the table PublishedRates works out from a pool and a
 * catalogue, and the numbers DrawOne picks from such a table. The table tests compare with
 * percentages worked out by hand. The draw tests count many picks and compare the counts with each
 * entry's rate divided by the table's total. RatesCache has to hand back the same table as a fresh
 * calculation. Fixed seeds make the statistical tests repeatable, so their limits give the same
 * answer on each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "accountd/draw.h"
#include "accountd/store.h"

namespace sandrift::server {
namespace {

std::vector<int> Range(int from, int count) {
  std::vector<int> v(count);
  std::iota(v.begin(), v.end(), from);
  return v;
}

double RateOf(const std::vector<RateEntry>& rates, int n) {
  for (const auto& e : rates)
    if (e.number == n) return e.rate;
  return -1;
}

struct RateCase {
  const char* name;
  PoolDef pool;
  Catalogue cat;
  std::vector<std::pair<int, double>> expect;  // number, published percent
  std::size_t entries;
};

TEST(PublishedRates, MatchTheRatesPanel) {
  Catalogue chars11{Range(1, 11), Range(1001, 40)};
  std::vector<int> items;
  for (int n : Range(1001, 10)) items.push_back(n);  // 2 pick-ups + 8 other weapons
  for (int n : Range(3001, 10)) items.push_back(n);
  for (int n : Range(5001, 4)) items.push_back(n);
  Catalogue weapons{{1, 2}, items};
  // In the first pool the pick-up takes a fifth of 50, which is 10 %, the other ten characters
  // share 40 at 4.0 each, and the 40 items share the remaining 50 at 1.25. In the second, two
  // pick-ups split 30 % of 60 into 9.0 each, and the eight other weapons split the remaining 42
  // into 5.25 each.
  const RateCase cases[] = {
      {"character pool, one pick-up", {"Charater", {3, 0, 0}, 50, 0}, chars11, {{3, 10.0}, {1, 4.0}, {11, 4.0}, {1001, 1.25}}, 51},
      {"weapon pool, two pick-ups",
       {"Weapon", {1001, 1002, 0}, 0, 60},
       weapons,
       {{1001, 9.0}, {1002, 9.0}, {1003, 5.25}, {1010, 5.25}, {3001, 2.0}, {5001, 5.0}},
       24},
      {"no pick-ups share 90 % of R", {"Magic", {0, 0, 0}, 0, 60}, weapons, {{3001, 60 * 0.9 / 10}, {1001, 2.0}, {5001, 5.0}}, 24},
      {"character pick-up that is an item", {"Charater", {1005, 0, 0}, 40, 0}, chars11, {{1005, 8.0}, {1, 40 * 0.8 / 10}, {1001, 1.5}}, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rates = PublishedRates(c.pool, c.cat);
    // The count catches entries that the short expect list doesn't name: the weapon catalogue
    // gives 10 + 10 + 4 = 24 items, so its two characters must not be listed.
    EXPECT_EQ(rates.size(), c.entries);
    for (auto [n, r] : c.expect) EXPECT_NEAR(RateOf(rates, n), r, 1e-9) << "entry " << n;
  }
}

TEST(PublishedRates, CharacterPoolListsItemsAscendingAfterCharacters) {
  PoolDef p{"Charater", {2, 0, 0}, 50, 0};
  auto rates = PublishedRates(p, Catalogue{{5, 2, 1}, {3002, 1001, 5001}});
  std::vector<int> order;
  for (auto& e : rates) order.push_back(e.number);
  // Pick-up 2 comes first, 5 and 1 keep the catalogue's order, and the items are sorted: 3002,
  // 1001, 5001 become 1001, 3002, 5001.
  EXPECT_EQ(order, (std::vector<int>{2, 5, 1, 1001, 3002, 5001}));
}

// 100,000 draws with a fixed seed follow the published rates entry by entry.
// A changed pool row or catalogue must never be drawn from with the rates of the old one.
TEST(RatesCache, GivesThePublishedRatesOfThePoolAndCatalogueAsTheyAreNow) {
  auto cat = std::make_shared<const Catalogue>(Catalogue{Range(1, 11), Range(1001, 40)});
  PoolDef pool{"Charater", {1, 2, 0}, 30, 0};
  RatesCache cache;
  auto first = cache.Get(pool, cat);
  auto rates_equal = [](const std::vector<RateEntry>& a, const std::vector<RateEntry>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const RateEntry& x, const RateEntry& y) {
             return x.number == y.number && x.rate == y.rate;
           });
  };
  EXPECT_TRUE(rates_equal(*first, PublishedRates(pool, *cat)));
  // Compares the returned pointers, not the rates, so an equal table worked out again would fail
  // here.
  EXPECT_EQ(cache.Get(pool, cat), first);  // worked out once

  PoolDef other_pickup = pool;
  other_pickup.pickup[2] = 3;
  PoolDef other_round = pool;
  other_round.round1 = 50;
  auto other_cat = std::make_shared<const Catalogue>(Catalogue{Range(1, 12), Range(1001, 40)});
  // Each row changes one input and leaves the others as they were, so a cache that overlooks that
  // input returns the old rates and fails.
  const struct {
    const char* name;
    PoolDef pool;
    std::shared_ptr<const Catalogue> cat;
  } changed[] = {{"pick-up", other_pickup, cat}, {"round", other_round, cat}, {"catalogue", pool, other_cat}};
  for (const auto& c : changed) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(rates_equal(*cache.Get(c.pool, c.cat), PublishedRates(c.pool, *c.cat)));
    EXPECT_TRUE(rates_equal(*cache.Get(pool, cat), *first));  // and back again
  }
}

TEST(DrawOne, FollowsPublishedRatesChiSquare) {
  std::vector<int> items;
  for (int n : Range(1001, 8)) items.push_back(n);
  for (int n : Range(3001, 8)) items.push_back(n);
  for (int n : Range(5001, 8)) items.push_back(n);
  PoolDef pool{"Weapon", {1004, 1006, 0}, 0, 60};
  auto rates = PublishedRates(pool, Catalogue{{1, 2, 3}, items});
  double total = 0;
  for (auto& e : rates) total += e.rate;
  SeededDrawRandom rnd(20261223);
  std::map<int, int> seen;
  const int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) ++seen[DrawOne(rates, rnd)];
  double chi = 0;
  for (auto& e : rates) {
    double expected = kDraws * e.rate / total;
    // Indexing inserts a zero for an entry that was never drawn, so it adds its full expected
    // count to chi instead of dropping out.
    double d = seen[e.number] - expected;
    chi += d * d / expected;
  }
  // 23 degrees of freedom: the 99.9 % point is 49.7.
  EXPECT_LT(chi, 49.7);
  EXPECT_EQ(seen.count(0), 0u);
  int drawn = 0;
  for (auto& [n, c] : seen) drawn += c;
  EXPECT_EQ(drawn, kDraws);
}

// The pools the game ships, drawn as the service draws them: every featured entry comes out at
// its published share of its pool's draws, within four standard errors of 200,000 draws (a
// fixed seed, so the check never flickers), and is published above the others of its kind.
TEST(DrawOne, TheShippedPoolsGiveTheirFeaturedEntriesAtThePublishedRates) {
  const Content content = LoadContent(SANDRIFT_CONTENT_DIR);
  ASSERT_FALSE(content.pools.empty());
  ASSERT_FALSE(content.catalogue.characters.empty());
  int featured = 0;
  for (const PoolDef& pool : content.pools) {
    const auto rates = PublishedRates(pool, content.catalogue);
    double total = 0;
    for (const auto& e : rates) total += e.rate;
    SeededDrawRandom rnd(20270103);
    std::map<int, int> seen;
    const int kDraws = 200000;
    for (int i = 0; i < kDraws; ++i) ++seen[DrawOne(rates, rnd)];
    // Numbers below 1000 form one kind and the rest are grouped by thousands: 7 gives 0, 1005
    // gives 1 and 3001 gives 3.
    auto kindOf = [](int n) { return n < 1000 ? 0 : n / 1000; };
    for (int n : pool.pickup) {
      if (n == 0) continue;
      ++featured;
      const double p = RateOf(rates, n) / total;
      // RateOf gives -1 for an entry outside the table, which makes p negative; stopping here also
      // keeps a negative argument out of the square root below.
      ASSERT_GT(p, 0) << pool.type << " " << n << " is not in its pool";
      // For p = 0.09 this is about 0.00064, so the check below accepts roughly 18,000 draws give
      // or take 512.
      const double se = std::sqrt(p * (1 - p) / kDraws);
      EXPECT_NEAR(static_cast<double>(seen[n]) / kDraws, p, 4 * se) << pool.type << " featured " << n;
      // An entry of the same kind that isn't featured fails even at an equal rate, while the
      // pool's other pick-ups are skipped and may tie.
      for (const auto& e : rates)
        if (kindOf(e.number) == kindOf(n) && e.rate >= RateOf(rates, n) &&
            std::find(std::begin(pool.pickup), std::end(pool.pickup), e.number) == std::end(pool.pickup))
          ADD_FAILURE() << pool.type << ": " << e.number << " is published at " << e.rate << " %, featured " << n
                        << " at " << RateOf(rates, n) << " %";
    }
  }
  EXPECT_GT(featured, 0) << "the shipped pools feature something";
}

TEST(DrawOne, EmptyPoolDrawsNothing) {
  SeededDrawRandom rnd(1);
  EXPECT_EQ(DrawOne({}, rnd), 0);
  // A table whose rates add up to zero counts as empty: entry 7 isn't returned.
  EXPECT_EQ(DrawOne({{7, 0.0}}, rnd), 0);
}

TEST(CryptoDrawRandom, StaysInUnitRange) {
  CryptoDrawRandom r;
  for (int i = 0; i < 1000; ++i) {
    double v = r.next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
}

}  // namespace
}  // namespace sandrift::server
