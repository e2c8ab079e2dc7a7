#pragma once
// What the store holds of one player after a load test: the balance, and the free-coin grants
// and paid draws its ledger records. Checks on the way that the ledger is an unbroken chain
// ending at the balance and that each paid draw has its ledger row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sandrift::it_common {

struct StoredChanges {
  std::int64_t coin = 0;
  int credits = 0;      // "free coins" rows
  std::int64_t draws = 0;  // paid draw records
  bool found = false;
};

template <class Conn>
StoredChanges ReadStoredChanges(Conn& l, std::int64_t pid) {
  StoredChanges s;
  auto coin_rows = l.query("SELECT coin FROM players WHERE pid = ?", {pid});
  EXPECT_EQ(coin_rows.size(), 1u);
  if (coin_rows.size() != 1) return s;
  s.found = true;
  s.coin = coin_rows[0].i64(0);
  EXPECT_GE(s.coin, 0);
  auto ledger = l.query("SELECT delta, bal_before, bal_after, reason FROM ledger WHERE pid = ? ORDER BY id", {pid});
  std::int64_t bal = 0;
  int draw_rows = 0;
  for (const auto& r : ledger) {
    EXPECT_EQ(r.i64(1), bal);
    EXPECT_EQ(r.i64(2), r.i64(1) + r.i64(0));
    bal = r.i64(2);
    if (r.str(3) == "free coins") ++s.credits;
    else ++draw_rows;
  }
  EXPECT_EQ(bal, s.coin);
  s.draws = l.query("SELECT COUNT(*) FROM draws WHERE pid = ? AND paid = 1", {pid})[0].i64(0);
  EXPECT_EQ(s.draws, draw_rows);
  return s;
}

}  // namespace sandrift::it_common
