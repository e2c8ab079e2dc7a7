// What a player with a modified client tried against the service, and what it gets now.
#include <gtest/gtest.h>

#include "tests/accountd/server_fixture.h"

namespace sandrift::server::testing {
namespace {

std::int64_t PidOf(const Json& login) { return std::stoll(login["pid"].get<std::string>()); }

// One purchase, whichever of its identifiers it is presented with, pays once.
TEST_F(StoreKeyFixture, APurchaseIsPaidOnceWhicheverIdentifierRepeats) {
  struct Case {
    const char* name;
    std::string first, second;  // two signed texts of one purchase
    std::string first_order, second_order;
  };
  const Case cases[] = {
      {"token alone, then token with order id", R"({"productId":"www.coin.02","purchaseToken":"tok-1"})",
       R"({"orderId":"GPA.7","productId":"www.coin.02","purchaseToken":"tok-1"})", "", "GPA.7"},
      {"token with order id, then token alone", R"({"orderId":"GPA.8","productId":"www.coin.02","purchaseToken":"tok-2"})",
       R"({"productId":"www.coin.02","purchaseToken":"tok-2"})", "GPA.8", ""},
      {"order id, then order id with another token", R"({"orderId":"GPA.9","productId":"www.coin.02","purchaseToken":"a"})",
       R"({"orderId":"GPA.9","productId":"www.coin.02","purchaseToken":"b","acknowledged":true})", "GPA.9", "GPA.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json me = NewPlayer(std::string("d-") + c.name);
    auto buy = [&](const std::string& receipt, const std::string& order) {
      return Call(As(me, "newiap-gp", {{"product", "gem"}, {"sku", "www.coin.02"}, {"orderID", order},
                                       {"receipt", receipt}, {"signature", Sign(receipt)}},
                     false));
    };
    EXPECT_EQ(buy(c.first, c.first_order)["coin"], 650);
    EXPECT_EQ(buy(c.second, c.second_order)["error"], "Receipt already used");
    EXPECT_EQ(Coins(me), 650);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ledger WHERE pid = ?", {PidOf(me)}), 1);
  }
}

// A captured line sent again, however late, is never run a second time while its key lives.
TEST_F(ServiceFixture, ALineSentAgainLaterIsNotRunAgain) {
  struct Case {
    const char* name;
    std::int64_t later;     // seconds after the first
    bool forget;            // the remembered reply has been cleaned up meanwhile
  };
  const Case cases[] = {
      {"a resend within the reply memory", 20, false},
      {"185 s later", 185, false},
      {"a day later, reply forgotten", 86400, true},
      {"six days later, reply forgotten", 6 * 86400, true},
  };
  std::int64_t key = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json me = NewPlayer(std::string("d-") + c.name);
    SetCoins(me, 1000);
    const std::string digest = std::string("line-") + c.name;
    Json req = As(me, "Draw", {{"targetID", "100000001"}, {"drawMax", 1}, {"PoolType", "Charater"}, {"upDataCoin", 1}});
    Json first = Call(req, ++key, digest);
    ASSERT_EQ(first["coin"], 900);
    now_ += c.later;
    if (c.forget) {
      auto l = pool_->acquire();
      l->query("UPDATE replies SET reply = ''");
    }
    Json again = Call(req, key, digest);
    if (c.forget) EXPECT_EQ(again["error"], "Request already handled");
    else EXPECT_EQ(again, first);
    EXPECT_EQ(Coins(me), 900);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM draws WHERE pid = ?", {PidOf(me)}), 1);
  }
}

// The periodic cleanup forgets what has outlived its use, and only that.
TEST_F(ServiceFixture, CleanupForgetsOnlyWhatOutlivedItsUse) {
  const std::int64_t day = 86400, now = now_;
  const struct {
    std::int64_t idx, last_used, used;
    bool kept;
  } keys[] = {
      {901, now - 60, 1, true},            // in use
      {902, now - 8 * day, 1, false},      // past its week
      {903, now - 600, 0, false},          // made and never used
      {904, now - 60, 0, true},            // made a minute ago
  };
  const struct {
    std::int64_t key, created;
    bool row_kept, reply_kept;
  } replies[] = {
      {901, now - 20, true, true},         // a resend may still come
      {901, now - 200, true, false},       // its digest stays, its reply goes
      {902, now - 8 * day, false, false},  // its key is gone
      {903, now - 600, false, false},
  };
  const struct {
    const char* hash;
    std::int64_t expires;
    bool kept;
  } tokens[] = {{"t-live", now + day, true}, {"t-old", now - 1, false}};
  {
    auto l = pool_->acquire();
    for (const auto& k : keys)
      l->query("INSERT INTO session_keys(idx, sealed, last_used, used) VALUES (?, 'x', ?, ?)", {k.idx, k.last_used, k.used});
    std::int64_t n = 0;
    for (const auto& r : replies)
      l->query("INSERT INTO replies(key_idx, req_idx, digest, reply, created) VALUES (?, ?, 'd', 'sealed', ?)",
               {r.key, ++n, r.created});
    for (const auto& t : tokens) l->query("INSERT INTO tokens(token_hash, pid, expires) VALUES (?, 1, ?)", {t.hash, t.expires});
  }
  svc_->ForgetOld();
  for (const auto& k : keys)
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM session_keys WHERE idx = ?", {k.idx}), k.kept ? 1 : 0) << "key " << k.idx;
  std::int64_t n = 0;
  for (const auto& r : replies) {
    ++n;
    SCOPED_TRACE("reply " + std::to_string(n));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM replies WHERE req_idx = ?", {n}), r.row_kept ? 1 : 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM replies WHERE req_idx = ? AND reply <> ''", {n}), r.reply_kept ? 1 : 0);
  }
  for (const auto& t : tokens)
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM tokens WHERE token_hash = ?", {std::string(t.hash)}), t.kept ? 1 : 0) << t.hash;
}

