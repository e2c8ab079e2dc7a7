// Limits that keep one hostile client from locking owners out or feeding one account: login
// back-off, the failure counters under a flood, account creation per address, mailed coins.
#include <gtest/gtest.h>

#include <string>

#include "accountd/login_limiter.h"
#include "accountd/lru_map.h"
#include "server_fixture.h"

namespace sandrift::server {
namespace {

using testing::ServiceFixture;

TEST(LoginBackoff, WaitDoublesPastTheFreeFailuresUpToTheCap) {
  const BackoffPolicy p{5, 30, 900, 3600};
  const struct {
    std::int64_t failures, since_last, wait;
  } cases[] = {
      {0, 0, 0},   {4, 0, 0},    {5, 0, 30},    {5, 29, 1},   {5, 30, 0},  {6, 0, 60},
      {7, 0, 120}, {10, 0, 900}, {40, 0, 900},  {40, 899, 1}, {40, 3601, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + " failures, " + std::to_string(c.since_last) + " s ago");
    EXPECT_EQ(BackoffWait(c.failures, 1000, p, 1000 + c.since_last), c.wait);
  }
}

TEST(LruMap, AFullMapDropsTheLeastRecentlyTouchedKey) {
  LruMap<int> m(3);
  m.touch("a") = 1;
  m.touch("b") = 2;
  m.touch("c") = 3;
  m.touch("a");      // a is now the most recent
  m.touch("d") = 4;  // b makes room
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.peek("b"), nullptr);
  ASSERT_NE(m.peek("a"), nullptr);
  EXPECT_EQ(*m.peek("a"), 1);
  EXPECT_NE(m.peek("c"), nullptr);
  EXPECT_NE(m.peek("d"), nullptr);
}

class LoginLimits : public ServiceFixture {
 protected:
  void SetUp() override {
    cfg_.limiter_entries = 2000;
    cfg_.new_accounts_per_addr = 0;
    ServiceFixture::SetUp();
  }
  Json Login(const Json& fields, const std::string& peer) {
    peer_ = peer;
    Json r = fields;
    r["url"] = "qlogin";
    return Call(r);
  }
};

// Guessing at an account from one address or from many: the guesser waits out a back-off that
// grows, the owner's own device always gets in, the owner's password from an address that
// never guessed waits seconds at most, and a flood of other keys cannot empty the counters.
TEST_F(LoginLimits, GuessesBackOffWithoutLockingTheOwnerOut) {
  enum Try { OwnDevice, GuesserDevice, GuesserPassword, OwnerPasswordElsewhere };
  struct Case {
    const char* name;
    int guesses;          // wrong passwords
    bool one_address;     // all from the guesser's address, or each from its own
    int flood;            // failures on unknown accounts from as many further addresses
    std::int64_t later;   // seconds after the last guess
    Try attempt;
    const char* error;    // nullptr: logged in
  };
  const int day = cfg_.login_fail_per_account_day;
  const Case cases[] = {
      {"own device right after the guesses", 5, true, 0, 0, OwnDevice, nullptr},
      {"own device during a long back-off", 12, true, 0, 0, OwnDevice, nullptr},
      {"the guesser's next try waits", 5, true, 0, 0, GuesserPassword, "Too many attempts"},
      {"the guesser once its back-off is over", 5, true, 0, 31, GuesserPassword, nullptr},
      {"the guesser after more guesses waits longer", 7, true, 0, 31, GuesserPassword, "Too many attempts"},
      {"the guesser after the longer wait", 7, true, 0, 121, GuesserPassword, nullptr},
      {"another device from the guesser's address", 5, true, 0, 0, GuesserDevice, "Too many attempts"},
      {"the owner's password elsewhere while the guesser waits", 12, true, 0, 0, OwnerPasswordElsewhere, nullptr},
      {"the owner's password after guesses from many addresses", 40, false, 0, 0, OwnerPasswordElsewhere, nullptr},
      {"past a day's guesses the owner waits a few seconds", day, false, 0, 0, OwnerPasswordElsewhere,
       "Too many attempts"},
      {"and then gets in", day, false, 0, cfg_.login_account_pace_seconds, OwnerPasswordElsewhere, nullptr},
      {"the guesser after a flood from more addresses than the counters hold", 5, true, 2100, 0, GuesserPassword,
       "Too many attempts"},
  };
  const BackoffPolicy policy{cfg_.login_fail_per_account, cfg_.login_backoff_seconds, cfg_.login_backoff_max_seconds,
                             cfg_.login_fail_window_seconds};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_ = "10.0.0.1";
    Json owner = NewPlayer("owner-device");
    const std::string pid = owner["pid"];
    for (int i = 0; i < c.guesses; ++i) {
      const std::string from = c.one_address ? "10.1.0.1" : "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
      if (c.one_address) now_ += BackoffWait(i, now_, policy, now_);  // each guess waits out the back-off before it
      EXPECT_EQ(Login({{"id", pid}, {"pass", "guess" + std::to_string(i)}, {"device", "x"}}, from)["error"],
                "Incorrect ID/Password");
    }
    for (int i = 0; i < c.flood; ++i)
      Login({{"id", std::to_string(200000000 + i)}, {"pass", "x"}, {"device", "x"}},
            "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    now_ += c.later;
    const Json right = {{"id", pid}, {"pass", owner["pass"]}, {"device", "owner-device"}};
    Json r = c.attempt == OwnDevice       ? Login({{"id", pid}, {"device", "owner-device"}}, "10.0.0.1")
             : c.attempt == GuesserDevice ? Login({{"id", pid}, {"device", "thief"}}, "10.1.0.1")
             : c.attempt == GuesserPassword ? Login(right, "10.1.0.1")
                                            : Login(right, "10.9.9.9");
    if (c.error) EXPECT_EQ(r["error"], c.error) << r.dump();
    else EXPECT_EQ(r["pid"], pid) << r.dump();
    now_ += 2 * 86400;  // the next case starts with quiet counters
  }
}

// One address makes a few accounts an hour, by any way of logging in; others are not held back.
TEST_F(ServiceFixture, NewAccountsAreLimitedPerAddressPerHour) {
  svc_.reset();
  cfg_.new_accounts_per_addr = 3;
  svc_ = std::make_unique<Service>(cfg_, *pool_, testing::SharedKeys(), content_, nullptr);
  svc_->SetClock([this] { return now_; });
  struct Case {
    const char* name;
    std::string peer;
    std::int64_t later;
    bool made;
  };
  const Case cases[] = {
      {"first", "10.0.0.1", 0, true},           {"second", "10.0.0.1", 10, true},
      {"third", "10.0.0.1", 10, true},          {"fourth within the hour", "10.0.0.1", 10, false},
      {"another address", "10.0.0.2", 0, true}, {"an hour after the first", "10.0.0.1", 3571, true},
      {"and one more", "10.0.0.1", 0, false},
  };
  Json first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now_ += c.later;
    peer_ = c.peer;
    Json r = NewPlayer("dev-" + std::string(c.name));
    if (first.is_null()) first = r;
    if (c.made) EXPECT_TRUE(r.contains("pid")) << r.dump();
    else EXPECT_EQ(r["error"], errors::kTooManyAccounts);
  }
  // A player who has an account still logs in from the full address.
  peer_ = "10.0.0.1";
  EXPECT_EQ(Call({{"id", first["pid"]}, {"device", "dev-first"}, {"url", "qlogin"}})["pid"], first["pid"]);
}

