// The account service's request handling fed with altered lines and requests: nothing throws,
// every reply is an object, coins never go below zero nor appear from nowhere, and a line sent
// twice is answered the same both times without acting twice.
#include <gtest/gtest.h>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "accountd/service.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/accountd/server_fixture.h"

namespace fuzz_server {

using sandrift::server::Json;
using sandrift::server::LineOutcome;
namespace gs = GameSecurity;

// Sends requests to the account service as JSON through Call and as text lines through HandleLine.
// The two tests that watch coins log two players in, build seed requests from the login replies,
// and then each round read the coin total, send one altered request and compare the total again.
// The other two tests cover key handshakes and extreme nesting. The random numbers come from fixed
// seeds and one shared generator per test, so an added or reordered draw changes every later
// round.
class ServerFuzz : public sandrift::server::testing::ServiceFixture {
 protected:
  // Fuzzed logins make many accounts from one address.
  // Its altered lines would soon end the key and silence the address, and every later line
  // would go unanswered: those limits are off here (they have tests of their own).
  void SetUp() override {
    // Set ahead of the base SetUp, so the limits are already lifted when the fixture is prepared.
    cfg_.new_accounts_per_addr = 0;
    cfg_.line_fail_per_key = 0;
    cfg_.line_fail_per_addr = 0;
    ServiceFixture::SetUp();
  }
  // Summed over all players, so a gift from one player to another leaves the total unchanged and
  // only created or destroyed coins show. SUM over no rows is NULL, which COALESCE turns into 0.
  std::int64_t Coins() { return Scalar("SELECT COALESCE(SUM(coin), 0) FROM players"); }
  std::int64_t LowestCoins() { return Scalar("SELECT COALESCE(MIN(coin), 0) FROM players"); }

  // Requests of every action, as a logged-in client sends them.
  std::vector<Json> Seeds(const Json& me, const Json& other) {
    // Shortens the table below: every request made through it is issued for `me`, while `other`
    // appears only as the receiver of mail and friend requests.
    auto as = [&](const char* url, Json fields, bool pid = true) { return As(me, url, std::move(fields), pid); };
    return {
        Json{{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "m"}, {"nick", "Fuzz"},
             {"device", "fuzz-device"}, {"gcm", ""}, {"url", "qlogin"}, {"idx", 2}},
        Json{{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "m"}, {"id", me["pid"]},
             {"pass", me["pass"]}, {"nick", "Fuzz"}, {"device", "other-device"}, {"url", "qlogin"}, {"idx", 3}},
        as("loadManager", {{"type", "item"}}),
        as("loadManager", {{"type", "LoadCharater"}}),
        as("loadManager", {{"type", "CardPool"}}),
        as("loadStage", {}),
        as("saveStage", {{"qty", 3}}),
        as("addCoin", {{"addcoin", 1500}}),
        as("charaLevelUp", {{"cost", 100}, {"type", 1}}),
        as("Draw", {{"targetID", "100000001"}, {"drawMax", 1}, {"PoolType", "Iteam"}, {"upDataCoin", 0}}),
        as("Draw", {{"targetID", "100000001"}, {"drawMax", 10}, {"PoolType", "Charater"}, {"upDataCoin", 1}}),
        as("coinUpDate", {}),
        as("googleIDUpDate", {{"googleID", "g@example.org"}, {"googleNick", "G"}}),
        as("languageUpDate", {{"lang", "ja"}}),
        as("newiap-gp", {{"sku", "www.coin.01"}, {"orderID", "o-1"}, {"receipt", "r"}, {"signature", "s"}}, false),
        as("getMail", {}, false),
        as("updateMail", {{"mid", "1"}, {"action", "CollectAttachment"}}, false),
        as("QnAquery", {{"message", "help"}}, false),
        as("QnAquery", {}, false),
        as("sendMail", {{"receiver", other["pid"]}, {"subject", "hi"}, {"message", "gift"}, {"coin", 10}}, false),
        as("serverTime", {}, false),
        as("language", {{"lang", "en"}}, false),
        as("rename", {{"nick", "Renamed"}}, false),
        as("statsUpdate", {{"action", "earn"}, {"field", "kills"}, {"value", 5}}, false),
        as("checkin", {}, false),
        as("retreiveLeaderboard", {{"key", "coin"}}, false),
        as("chat", {{"msg", "hello"}, {"channel", 1}}, false),
        as("chat", {{"channel", "0,1"}, {"newerThan", 0}}, false),
        as("friend", {{"action", "add"}, {"param", other["pid"]}}, false),
        as("friend", {{"action", "confirm"}, {"param", other["pid"]}}, false),
        as("saveManager", {}, false),
    };
  }

  void SetUpPlayers() {
    me_ = NewPlayer("device-me");
    other_ = NewPlayer("device-other");
    ASSERT_FALSE(me_.contains("error")) << me_.dump();
    SetCoins(me_, 5000);
  }

