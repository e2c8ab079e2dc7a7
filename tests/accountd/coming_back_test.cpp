// What a game that lost touch with the service comes back with: battle results it kept while
// the service could not be reached (credited once per key, under the usual coin rules), and a
// device whose login record is gone (the device login finds its account, never makes one).
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace sandrift::server {
namespace {

using testing::ServiceFixture;

std::int64_t NumberOf(const Json& login) { return std::stoll(login["pid"].get<std::string>()); }

TEST_F(ServiceFixture, ABattleResultIsCreditedOncePerKey) {
  Json me = NewPlayer();
  SetCoins(me, 100);
  const std::string key = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* what;
    Json fields;
    const char* error;  // nullptr: answered with the balance
    std::int64_t coins_after;
    std::int64_t stage_after;
  };
  const Case cases[] = {
      {"a first clear", {{"battle", key}, {"coin", 150}, {"stage", 0}}, nullptr, 250, 0},
      {"the same key again (a lost reply, a restart)", {{"battle", key}, {"coin", 150}, {"stage", 0}}, nullptr, 250, 0},
      {"the same key with other numbers", {{"battle", key}, {"coin", 900}, {"stage", 4}}, nullptr, 250, 0},
      {"another battle", {{"battle", "feed"}, {"coin", 40}}, nullptr, 290, 0},
      {"progress never goes back", {{"battle", "beef"}, {"coin", 0}, {"stage", -1}}, nullptr, 290, 0},
      {"more than a stage pays", {{"battle", "cafe"}, {"coin", cfg_.max_stage_reward + 1}}, "Invalid request", 290, 0},
      {"a negative reward", {{"battle", "cafe"}, {"coin", -5}}, "Invalid request", 290, 0},
      {"a key that is not one", {{"battle", "x'; DROP TABLE players"}, {"coin", 5}}, "Invalid request", 290, 0},
      {"no key", {{"coin", 5}}, "Invalid request", 290, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json r = Call(As(me, "battleReward", c.fields));
    if (c.error) {
      EXPECT_EQ(r["error"], c.error) << r.dump();
    } else {
      ASSERT_FALSE(r.contains("error")) << r.dump();
      EXPECT_EQ(r["coin"], c.coins_after);
      EXPECT_EQ(r["Stage"], c.stage_after);
    }
    EXPECT_EQ(Coins(me), c.coins_after);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ledger WHERE pid = ?", {NumberOf(me)}), 2) << "one row per credited battle";
  // Keys are the player's own: another player's battle under the same key is its own.
  Json other = NewPlayer("device-2");
  EXPECT_EQ(Call(As(other, "battleReward", {{"battle", key}, {"coin", 150}}))["coin"], 150);
}

TEST_F(ServiceFixture, ABattleResultTheCoinRulesRefuseCanComeAgainLater) {
  cfg_.max_daily_stage_coins = 300;
  Restart();
  Json me = NewPlayer();
  EXPECT_EQ(Call(As(me, "battleReward", {{"battle", "a1"}, {"coin", 200}}))["coin"], 200);
  Json refused = Call(As(me, "battleReward", {{"battle", "a2"}, {"coin", 200}, {"stage", 3}}));
  EXPECT_EQ(refused["error"], errors::kDailyCoins) << refused.dump();
  EXPECT_EQ(Coins(me), 200);
  EXPECT_EQ(Scalar("SELECT stage FROM players WHERE pid = ?", {NumberOf(me)}), -1) << "a refused result records nothing";
  // The next day the same result is welcome: its key was not used up by the refusal.
  now_ += 86400;
  Json later = Call(As(me, "battleReward", {{"battle", "a2"}, {"coin", 200}, {"stage", 3}}));
  EXPECT_EQ(later["coin"], 400) << later.dump();
  EXPECT_EQ(later["Stage"], 3);
}

TEST_F(ServiceFixture, TheDeviceLoginFindsTheDevicesAccountAndNeverMakesOne) {
  Json first = NewPlayer("phone-A");
  now_ += 10;
  Json second = NewPlayer("phone-A");  // a second account made on the same device later
  Json elsewhere = NewPlayer("phone-B");
  auto deviceLogin = [&](Json fields) {
    Json r = {{"game", "SandriftTest"}, {"gameVer", "1"}, {"lang", "en"}, {"model", "m"}, {"nick", "Player"}};
    for (auto& [k, v] : fields.items()) r[k] = v;
    r["url"] = "qlogin";
    return Call(r);
  };
  const std::int64_t players = Scalar("SELECT COUNT(*) FROM players");
  struct Case {
    const char* what;
    Json fields;
    const char* error;
    std::string pid;
  };
  const Case cases[] = {
      {"the account last used on the device", {{"recover", 1}, {"device", "phone-A"}}, nullptr, second["pid"]},
      {"the save's own account, named with the device", {{"id", std::stoi(first["pid"].get<std::string>())}, {"device", "phone-A"}},
       nullptr, first["pid"]},
      {"a device the service does not know", {{"recover", 1}, {"device", "phone-C"}}, errors::kDeviceNotMatched, ""},
      {"no device at all", {{"recover", 1}, {"device", ""}}, errors::kDeviceNotMatched, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json r = deviceLogin(c.fields);
    if (c.error) {
      EXPECT_EQ(r["error"], c.error) << r.dump();
    } else {
      ASSERT_FALSE(r.contains("error")) << r.dump();
      EXPECT_EQ(r["pid"], c.pid);
      EXPECT_FALSE(r["accessToken"].get<std::string>().empty());
    }
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM players"), players) << "a device login never makes an account";
  (void)elsewhere;
}

}  // namespace
}  // namespace sandrift::server
