// Stage coins are bound to play: the game's own flow is always paid, a client that only asks is not.
#include <gtest/gtest.h>

#include "data/records.h"
#include "accountd/coin_pacing.h"
#include "tests/accountd/server_fixture.h"

namespace sandrift::server::testing {
namespace {

class CoinPacing : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_FALSE(content_.stages.empty());
    cfg_.max_stage_reward = content_.max_stage_reward;
    Restart();
  }
  std::int64_t Pid(const Json& login) { return std::stoll(login["pid"].get<std::string>()); }
  // The whole seconds a battle of stage index `i` takes at least, at the fastest speed.
  std::int64_t Battle(std::size_t i) { return (content_.stages[i].shortest_ms + 999) / 1000; }
  std::int64_t Shortest() {
    std::int64_t s = content_.stages[0].shortest_ms;
    for (const auto& st : content_.stages) s = std::min(s, st.shortest_ms);
    return s;
  }
  Json AddCoin(const Json& me, std::int64_t total) { return Call(As(me, "addCoin", {{"addcoin", total}})); }
};

TEST(CoinPace, QuickestBattleCountsTheWavesBeforeTheEndBossAtDoubleSpeed) {
  ReadCsv::Steages st;
  st.steageNumber = 4;
  st.WaveSecond = 20;
  st.BounsCoin = 300;
  st.FirstCoin = 200;
  // Three waves, a road boss, one more wave, then the end boss.
  st.waveDate = {{"1"}, {"2"}, {"3"}, {"B"}, {"5"}, {"B"}};
  auto r = StageRewardsFrom({st});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].shortest_ms, (4 * 20 + 1) * 1000 / 2);
  EXPECT_EQ(r[0].bonus + r[0].first, 500);
}