  // Coins may grow by at most one stage reward, one free claim or a mail gift per request.
  void ExpectCoinsSound(std::int64_t before, const Json& req, const Json& reply, int it) {
    // Must be read before a SetCoins top-up, which would otherwise count as coins from nowhere.
    // Only growth is bounded; a fall in the total is accepted, since paid actions spend coins.
    const std::int64_t after = Coins();
    EXPECT_GE(LowestCoins(), 0) << "a balance went negative, iteration " << it << ": " << req.dump(-1, ' ', false, Json::error_handler_t::replace) << " -> " << reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_LE(after - before, cfg_.max_stage_reward + cfg_.welcome_coins)
        << "coins appeared, iteration " << it << ": " << req.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  // The login replies of both players; the seeds take `pid` and `pass` from them, and the nesting
  // test takes `accessToken`.
  Json me_, other_;
};

TEST_F(ServerFuzz, AlteredRequestsAreAnsweredWithoutHarm) {
  SetUpPlayers();
  const auto seeds = Seeds(me_, other_);
  // No tokens are needed because this test makes no byte edits: the Mutator serves as the random
  // source for JsonMutator and for the Chance and Below draws.
  fuzz::Mutator m(6001, {});
  fuzz::JsonMutator<Json> jm(m);
  for (int it = 0; it < fuzz::Iterations(1500); ++it) {
    // Walks the 31 seeds in turn, so 1500 rounds give each one at least 48 tries.
    Json req = jm.Mutate(seeds[it % seeds.size()]);
    if (m.Chance(5)) req = jm.RandomValue();
    // An edit may hit the root and leave a bare value; it is wrapped so the service still gets an
    // object. A root of 7 becomes {"url":7}.
    if (!req.is_object()) req = Json{{"url", req}};
    const std::int64_t before = Coins();
    Json reply;
    try {
      reply = Call(req, 0, "");
    } catch (const std::exception& e) {
      FAIL() << "iteration " << it << " threw " << e.what() << ": " << req.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    ASSERT_TRUE(reply.is_object()) << "iteration " << it;
    ExpectCoinsSound(before, req, reply, it);
    if (m.Chance(2)) SetCoins(me_, 5000);  // keep paid actions reachable
    // Adds 0 to 3999 a round, about three million over 1500 rounds, and never turns the clock
    // back.
    now_ += static_cast<std::int64_t>(m.Below(4000));  // days pass now and then, for the daily limits
    // EXPECT failures do not stop a test by themselves; this ends the loop at the first bad round,
    // before later rounds bury it.
    if (HasFailure()) FAIL() << "iteration " << it << ": " << req.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

TEST_F(ServerFuzz, LinesAreAnsweredOnceAndResendsGetTheSameReply) {
  SetUpPlayers();
  const auto seeds = Seeds(me_, other_);
  const std::string key = gs::RandomBytes(16), iv = gs::RandomBytes(16);
  const std::int64_t idx = svc_->StoreSessionKey(key, iv);
  // A line is the key index, "@", then the cipher text; the service finds the key and iv stored
  // above by that index.
  const std::string prefix = std::to_string(idx) + "@";
  fuzz::Mutator m(6002, {"@", "#", "=", "+", "/", "\r", " ", "0"});
  fuzz::JsonMutator<Json> jm(m);
  int req_idx = 100;
  for (int it = 0; it < fuzz::Iterations(800); ++it) {
    Json req = seeds[it % seeds.size()];
    if (m.Chance(50)) req = jm.Mutate(req);
    // Written after the mutation, so it replaces an altered idx. The first round gets 102, and the
    // values stay within 1 to 999, so 800 rounds end before any number repeats.
    if (req.is_object()) req["idx"] = 1 + (++req_idx % 999);
    std::string line = prefix + gs::NodeEncrypt::EncryptWith(req.dump(-1, ' ', false, Json::error_handler_t::replace), key, iv);
    const bool altered = m.Chance(30);
    // About 6% of all rounds become a false handshake, "#" plus edited cipher text without the
    // index; about 24% have the whole line edited, index included.
    if (altered) line = m.Chance(20) ? "#" + m.Mutate(line.substr(prefix.size())) : m.Mutate(line);

    const std::int64_t before = Coins();
    sandrift::server::LineResult first;
    ASSERT_NO_THROW(first = svc_->HandleLine(line, peer_)) << "iteration " << it;
    // A "#" line is a handshake, whose answer is not enciphered with this session key, so it is
    // left out here.
    if (first.outcome == LineOutcome::Reply && line[0] != '#') {
      std::string plain;
      ASSERT_NO_THROW(plain = gs::NodeEncrypt::DecryptWith(first.line, key, iv))
          << "a reply that does not decipher, iteration " << it;
      // With exceptions off, bad JSON yields a discarded value, which the is_object check then
      // reports.
      const Json reply = Json::parse(plain, nullptr, false);
      ASSERT_TRUE(reply.is_object()) << "iteration " << it << ": " << fuzz::Show(plain);
      ExpectCoinsSound(before, req, reply, it);

      // The client resends a line whose reply it missed: same answer, nothing done twice.
      const std::int64_t afterFirst = Coins();
      // Exactly the same bytes, hence the same idx, go in again with no other request between.
      const auto second = svc_->HandleLine(line, peer_);
      ASSERT_EQ(second.outcome, LineOutcome::Reply) << "iteration " << it;
      const Json again = Json::parse(gs::NodeEncrypt::DecryptWith(second.line, key, iv), nullptr, false);
      const std::string action = req.is_object() && req.contains("url") && req["url"].is_string() ? req["url"].get<std::string>() : "";
      // These three actions are excused from the equal-answer check only; the coin check below
      // still covers them.
      if (action != "friend" && action != "retreiveLeaderboard" && action != "chat") {
        EXPECT_EQ(again, reply) << "a resent line got another answer, iteration " << it << ": " << req.dump(-1, ' ', false, Json::error_handler_t::replace);
      }
      EXPECT_EQ(Coins(), afterFirst) << "a resent line acted twice, iteration " << it << ": " << req.dump(-1, ' ', false, Json::error_handler_t::replace);
    } else if (!altered && req.is_object()) {
      // Silence is acceptable for an altered line or a request that is not an object, but not for
      // an intact one.
      ADD_FAILURE() << "a well-formed line got no reply, iteration " << it;
    }
    if (m.Chance(2)) SetCoins(me_, 5000);
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(line);
  }
}

TEST_F(ServerFuzz, HandshakesThatAreNotOursCloseTheConnection) {
  fuzz::Mutator m(6003, {"#", "@", "=", "\r"});
  // Gives the client side the public modulus of the fixture's own key, and must come before the
  // first Encrypt so the service can decipher the result.
  gs::RSAEncrypt::init(gs::Base64Encode(gs::RsaModulusFromPem(sandrift::server::testing::SharedKeys().rsa_private_key_pem)));
  // The plain text is two Base64 strings of 24 characters, each for 16 bytes, joined by "@": 49
  // characters in all.
  const std::string good = "#" + gs::RSAEncrypt::Encrypt(gs::Base64Encode(std::string(16, 'k')) + "@" + gs::Base64Encode(std::string(16, 'v')));
  const auto ok = svc_->HandleLine(good, peer_);
  // Proves the unaltered handshake works; otherwise the loop could pass with every line refused.
  ASSERT_EQ(ok.outcome, LineOutcome::Reply);
  for (int it = 0; it < fuzz::Iterations(200); ++it) {
    std::string line = m.Mutate(good);
    // Properly encrypted random text gets past the RSA step and tests the reading of what is
    // inside.
    if (m.Chance(30)) line = "#" + gs::RSAEncrypt::Encrypt(m.RandomText(60));
    sandrift::server::LineResult r;
    ASSERT_NO_THROW(r = svc_->HandleLine(line, peer_)) << "iteration " << it;
    if (r.outcome == LineOutcome::Reply && !line.empty() && line[0] == '#') {
      // Only a real key pair earns a key index.
      EXPECT_FALSE(r.line.empty());
      for (char c : r.line) EXPECT_TRUE(c >= '0' && c <= '9') << fuzz::Show(r.line);
    }
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(line);
  }
}

TEST_F(ServerFuzz, DeeplyNestedRequestsDoNotExhaustTheStack) {
  SetUpPlayers();
  const std::string key = gs::RandomBytes(16), iv = gs::RandomBytes(16);
  const std::string prefix = std::to_string(svc_->StoreSessionKey(key, iv)) + "@";
  for (int depth : {100, 100000}) {
    for (const char* field : {"url", "nick", "message", "idx"}) {
      // Each level adds an object and an array, so depth 100000 means 200000 open brackets. The
      // text then goes in twice: whole as "subject", and without its first brace so that its field
      // joins the outer object and its last brace closes it. Depth 1 with "nick" ends in
      // "subject":{"nick":[1]},"nick":[1]}.
      std::string text = fuzz::DeepJson(depth, field);
      // The same nesting under a real request's fields.
      text = R"({"game":"SandriftTest","accessToken":)" + me_["accessToken"].dump() + R"(,"url":"sendMail","subject":)" +
             text + "," + text.substr(1);
      sandrift::server::LineResult r;
      // Any outcome will do, so long as the call returns without throwing; a stack overflow would
      // end the whole process.
      ASSERT_NO_THROW(r = svc_->HandleLine(prefix + gs::NodeEncrypt::EncryptWith(text, key, iv), peer_)) << field;
    }
  }
}

}  // namespace fuzz_server