// Coins sent by mail are bounded per sender and day; text-only mail is not.
TEST_F(ServiceFixture, CoinsSentByMailHaveADailyCeilingPerSender) {
  Json me = NewPlayer("a");
  Json friend1 = NewPlayer("b");
  Json friend2 = NewPlayer("c");
  SetCoins(me, 1000000);
  SetStage(me, 10);
  cfg_.mail_coins_received_per_day = cfg_.mail_coins_per_day;  // the receivers' own bound is tested below
  Restart();
  const std::int64_t ceiling = cfg_.mail_coins_per_day;
  struct Case {
    const char* name;
    const Json* to;
    std::int64_t coin, later;
    bool sent;
  };
  const Case cases[] = {
      {"most of the day's coins", &friend1, ceiling - 100, 0, true},
      {"the rest to another player", &friend2, 100, 0, true},
      {"one coin more", &friend1, 1, 0, false},
      {"a letter without coins", &friend1, 0, 0, true},
      {"the next day", &friend2, ceiling, 86400, true},
      {"above the ceiling at once", &friend1, ceiling + 1, 86400, false},
  };
  std::int64_t spent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now_ += c.later;
    Json r = Call(As(me, "sendMail", {{"receiver", (*c.to)["pid"]}, {"subject", "hi"}, {"message", "m"}, {"coin", c.coin}}, false));
    if (c.sent) {
      EXPECT_FALSE(r.contains("error")) << r.dump();
      spent += (c.coin * 105 + 99) / 100;
    } else {
      EXPECT_EQ(r["error"], errors::kMailCoinLimit);
    }
  }
  EXPECT_EQ(Coins(me), 1000000 - spent);
}

}  // namespace
}  // namespace sandrift::server
