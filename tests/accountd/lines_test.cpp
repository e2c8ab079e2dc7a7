// Lines as they come off the wire: what a forged line tells its sender, and which reply a line
// gets once the client's request numbers have come round again.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "server_fixture.h"

namespace sandrift::server {
namespace {

namespace gs = GameSecurity;

class Lines : public testing::ServiceFixture {
 protected:
  struct Key {
    std::string key, iv;
    std::int64_t idx = 0;
    int next = 1;  // the client's request number: 1…999, then 1 again
    bool nonce = false;  // each line marked as the game marks it
  };
  Key NewKey() {
    Key k{gs::RandomBytes(16), gs::RandomBytes(16)};
    k.idx = svc_->StoreSessionKey(k.key, k.iv);
    return k;
  }
  static std::string Line(const Key& k, const std::string& json) {
    return std::to_string(k.idx) + "@" + gs::NodeEncrypt::EncryptWith(json, k.key, k.iv);
  }
  // The line the client sends for a request of `login`, numbered as the client numbers it.
  std::string Request(Key& k, const Json& login, const std::string& url, Json fields = Json::object()) {
    Json r = {{"game", "SandriftTest"}, {"accessToken", login["accessToken"]}, {"pid", login["pid"]}};
    for (auto& [n, v] : fields.items()) r[n] = v;
    r["url"] = url;
    r["idx"] = k.next;
    if (k.nonce) r["nonce"] = gs::Base64Encode(gs::RandomBytes(8));
    k.next = k.next == 999 ? 1 : k.next + 1;
    return Line(k, r.dump());
  }
  Json Send(const Key& k, const std::string& line, const std::string& peer = "127.0.0.1") {
    return SendTo(*svc_, k, line, peer);
  }
  static Json SendTo(Service& svc, const Key& k, const std::string& line, const std::string& peer = "127.0.0.1") {
    LineResult r = svc.HandleLine(line, peer);
    if (r.outcome != LineOutcome::Reply) return Json();
    return Json::parse(gs::NodeEncrypt::DecryptWith(r.line, k.key, k.iv));
  }
};

// Several processes share the keys: one made by one answers on another at once, though its
// commit did not wait for the disk; and no index is handed out twice, by two processes taking
// blocks of them, or by a restarted one after keys were lost.
TEST_F(Lines, SessionKeysServeEveryProcessAndTheirIndexesAreNeverReused) {
  Json login = NewPlayer();
  Key made_here = NewKey();
  auto other = std::make_unique<Service>(cfg_, *pool_, testing::SharedKeys(), content_, &metrics_);
  other->SetClock([this] { return now_; });
  const LineResult there = other->HandleLine(Request(made_here, login, "loadStage"), "127.0.0.1");
  ASSERT_EQ(there.outcome, LineOutcome::Reply);
  EXPECT_EQ(Json::parse(gs::NodeEncrypt::DecryptWith(there.line, made_here.key, made_here.iv))["Stage"], -1);

  std::set<std::int64_t> given = {made_here.idx};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(given.insert(NewKey().idx).second);
    EXPECT_TRUE(given.insert(other->StoreSessionKey(gs::RandomBytes(16), gs::RandomBytes(16))).second);
  }
  other.reset();
  pool_->acquire()->query("DELETE FROM session_keys");
  svc_ = std::make_unique<Service>(cfg_, *pool_, testing::SharedKeys(), content_, &metrics_);  // restarted
  svc_->SetClock([this] { return now_; });
  EXPECT_GT(NewKey().idx, *given.rbegin());
}

// Handshakes from many clients at once, on two processes sharing the store, well past the
// blocks of indexes each reserves ahead: every index is new, and every key deciphers a query on
// the other process as soon as its index is handed out.
TEST_F(Lines, ConcurrentHandshakesGetFreshIndexesThatServeAtOnceEverywhere) {
  Json login = NewPlayer();
  auto other = std::make_unique<Service>(cfg_, *pool_, testing::SharedKeys(), content_, &metrics_);
  other->SetClock([this] { return now_; });
  const std::string modulus = gs::Base64Decode(testing::SharedKeys().modulus_b64);
  constexpr int kThreads = 6, kEach = 220;  // 1320 keys: each service crosses a block
  std::mutex mu;
  std::set<std::int64_t> given;
  std::vector<std::string> failures;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([&, t] {
      Service& here = t % 2 ? *other : *svc_;
      Service& there = t % 2 ? *svc_ : *other;
      for (int i = 0; i < kEach; ++i) {
        Key k{gs::RandomBytes(16), gs::RandomBytes(16)};
        const std::string peer = "10.0." + std::to_string(t) + "." + std::to_string(i % 200);
        const LineResult hs = here.HandleLine(
            "#" + gs::Base64Encode(gs::RsaEncryptPkcs1(gs::Base64Encode(k.key) + "@" + gs::Base64Encode(k.iv), modulus)),
            peer);
        std::lock_guard lk(mu);
        if (hs.outcome != LineOutcome::Reply) {
          failures.push_back("handshake not answered");
          continue;
        }
        k.idx = std::stoll(hs.line);
        if (!given.insert(k.idx).second) failures.push_back("index " + hs.line + " handed out twice");
        if (i % 20 == 0 && SendTo(there, k, Request(k, login, "loadStage"))["Stage"] != -1)
          failures.push_back("key " + hs.line + " does not serve on the other process");
      }
    });
  for (auto& c : clients) c.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
  EXPECT_EQ(given.size(), static_cast<std::size_t>(kThreads * kEach));
}

// A padding oracle needs the service to tell lines that decipher from lines that do not: every
// failed line ends alike, and a key or an address that fails a few times is not heard again,
// so a forger gets a handful of tries where deciphering one line takes thousands.
TEST_F(Lines, ForgedLinesAllEndAlikeAndSoonEndTheirKey) {
  Json login = NewPlayer();
  Key k = NewKey();
  const std::string valid = Request(k, login, "loadStage");
  ASSERT_EQ(Send(k, valid)["Stage"], -1);
  const std::string b64 = valid.substr(valid.find('@') + 1);
  std::string flipped = valid;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string line;
  };
  const Case forged[] = {
      {"last block changed", flipped},
      {"deciphers but is not JSON", Line(k, "{not json")},
      {"deciphers to JSON that is no request", Line(k, "[1,2]")},
  };
  for (const auto& c : forged) {
    SCOPED_TRACE(c.name);
    LineResult r = svc_->HandleLine(c.line, "127.0.0.1");
    EXPECT_EQ(r.outcome, LineOutcome::Close);
    EXPECT_EQ(r.line, "");
  }
  // Three failures: the key is gone, here and in the store that other processes read.
  EXPECT_EQ(svc_->HandleLine(Request(k, login, "loadStage"), "127.0.0.1").outcome, LineOutcome::Close);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM session_keys WHERE idx = ?", {k.idx}), 0);
  // The player makes a new key and goes on.
  Key fresh = NewKey();
  EXPECT_EQ(Send(fresh, Request(fresh, login, "loadStage"))["Stage"], -1);

