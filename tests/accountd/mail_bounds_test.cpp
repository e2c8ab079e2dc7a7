// What mail can carry and how much of it: a mailbox that cannot be flooded out of the
// operator's mail, coins that throw-away accounts cannot pour into one account, and coin
// amounts from the operator that stay within what a balance can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accountd/app.h"
#include "server_fixture.h"

namespace sandrift::server {
namespace {

using testing::ServiceFixture;

// Players act through Call and read the JSON reply, where an "error" member means the request was
// refused. A test steps over a daily limit by adding 86400 seconds to now_.
class MailBounds : public ServiceFixture {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so whatever that builds from cfg_ starts with it. The tests
    // register many accounts, one of them more than cfg_.mails_per_day.
    cfg_.new_accounts_per_addr = 0;
    ServiceFixture::SetUp();
  }
  Json Send(const Json& from, const Json& to, std::int64_t coin = 0, const std::string& text = "hello") {
    return Call(As(from, "sendMail", {{"receiver", to["pid"]}, {"subject", "s"}, {"message", text}, {"coin", coin}}, false));
  }
  // A player who has played: coins to spend and stages cleared.
  Json Player(const std::string& device) {
    // The balance covers the coins a test sends, and the cleared stages avoid the
    // kMailCoinNeedsPlay refusal that an account without play meets.
    Json p = NewPlayer(device);
    SetCoins(p, 100000);
    SetStage(p, 10);
    return p;
  }
};

TEST_F(MailBounds, AMailboxCannotBeFloodedOutOfTheOperatorsMail) {
  Json me = Player("me"), you = Player("you"), other = Player("other");
  const std::string long_text(4000, 'x');
  // Uses up exactly what one sender may send one receiver in a day, so the next letter is the
  // first to be refused.
  for (int i = 0; i < cfg_.mails_per_recipient_day; ++i) ASSERT_FALSE(Send(me, you, 0, long_text).contains("error")) << i;
  EXPECT_EQ(Send(me, you)["error"], errors::kMailLimit);
  EXPECT_FALSE(Send(me, other).contains("error")) << "another receiver still gets mail";
  now_ += 86400;
  EXPECT_FALSE(Send(me, you).contains("error")) << "the next day";
  // Each letter goes to a new receiver, which keeps the per-receiver limit out of it. With the
  // letter just sent, mails_per_day + 1 have been tried today, so the total is used up. The last
  // letter goes to `other`, who got nothing from this sender today, so only the total can refuse
  // it.
  for (int i = 0; i < cfg_.mails_per_day; ++i) Send(me, Player("r" + std::to_string(i)));
  EXPECT_EQ(Send(me, other)["error"], errors::kMailLimit) << "mails in all per day";

  // However much players sent before, the operator's welcome mail is listed.
  {
    auto l = pool_->acquire();
    // The rows go straight into the table, past the sending limits. They are dated a day after the
    // accounts were made, so a listing cut to the newest mails could lose the welcome mail.
    for (int i = 0; i < 250; ++i)
      l->query("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) VALUES (?, 'x|1', ?, 's', 'm', '', '', ?)",
               {std::stoll(you["pid"].get<std::string>()), std::stoll(me["pid"].get<std::string>()), now_});
  }
  Json inbox = Call(As(you, "getMail", {}, false));
  bool welcome = false;
  for (const auto& m : inbox["array"]) welcome = welcome || m["senderID"] == 0;
  EXPECT_TRUE(welcome) << inbox["array"].size() << " mails listed without the operator's";
}

TEST_F(MailBounds, CoinsComeOnlyFromPlayersWhoPlayedAndBoundedPerReceiver) {
  // The restart puts the changed limit into effect.
  cfg_.mail_coins_received_per_day = 2500;
  Restart();
  Json receiver = Player("receiver");
  Json fresh = NewPlayer("throw-away");
  SetCoins(fresh, 1000);  // the welcome coins, collected
  struct Case {
    const char* name;
    Json from;
    std::int64_t coin, later;
    const char* error;  // nullptr: sent
  };
  // The rows run in order against one daily sum of 2500: 1000 and 1000 are taken, a further 1000
  // would make 3000 and is refused, and 500 fills the day exactly. That 500 fits only because a
  // refused mail uses up none of the allowance.
  const Case cases[] = {
      {"a new account that never played", fresh, 500, 0, errors::kMailCoinNeedsPlay},
      {"a letter from it without coins", fresh, 0, 0, nullptr},
      {"a player who played", Player("a"), 1000, 0, nullptr},
      {"another", Player("b"), 1000, 0, nullptr},
      {"one more past what the receiver may get today", Player("c"), 1000, 0, errors::kMailCoinReceiveLimit},
      {"what is left of the day", Player("d"), 500, 0, nullptr},
      {"the next day", Player("e"), 1000, 86400, nullptr},
  };
  // Starts at the receiver's own 100000 and grows by each accepted amount, to 103500 in the end.
  std::int64_t got = Coins(receiver);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now_ += c.later;
    Json r = Send(c.from, receiver, c.coin);
    if (c.error) {
      EXPECT_EQ(r["error"], c.error) << r.dump();
    } else {
      EXPECT_FALSE(r.contains("error")) << r.dump();
      got += c.coin;
    }
  }
  // What was sent is what can be collected.
  std::int64_t collected = 0;
  Json inbox = Call(As(receiver, "getMail", {}, false));
  ASSERT_TRUE(inbox.contains("array")) << inbox.dump();
  for (const auto& m : inbox["array"]) {
    // The operator's mail is passed over because its coins are not counted in `got`, and a letter
    // without coins has nothing to collect.
    if (m["senderID"] == 0 || m["reward"] == "") continue;
    Json r = Call(As(receiver, "updateMail", {{"mid", m["mid"]}, {"action", "CollectAttachment"}}, false));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    // The reply gives the balance after collecting, not the mail's amount, so the last value
    // stands and nothing is summed.
    collected = r["coin"].get<std::int64_t>();
  }
  EXPECT_EQ(collected, got);
}