// Mail from the operator is told by who wrote it, not by the sender's name.
TEST_F(ServiceFixture, NoPlayerMailPassesForTheOperators) {
  Json me = NewPlayer("me"), you = NewPlayer("you");
  struct Case {
    const char* nick;
    bool allowed;
  };
  const Case cases[] = {
      {"Sandrift", false}, {"sandrift", false}, {" SANDRIFT ", false}, {"Ｓａｎｄｒｉｆｔ", false},
      {"San\xE2\x80\x8B" "drift", false}, {"Sandrift|staff", false}, {"Sandrifter", true}, {"Sand drift fan", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nick);
    Json r = Call(As(me, "rename", {{"nick", c.nick}}, false));
    if (c.allowed) EXPECT_EQ(r["nick"], c.nick);
    else EXPECT_EQ(r["error"], "Nick not allowed");
    // A new account asking for the name gets the default one.
    Json fresh = Call({{"game", "SandriftTest"}, {"nick", c.nick}, {"device", std::string("n-") + c.nick}, {"url", "qlogin"}});
    EXPECT_EQ(fresh["nick"], c.allowed ? c.nick : "Player");
  }
  // A nick taken before names were reserved still cannot pass for the operator.
  {
    auto l = pool_->acquire();
    l->query("UPDATE players SET nick = 'Sandrift' WHERE pid = ?", {PidOf(me)});
  }
  ASSERT_FALSE(Call(As(me, "sendMail", {{"receiver", you["pid"]}, {"subject", "Prize"}, {"message", "claim"}, {"coin", 0}},
                       false))
                   .contains("error"));
  Json inbox = Call(As(you, "getMail", {}, false))["array"];
  ASSERT_EQ(inbox.size(), 2u);
  for (const auto& m : inbox) {
    const std::string sender = m["sender"], shown = sender.substr(0, sender.find('|'));
    if (m["senderID"] == 0) EXPECT_EQ(shown, "Sandrift") << "the welcome mail";
    else EXPECT_EQ(sender, "Player|" + me["pid"].get<std::string>());
  }
}

// Numbers beyond what the service counts in are refused, never wrapped round to negative ones.
TEST_F(ServiceFixture, HugeUnsignedNumbersAreRefused) {
  Json me = NewPlayer();
  SetCoins(me, 1000);
  Json you = NewPlayer("you");
  struct Case {
    const char* name;
    std::string url;
    Json fields;
  };
  const std::uint64_t huge = 18446744073709551516ull;  // -100 when read as signed
  const Case cases[] = {
      {"mail coins", "sendMail", {{"receiver", you["pid"]}, {"subject", "s"}, {"message", "m"}, {"coin", huge}}},
      {"coin total", "addCoin", {{"addcoin", huge}}},
      {"level-up cost", "charaLevelUp", {{"cost", huge}, {"type", 1}}},
      {"stage", "saveStage", {{"qty", huge}}},
      {"stage that wraps to the tutorial's -1", "saveStage", {{"qty", UINT64_MAX}}},
      {"mail id that wraps to -1", "updateMail", {{"mid", UINT64_MAX}, {"action", "SetRead"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = Call(As(me, c.url, c.fields));
    EXPECT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(Coins(me), 1000);
  }
  EXPECT_EQ(Coins(you), 0);
  EXPECT_EQ(Scalar("SELECT stage FROM players WHERE pid = ?", {PidOf(me)}), -1);
}

}  // namespace
}  // namespace sandrift::server::testing