  // One address spreading its tries over many keys is not heard once it has failed enough.
  const std::string forger = "10.6.6.6";
  for (int i = 0; i < cfg_.line_fail_per_addr; ++i) {
    Key mine = NewKey();
    svc_->HandleLine(Line(mine, "{not json"), forger);
  }
  Key last = NewKey();
  const std::string good = Request(last, login, "loadStage");
  EXPECT_EQ(svc_->HandleLine(good, forger).outcome, LineOutcome::Close) << "the forger's address is still heard";
  EXPECT_EQ(svc_->HandleLine("#AAAA", forger).outcome, LineOutcome::Close);
  EXPECT_EQ(Send(last, good, "10.7.7.7")["Stage"], -1) << "another address is held back with it";
  now_ += cfg_.line_fail_window_seconds;
  EXPECT_EQ(Send(last, Request(last, login, "loadStage"), forger)["Stage"], -1) << "the address is not heard again after the window";
}

// The network loop deciphers a line to see whether it can answer it itself; one that needs the
// store goes to a worker with the request already read. That reply, the coins it takes and the
// reply a resend of the same line gets are those of the line handled alone.
TEST_F(Lines, ALineTheLoopDecipheredIsHandledAsTheLineItself) {
  Json login = NewPlayer();
  Key k = NewKey();
  ASSERT_EQ(Send(k, Request(k, login, "loadStage"))["Stage"], -1);  // the key has served a query
  SetCoins(login, 1000);

  Json req;
  ASSERT_TRUE(svc_->QuickLine(Request(k, login, "serverTime"), "127.0.0.1", &req)) << "answered on the loop";
  EXPECT_TRUE(req.is_null());

  const std::string draw = Request(k, login, "Draw", {{"targetID", "100000001"}, {"drawMax", 1}, {"PoolType", "Charater"},
                                                      {"upDataCoin", 1}});
  EXPECT_FALSE(svc_->QuickLine(draw, "127.0.0.1", &req));
  ASSERT_EQ(req["url"], "Draw");
  const LineResult first = svc_->HandleLine(draw, "127.0.0.1", &req);
  ASSERT_EQ(first.outcome, LineOutcome::Reply);
  const Json reply = Json::parse(gs::NodeEncrypt::DecryptWith(first.line, k.key, k.iv));
  ASSERT_FALSE(reply.contains("error")) << reply.dump();
  EXPECT_EQ(Send(k, draw), reply) << "a resend gets the first reply";
  EXPECT_EQ(Coins(login), 900) << "charged once";
}