// The operator's coins: refused above the ceiling, and a stored reward no balance can take is
// never collected as some other number.
TEST_F(MailBounds, OperatorCoinsStayWithinTheCeiling) {
  Json p = NewPlayer();
  const std::string pid = p["pid"];
  struct Case {
    const char* name;
    // Kept as text because one case does not fit a signed 64-bit number.
    std::string coins;
    bool sent;
  };
  const Case cases[] = {
      {"nine quintillion", "9000000000000000000", false},
      {"past the signed range", "99999999999999999999", false},
      {"one above the ceiling", std::to_string(kMaxMailCoins + 1), false},
      {"negative", "-5", false},
      {"the ceiling", std::to_string(kMaxMailCoins), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before and after, so a refusal that still stored a mail would show.
    const std::int64_t mails = Scalar("SELECT COUNT(*) FROM mail WHERE pid = ?", {std::stoll(pid)});
    std::string out;
    int rc = RunAdmin({dir_, ""}, {"mail", "send", "--to", pid, "--subject", "s", "--message", "m", "--coins", c.coins}, out);
    EXPECT_EQ(rc == 0, c.sent) << out;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail WHERE pid = ?", {std::stoll(pid)}), mails + (c.sent ? 1 : 0));
  }
  SetCoins(p, 5);
  {
    auto l = pool_->acquire();
    // Written past the admin command's check. A parser that stops at the first letter, as
    // std::stoll does, would read the last two as 9 and 12 coins.
    for (const char* reward : {"0,0,9000000000000000000", "0,0,9e18", "0,0,12abc"})
      l->query("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) VALUES (?, 'Sandrift', 0, 's', 'm', '', ?, ?)",
               {std::stoll(pid), std::string(reward), now_});
  }
  std::int64_t paid = 5;
  const Json inbox = Call(As(p, "getMail", {}, false));
  for (const auto& m : inbox["array"]) {
    if (m["reward"] == "" ) continue;
    SCOPED_TRACE(m["reward"].get<std::string>());
    Json r = Call(As(p, "updateMail", {{"mid", m["mid"]}, {"action", "CollectAttachment"}}, false));
    const std::string reward = m["reward"];
    // Only the ceiling and 1000 pay out. `paid` adds up as mails are collected, so the order of
    // the inbox does not matter; substr(4) drops the leading "0,0,".
    if (reward == "0,0," + std::to_string(kMaxMailCoins) || reward == "0,0,1000") {
      paid += std::stoll(reward.substr(4));
      EXPECT_EQ(r["coin"], paid) << r.dump();
    } else {
      EXPECT_EQ(r["error"], "Invalid attachment") << r.dump();
    }
  }
  EXPECT_EQ(Coins(p), paid);
}

}  // namespace
}  // namespace sandrift::server