// A client that only claims coins gets no more than play could have paid.
TEST_F(CoinPacing, ClaimsWithoutPlayAreBoundedByTime) {
  const std::int64_t largest = cfg_.max_stage_reward, shortest_ms = Shortest();
  struct Case {
    const char* name;
    int calls;
    std::int64_t step;     // coins asked per call
    std::int64_t spacing;  // seconds between calls
  };
  const Case cases[] = {
      {"200 calls at once, each the largest reward", 200, largest, 0},
      {"200 calls at once, each a little", 200, 50, 0},
      {"one call a second for ten minutes", 600, largest, 1},
      {"one call every quickest battle", 40, largest, shortest_ms / 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json me = NewPlayer(std::string("dev-") + c.name);
    const std::int64_t start = now_;
    std::int64_t coins = 0;
    for (int i = 0; i < c.calls; ++i) {
      Json r = AddCoin(me, coins + c.step);
      if (!r.contains("error")) coins = r["coin"].get<std::int64_t>();
      now_ += c.spacing;
    }
    const std::int64_t elapsed_ms = (now_ - start) * 1000;
    // Two rewards back to back (a late resend), then one largest reward per quickest battle.
    EXPECT_LE(coins, 2 * largest + elapsed_ms * largest / shortest_ms);
    EXPECT_EQ(Coins(me), coins);
    EXPECT_GT(coins, 0);
  }
}

// The game's own flow at the fastest pace a player can go: every stage's tutorial or first
// clear, a game over in its last wave with the consolation, the retry, and an earlier stage again.
TEST_F(CoinPacing, TheGamesOwnFlowIsNeverRefused) {
  Json me = NewPlayer();
  std::int64_t coins = 0;
  auto pay = [&](std::int64_t reward, const std::string& what) {
    coins += reward;
    Json r = AddCoin(me, coins);
    ASSERT_FALSE(r.contains("error")) << what << ": " << r.dump();
    EXPECT_EQ(r["coin"], coins) << what;
  };
  const auto& st = content_.stages;
  // The tutorial plays stage index 0 with no wave clock: right after the first login.
  pay(st[0].bonus + st[0].first, "tutorial");
  Call(As(me, "saveStage", {{"qty", 0}}));
  for (std::size_t i = 0; i < st.size(); ++i) {
    SCOPED_TRACE("stage index " + std::to_string(i));
    // A game over halfway, paid more than its share can be (under half the bonus), then a retry.
    now_ += Battle(i) / 2;
    pay(st[i].bonus / 2, "game-over share");
    now_ += Battle(i);
    pay(st[i].bonus + st[i].first, "first clear");
    Call(As(me, "saveStage", {{"qty", static_cast<std::int64_t>(i + 1)}}));
    // Then an earlier stage again, its clear bonus only, and a game over in wave 1 (nothing).
    now_ += Battle(0);
    pay(st[0].bonus, "clear again");
    pay(0, "game over in wave 1");
  }
  auto first_clear = Scalar("SELECT COUNT(*) FROM ledger WHERE pid = ? AND reason LIKE 'stage reward: first clear of stage %'",
                            {Pid(me)});
  EXPECT_EQ(first_clear, static_cast<std::int64_t>(st.size()) + 1);
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM ledger WHERE pid = ? AND reason LIKE 'stage reward: game-over share%'", {Pid(me)}), 0);
}

TEST_F(CoinPacing, DailyCeilingAndTheUnpacedServiceOfOnePlayer) {
  struct Case {
    const char* name;
    bool pace;
    std::int64_t daily;
    int calls;
    std::int64_t low, high;  // coins after the calls, each asking 100 more at the same instant
  };
  const Case cases[] = {
      {"paced, no ceiling: the burst only", true, 0, 100, 2 * cfg_.max_stage_reward - 100, 2 * cfg_.max_stage_reward},
      {"unpaced, no ceiling: every call", false, 0, 100, 100 * 100, 100 * 100},
      {"unpaced, ceiling 2500", false, 2500, 100, 2500, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_.coin_pace = c.pace;
    cfg_.max_daily_stage_coins = c.daily;
    Restart();
    Json me = NewPlayer(std::string("d-") + c.name);
    std::int64_t coins = 0;
    for (int i = 0; i < c.calls; ++i) {
      Json r = AddCoin(me, coins + 100);
      if (!r.contains("error")) coins = r["coin"].get<std::int64_t>();
    }
    EXPECT_GE(coins, c.low);
    EXPECT_LE(coins, c.high);
  }
  // The ceiling is per day of the service.
  cfg_.coin_pace = false;
  cfg_.max_daily_stage_coins = 100;
  Restart();
  Json me = NewPlayer("days");
  EXPECT_EQ(AddCoin(me, 100)["coin"], 100);
  EXPECT_EQ(AddCoin(me, 200)["error"], "Daily stage coin limit reached");
  now_ += 86400;
  EXPECT_EQ(AddCoin(me, 200)["coin"], 200);
}

TEST_F(CoinPacing, CheckinDoublingIsNotPaidOnTheClientsWord) {
  Json me = NewPlayer();
  Json r = Call(As(me, "checkin", {{"doublePay", "1"}}, false));
  EXPECT_EQ(r["checkinReward"], "0,0,100");
  EXPECT_EQ(Coins(me), 100);
}

TEST_F(CoinPacing, StatsStayWherePlayCanTakeThem) {
  Json me = NewPlayer();
  auto stats = [&](const char* action, const char* field, Json value) {
    return Call(As(me, "statsUpdate", {{"action", action}, {"field", field}, {"value", value}}, false));
  };
  ASSERT_EQ(stats("set", "playerLvl", 4)["value"], 4.0);
  ASSERT_EQ(stats("earn", "kills", 10)["value"], 10.0);
  struct Case {
    const char* action;
    const char* field;
    Json value;
    const char* error;
  };
  const Case cases[] = {
      {"set", "playerLvl", 9999, "Invalid value"},
      {"earn", "playerLvl", 96, "Invalid value"},
      {"spend", "kills", -1000, "Invalid value"},
      {"earn", "kills", -5, "Invalid value"},
      {"set", "kills", -1, "Invalid value"},
      {"set", "kills", 1e300, "Invalid value"},
      {"earn", "kills", "1e12", "Invalid value"},
      {"set", "gem", 100000, "Field not allowed"},
      {"earn", "credit", 5, "Field not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.field + " " + c.value.dump());
    EXPECT_EQ(stats(c.action, c.field, c.value)["error"], c.error);
  }
  EXPECT_EQ(Scalar("SELECT CAST(value AS INTEGER) FROM stats WHERE pid = ? AND field = 'playerLvl'", {Pid(me)}), 4);
  EXPECT_EQ(Scalar("SELECT CAST(value AS INTEGER) FROM stats WHERE pid = ? AND field = 'kills'", {Pid(me)}), 10);
  EXPECT_EQ(stats("earn", "playerLvl", 95)["value"], 99.0);
}

}  // namespace
}  // namespace sandrift::server::testing
