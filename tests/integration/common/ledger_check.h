#pragma once
// What the store holds of one player after a load test: the balance, and the free-coin grants
// and paid draws its ledger records. Checks on the way that the ledger is an unbroken chain
// ending at the balance and that each paid draw has its ledger row.
#include <gtest/gtest.h>

#include <algorithm>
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

// What the clients know of one player's changes: those acknowledged, and those given up on
// without an answer (each stored once or not at all).
struct KnownChanges {
  int credits = 0, draws = 0;
  int open_credits = 0, open_draws = 0;
};

// Checks the stored changes against what the clients know: every acknowledged one is there and
// none is there twice. Returns how many are stored beyond what the clients can have caused.
inline int CheckChanges(const StoredChanges& s, const KnownChanges& k) {
  EXPECT_GE(s.credits, k.credits) << "an acknowledged coin grant is lost";
  EXPECT_GE(s.draws, k.draws) << "an acknowledged draw is lost";
  const int extra_credits = std::max(0, s.credits - k.credits - k.open_credits);
  const int extra_draws = static_cast<int>(std::max<std::int64_t>(0, s.draws - k.draws - k.open_draws));
  EXPECT_EQ(extra_credits, 0) << "a coin grant counted twice";
  EXPECT_EQ(extra_draws, 0) << "a draw counted twice";
  return extra_credits + extra_draws;
}

}  // namespace sandrift::it_common