// The client numbers its requests 1…999 and starts again, so the very same request comes back
// as the very same line 999 requests later. A resend gets the reply remembered for it; the
// request after the wrap runs again; an old line replayed out of turn does not.
TEST_F(Lines, RequestNumbersThatComeRoundAgainAreNewRequests) {
  struct Case {
    const char* name;
    std::int64_t later;  // seconds between the first request and its return
  };
  const Case cases[] = {{"back within the resend memory", 0}, {"back once the reply is forgotten", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json login = NewPlayer("device-" + std::string(c.name));
    Key k = NewKey();
    const std::string free_coins = Request(k, login, "coinUpDate");
    EXPECT_EQ(Send(k, free_coins)["coin"], 1000);
    EXPECT_EQ(Send(k, free_coins)["coin"], 1000) << "a resend runs again";
    EXPECT_EQ(Coins(login), 1000);
    for (int i = 0; i < 998; ++i) Send(k, Request(k, login, "loadStage"));
    now_ += c.later;
    if (c.later > 0) svc_->ForgetOld();
    const std::string again = Request(k, login, "coinUpDate");
    ASSERT_EQ(again, free_coins) << "the client's line is the same bytes";
    EXPECT_EQ(Send(k, again)["coin"], 2000);
    EXPECT_EQ(Send(k, again)["coin"], 2000) << "its resend is answered from memory";
    EXPECT_EQ(Coins(login), 2000);
    // Further on, the captured line replayed is not run.
    for (int i = 0; i < 100; ++i) Send(k, Request(k, login, "loadStage"));
    Json replay = Send(k, free_coins);
    EXPECT_TRUE(replay.is_null() || replay.contains("error") || replay["coin"] == 2000) << replay.dump();
    EXPECT_EQ(Coins(login), 2000);
  }
}

// Processes sharing the store each see some of a client's lines. A line one of them ran and the
// client sent again (its answer was lost with that process) reaches another: it gets the reply
// it got, though that process never saw the line and did see the ones around it.
TEST_F(Lines, ALineResentToAnotherProcessGetsTheReplyItGotThere) {
  Service other(cfg_, *pool_, testing::SharedKeys(), content_, &metrics_);
  other.SetClock([this] { return now_; });
  struct Case {
    const char* name;
    bool nonce;
  };
  const Case cases[] = {{"lines as the game marks them", true}, {"lines without a mark", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json login = NewPlayer(std::string("device-") + c.name);
    Key k = NewKey();
    k.nonce = c.nonce;
    ASSERT_EQ(Send(k, Request(k, login, "loadStage"))["Stage"], -1);
    ASSERT_EQ(SendTo(other, k, Request(k, login, "loadStage"))["Stage"], -1);
    const std::string free_coins = Request(k, login, "coinUpDate");
    EXPECT_EQ(Send(k, free_coins)["coin"], 1000);
    EXPECT_EQ(SendTo(other, k, free_coins)["coin"], 1000) << "the resend ran again on the other process";
    EXPECT_EQ(Send(k, free_coins)["coin"], 1000);
    EXPECT_EQ(Coins(login), 1000);
    if (c.nonce) continue;
    // The very same line once the counter came round, the requests between spread over both:
    // the next request, wherever it lands.
    for (int i = 0; i < 998; ++i) SendTo(i % 2 ? other : *svc_, k, Request(k, login, "loadStage"));
    const std::string again = Request(k, login, "coinUpDate");
    ASSERT_EQ(again, free_coins);
    EXPECT_EQ(SendTo(other, k, again)["coin"], 2000);
    EXPECT_EQ(Send(k, again)["coin"], 2000) << "its resend is answered from memory";
    EXPECT_EQ(Coins(login), 2000);
  }
}

}  // namespace
}  // namespace sandrift::server
