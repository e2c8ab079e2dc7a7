/*
 * Drives the running account service from outside, over its encrypted TCP line protocol and its
 * HTTP endpoints, and then reads the database directly to see what was really stored. A typical
 * test makes a client, runs the handshake for a session key, logs in for a token and player id,
 * and only then sends queries, because each later line is encrypted under that key and carries
 * that token. The parameterised tests repeat the same steps on SQLite and PostgreSQL; the others
 * start one or two processes of their own or embed the service in the test process. Balances and
 * stages carry over from step to step within a test, so inserting or moving a query shifts the
 * numbers expected after it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "backend.h"
#include "accountd/sql.h"

namespace sandrift::wiretest {
namespace {

using server::SqlPool;

// Opens a connection of its own for each call, so it sees what the service has committed and not
// the service's own view. A statement that yields no rows gives 0, which lets some tests run an
// UPDATE through it and ignore the result.
std::int64_t Count(const std::string& url, const std::string& sql) {
  SqlPool pool(url, 1);
  auto l = pool.acquire();
  auto rows = l->query(sql);
  return rows.empty() ? 0 : rows[0].i64(0);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own, which the
// instantiation further down binds to the two stores.
class Wire : public BackendTest {};

// One long session on one account. The coin steps form a chain: 0, then 1000 from the mail, 2000,
// 2300, 1800 after the level-up and 820 after ten draws, so their order is part of the test.
TEST_P(Wire, EveryActionAnswersInTheShapeTheClientReads) {
  WireClient c = NewClient();
  ASSERT_GT(c.Handshake(), 0);
  Json login = c.Login("device-1");
  ASSERT_TRUE(login.contains("accessToken")) << login.dump();
  for (const char* k : {"time", "pid", "nick", "pass", "stats", "lang", "checkinRow", "checkinTotal", "frdCount"})
    EXPECT_TRUE(login.contains(k)) << k;
  // A new account stands at stage -1, which differs from 0: the saveStage with quantity 0 below
  // moves it from one to the other.
  EXPECT_EQ(login["stats"]["Stage"], -1);
  const std::string pid = c.pid();

  // Loads, in the order and with the fields the entry sequence sends.
  Json items = c.Query("loadManager", {{"type", "item"}, {"pid", "100000001"}});
  // Asking for the first key works because Json is the ordered variant, which keeps the order of
  // the reply's text. With the sorting variant this would say nothing about what the service sent
  // first.
  EXPECT_EQ(items.begin().key(), "array");
  EXPECT_GT(items["array"].size(), 10u);
  Json chars = c.Query("loadManager", {{"type", "LoadCharater"}, {"pid", "100000001"}});
  EXPECT_TRUE(chars["array"][0].contains("Level"));
  Json pools = c.Query("loadManager", {{"pid", pid}, {"type", "CardPool"}});
  ASSERT_FALSE(pools["array"].empty());
  for (const char* k : {"Type", "PickupNo1", "PickupNo2", "PickupNo3", "Round1", "Round2"})
    EXPECT_TRUE(pools["array"][0].contains(k)) << k;
  EXPECT_EQ(c.Query("loadStage", {{"pid", pid}})["Stage"], -1);
  EXPECT_EQ(c.Query("saveStage", {{"pid", pid}, {"qty", 0}})["Stage"], 0);

  // Coins: the welcome mail, free coins, a stage reward, a level-up and draws.
  Json mail = c.Query("getMail");
  ASSERT_EQ(mail["array"].size(), 1u);
  for (const char* k : {"mid", "sender", "senderID", "subject", "message", "url", "reward", "isRead", "isCollected", "createTime"})
    EXPECT_TRUE(mail["array"][0].contains(k)) << k;
  // The mail id arrives as a number but goes back as a string; the reply to updateMail is a number
  // again, hence the std::stol in the next check.
  const std::string mid = std::to_string(mail["array"][0]["mid"].get<long>());
  EXPECT_EQ(c.Query("updateMail", {{"mid", mid}, {"action", "SetRead"}})["mid"], std::stol(mid));
  EXPECT_EQ(c.Query("updateMail", {{"mid", mid}, {"action", "CollectAttachment"}})["coin"], 1000);
  // The second collection has to be refused without paying; the balance of 2000 checked next, 1000
  // from the mail plus 1000 more, would otherwise come out higher.
  EXPECT_EQ(c.Query("updateMail", {{"mid", mid}, {"action", "CollectAttachment"}})["error"], "Already collected");
  EXPECT_EQ(c.Query("coinUpDate", {{"pid", pid}})["coin"], 2000);
  // The addcoin field is the new total and not an amount to add: the balance goes from 2000 to
  // 2300, not to 4300.
  EXPECT_EQ(c.Query("addCoin", {{"pid", pid}, {"addcoin", 2300}})["coin"], 2300);
  EXPECT_EQ(c.Query("charaLevelUp", {{"cost", 500}, {"type", "1"}, {"pid", pid}})["Level"], 1);
  Json draw = c.Query("Draw", {{"targetID", "100000001"}, {"pid", pid}, {"drawMax", 10}, {"PoolType", "Charater"}, {"upDataCoin", 1}});
  ASSERT_EQ(draw.begin().key(), "array");
  EXPECT_EQ(draw["array"].size(), 10u);
  // Ten draws in one request cost 980, where a single paid draw in the later tests costs 100. The
  // balance left is 2300 - 500 - 980 = 820.
  EXPECT_EQ(draw["coin"], 2300 - 500 - 980);
  // With upDataCoin at 0 the draw is a free one. The identical query that follows is refused
  // because the first has used up the day's free draw.
  Json free = c.Query("Draw", {{"targetID", "100000001"}, {"pid", pid}, {"drawMax", 1}, {"PoolType", "Weapon"}, {"upDataCoin", 0}});
  EXPECT_EQ(free["array"].size(), 1u);
  EXPECT_EQ(c.Query("Draw", {{"targetID", "100000001"}, {"pid", pid}, {"drawMax", 1}, {"PoolType", "Weapon"}, {"upDataCoin", 0}})["error"],
            "No free draw left today");

  // Profile and support.
  EXPECT_EQ(c.Query("googleIDUpDate", {{"pid", pid}, {"idToken", IdToken("p@example.org")}, {"googleNick", "P"}})["googleID"],
            "p@example.org");
  EXPECT_EQ(c.Query("languageUpDate", {{"pid", pid}, {"lang", "ja"}})["lang"], "ja");
  EXPECT_EQ(c.Query("QnAquery", {{"hash", c.Hash()}, {"message", "Where is my sword?"}})["result"], "Success");
  EXPECT_EQ(c.Query("QnAquery", {{"hash", "bad"}, {"message", "x"}})["error"], "Invalid hash");
  // 4001 characters is one more than the limit named in the error, so this pins the boundary from
  // above.
  EXPECT_EQ(c.Query("QnAquery", {{"hash", c.Hash()}, {"message", std::string(4001, 'q')}})["error"],
            "Text too long (at most 4000 characters)");
  EXPECT_EQ(c.Query("QnAquery")["array"][0]["QnA"], 0);
  // The third character being a dash means the time starts with a two-character field. The false
  // argument leaves out the game and token fields, so this action has to answer without a login.
  EXPECT_EQ(c.Query("serverTime", Json::object(), false)["time"].get<std::string>()[2], '-');
  EXPECT_EQ(c.Query("language", {{"game", "SandriftTest"}, {"lang", "en"}}, false)["lang"], "en");
  EXPECT_EQ(c.Query("rename", {{"nick", "Ann"}})["nick"], "Ann");
  EXPECT_EQ(c.Query("statsUpdate", {{"action", "earn"}, {"field", "kills"}, {"value", 3}})["value"], 3.0);
  EXPECT_EQ(c.Query("checkin")["checkinRow"], 1);
  EXPECT_EQ(c.Query("retreiveLeaderboard", {{"scoreKey", "kills"}})["myRank"], 1);
  EXPECT_TRUE(c.Query("chat", {{"msg", "hi"}, {"channel", 1}}).contains("chatID"));
  EXPECT_EQ(c.Query("chat", {{"channel", "0,1"}, {"newerThan", 0}})["array"].size(), 1u);
  EXPECT_TRUE(c.Query("friend", {{"action", "suggest"}, {"param", ""}})["array"].is_array());
  EXPECT_EQ(c.Query("newiap-gp", {{"product", "gem"}, {"sku", "www.coin.01"}, {"orderID", "1"}, {"receipt", "{}"}, {"signature", "x"}})["error"],
            "Invalid receipt");
  // These actions must still get a readable reply with an error in it; Query would return a null
  // Json if the service just closed the connection.
  for (const char* other : {"drawPet", "drawHero", "deck", "pet", "build", "breed", "gallery", "mission", "battle", "guild", "trophy", "daily"})
    EXPECT_EQ(c.Query(other)["error"], "Unsupported action") << other;
  EXPECT_EQ(c.Query("saveManager", {{"pid", "100000001"}, {"SaveType", "CharaterBase"}, {"qty", 0}, {"type", 9}})["error"], "Operator only");

  // Player-to-player mail, with coins from a player who has played a few stages.
  EXPECT_EQ(c.Query("saveStage", {{"pid", c.pid()}, {"qty", 3}})["Stage"], 3);
  // The second player borrows the first one's session key and skips the handshake. The account is
  // told by the token that Login stores, so two players can share one key.
  WireClient d = NewClient();
  d.use_key(c);
  ASSERT_TRUE(d.Login("device-2").contains("pid"));
  Json sent = c.Query("sendMail", {{"receiver", std::stoi(d.pid())}, {"subject", "gift"}, {"message", "for you"}, {"coin", 100}});
  EXPECT_EQ(sent["receiver"], d.pid());
  // The coins are the third of the three comma-separated reward fields; the operator's gift of 250
  // in a later test reads "0,0,250" in the same way.
  EXPECT_EQ(d.Query("getMail")["array"][0]["reward"], "0,0,100");

  // Several lines on one connection are answered in order.
  int fd = Connect(svc_->tcp());
  ASSERT_GE(fd, 0);
  // Both lines leave in a single send, so the service has to split the stream at the newlines
  // itself and cannot count on one line per read.
  std::string lines = c.Line("serverTime", Json::object(), false) + c.Line("loadStage", {{"pid", pid}});
  ASSERT_TRUE(SendAll(fd, lines));
  std::string buf, l1, l2;
  // The same buf goes into each read on this connection, because one receive can bring in both
  // replies and the rest must be kept for the next call.
  ASSERT_TRUE(ReadLine(fd, buf, l1, 5000));
  ASSERT_TRUE(ReadLine(fd, buf, l2, 5000));
  EXPECT_TRUE(c.Decode(l1).contains("time"));
  EXPECT_EQ(c.Decode(l2)["Stage"], 3);  // as saved before the mail
  // An acknowledgement of the persistent channel gets no reply; the next line still does.
  ASSERT_TRUE(SendAll(fd, c.RawLine(R"({"clear":1})") + c.Line("serverTime", Json::object(), false)));
  // If the acknowledgement were answered, that answer would be read here in place of the server
  // time and the check for "time" would fail.
  ASSERT_TRUE(ReadLine(fd, buf, l1, 5000));
  EXPECT_TRUE(c.Decode(l1).contains("time"));
  ::close(fd);

  // HTTP: cloud save round trip with the hash check, health and metrics.
  httplib::Client h("127.0.0.1", svc_->http());
  h.set_read_timeout(5);
  // The save ends in % and &, the two characters that break a form body when they are not escaped
  // and unescaped exactly once each way.
  httplib::Params up{{"game", "SandriftTest"}, {"accessToken", c.token()}, {"hash", c.Hash()}, {"save", "my save%&"}};
  auto r = h.Post("/cloudSave2.php", up);
  ASSERT_TRUE(r);
  EXPECT_EQ(Json::parse(r->body)["result"], "Success");
  // The same endpoint reads instead of writes when the save field is absent, so an upload that
  // lost this field would pass for a download.
  httplib::Params down{{"game", "SandriftTest"}, {"accessToken", c.token()}, {"hash", c.Hash()}};
  r = h.Post("/cloudSave2.php", down);
  EXPECT_EQ(Json::parse(r->body)["save"], "my save%&");
  httplib::Params bad{{"game", "SandriftTest"}, {"accessToken", c.token()}, {"hash", "0"}};
  EXPECT_EQ(Json::parse(h.Post("/cloudSave2.php", bad)->body)["error"], "Invalid hash");
  EXPECT_EQ(h.Get("/healthz")->status, 200);
  std::string metrics = h.Get("/metrics")->body;
  EXPECT_NE(metrics.find("sandrift_requests_total{action=\"Draw\"}"), std::string::npos);
  EXPECT_NE(metrics.find("sandrift_request_seconds_bucket"), std::string::npos);
  EXPECT_NE(metrics.find("sandrift_open_connections"), std::string::npos);

  // Stopping comes last and is itself a check: after all this traffic SIGTERM must end the process
  // with status 0 within the time Term allows.
  EXPECT_EQ(svc_->Term(), 0);
}

// The line is built once and sent twice, so both copies carry the same idx and the same
// ciphertext. The second must return the stored reply: 1000 - 100 = 900 both times.
TEST_P(Wire, RepeatedPaidDrawLineChargesOnce) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("dev");
  Json mail = c.Query("getMail");
  c.Query("updateMail", {{"mid", std::to_string(mail["array"][0]["mid"].get<long>())}, {"action", "CollectAttachment"}});
  std::string line = c.Line("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}});
  Json a = c.Decode(c.Exchange(line));
  Json b = c.Decode(c.Exchange(line));  // the client's resend after a lost reply
  ASSERT_TRUE(a.contains("array")) << a.dump();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a["coin"], 900);
  // Equal fields in a newly built line are a new request, since Line moves idx on. It is charged,
  // 900 to 800, and the table ends with two draws for three lines sent.
  EXPECT_EQ(c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}})["coin"], 800);
  EXPECT_EQ(Count(StoreUrl(), "SELECT COUNT(*) FROM draws"), 2);
}

// Paid draws once their pool has been read (on PostgreSQL each then runs as one call of the
// store's function): a refused one changes nothing, a resend gets the first reply, and a pool
// the operator changed is drawn from as it is now.
TEST_P(Wire, PaidDrawsAfterTheFirstAreRefusedAndRepeatedAsTheFirst) {
  // Nonces are switched on before any line is built, so two draws with equal fields still differ
  // in their bytes, and only resending the very same string counts as a repeat.
  WireClient c = NewClient();
  c.set_nonce(true);
  c.Handshake();
  c.Login("dev");
  WireClient other = NewClient();
  other.use_key(c);
  other.set_nonce(true);
  other.Login("dev-2");
  const std::string url = StoreUrl();
  // Sets the balance directly in the store. 250 pays for two draws at 100 and leaves 50, too
  // little for a third, which the first refusal case needs.
  Count(url, "UPDATE players SET coin = 250 WHERE pid = " + c.pid());
  // Builds a line without sending it, so it can be sent twice. Client and player id are separate
  // arguments, so a line can carry one player's token and name another player.
  auto draw = [&](WireClient& w, const std::string& pid, int n = 1) {
    return w.Line("Draw", {{"targetID", "100000001"}, {"pid", pid}, {"drawMax", n}, {"PoolType", "Magic"}, {"upDataCoin", 1}});
  };
  ASSERT_EQ(c.Decode(c.Exchange(draw(c, c.pid())))["coin"], 150);
  const std::string line = draw(c, c.pid());
  const Json first = c.Decode(c.Exchange(line));
  EXPECT_EQ(first["coin"], 50);
  EXPECT_EQ(c.Decode(c.Exchange(line)), first) << "a resend ran again";
  // Joins five figures from the store into one string, for instance "50/3/2/7/4", so a single
  // comparison catches a charge, a ledger entry, a draw, an item or a stored reply left behind by
  // a refused request.
  auto snapshot = [&] {
    return std::to_string(Count(url, "SELECT SUM(coin) FROM players")) + "/" +
           std::to_string(Count(url, "SELECT COUNT(*) FROM ledger")) + "/" +
           std::to_string(Count(url, "SELECT COUNT(*) FROM draws")) + "/" +
           std::to_string(Count(url, "SELECT COUNT(*) FROM items")) + "/" +
           std::to_string(Count(url, "SELECT COUNT(*) FROM replies"));
  };
  // Taken after both paid draws and the resend, when the balance is 50; taking it earlier would
  // make their legitimate changes look like leftovers of a refusal.
  const std::string before = snapshot();
  struct Refused {
    const char* name;
    std::string line;
    const char* error;
  };
  const Refused refused[] = {
      {"not enough coins", draw(c, c.pid()), "Not enough coins"},
      {"another player's id", draw(c, other.pid()), "Access denied"},
      {"a token gone by", [&] {
         WireClient stale = NewClient();
         stale.use_key(c);
         // The key and the player id are right and only the token is wrong, so the refusal can
         // only be about the token. The reply can be decoded with c below because both clients
         // hold the same key.
         stale.set_token("not-a-token", c.pid());
         return draw(stale, c.pid());
       }(), "Invalid Token"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(c.Decode(c.Exchange(r.line))["error"], r.error);
    EXPECT_EQ(snapshot(), before);
  }
  // The operator changes the pool to magic items only (it gave 40 % others): the next draw
  // follows it. Ten draws of the pool as it was would all be magic items 0.6 % of the time.
  Count(url, "UPDATE pools SET pickup1 = 0, round2 = 100 WHERE type = 'Magic'");
  // 980 is exactly the price of ten draws, so a final balance of 0 shows the charge was full and
  // had no remainder.
  Count(url, "UPDATE players SET coin = 980 WHERE pid = " + c.pid());
  Json after = c.Decode(c.Exchange(draw(c, c.pid(), 10)));
  ASSERT_EQ(after["coin"], 0) << after.dump();
  for (const auto& v : after["array"])
    EXPECT_TRUE(v.get<int>() > 3000 && v.get<int>() < 4000) << "drawn from the pool as it was before the change: " << v;
}

// Works in two stages: first lines that end the connection without a reply, then well-formed
// queries that get an error. One snapshot from before both must still match after the second
// stage.
TEST_P(Wire, BadInputIsRefusedAndChangesNothing) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("dev");
  WireClient other = NewClient();
  other.use_key(c);
  other.Login("dev-2");
  // Gives the players a coin sum and a ledger entry to compare with; the snapshot would otherwise
  // start from balances that had never moved.
  c.Query("addCoin", {{"pid", c.pid()}, {"addcoin", 400}});
  const std::string url = StoreUrl();
  auto snapshot = [&] {
    return std::to_string(Count(url, "SELECT COUNT(*) FROM players")) + "/" +
           std::to_string(Count(url, "SELECT SUM(coin) FROM players")) + "/" +
           std::to_string(Count(url, "SELECT COUNT(*) FROM ledger")) + "/" +
           std::to_string(Count(url, "SELECT COUNT(*) FROM draws")) + "/" +
           std::to_string(Count(url, "SELECT SUM(stage) FROM players"));
  };
  const std::string before = snapshot();

  std::string valid = c.Line("serverTime", Json::object(), false);
  // Keeps the newline that ends the line, so the cases that append b64 need none of their own,
  // while the truncated one cuts it off and has to add it.
  std::string b64 = valid.substr(valid.find('@') + 1);
  struct Closing {
    const char* name;
    std::string line;
  };
  // Just three of these name this client's key index and reach its key: the truncated one and the
  // two that decipher to something other than a request. Adding or removing a case of that kind
  // changes when the key is revoked, which the check after the loop depends on.
  const Closing closing[] = {
      {"garbage", "hello there\n"},
      {"truncated Base64", std::to_string(c.index()) + "@" + b64.substr(0, 10) + "\n"},
      {"wrong key index", "999999@" + b64},
      {"index without digits", "x1@" + b64},
      {"handshake that does not decipher", "#AAAA\n"},
      {"1 MiB line", std::string(1 << 20, 'A') + "\n"},
      // Deciphered but no request: ends the same way, so a forger learns nothing from it.
      {"not JSON", c.RawLine("{not json")},
      {"not an object", c.RawLine("[1,2]")},
  };
  for (const auto& k : closing) {
    SCOPED_TRACE(k.name);
    int fd = Connect(svc_->tcp());
    ASSERT_GE(fd, 0);
    // The result is ignored on purpose: the service may close while the 1 MiB line is still being
    // sent, which makes the send fail. What counts is the close, checked next.
    SendAll(fd, k.line);
    EXPECT_TRUE(ClosedByPeer(fd, 5000));
    ::close(fd);
  }
  // Three lines of its key failed: the key is revoked, and the client makes a new one.
  EXPECT_EQ(c.Exchange(c.Line("serverTime", Json::object(), false)), "");
  // The account survives its key: the token and player id stay in the client, and only the key and
  // its index are replaced. The old key kept by the second client is of no use now, but from here
  // on only its player id is needed.
  c.Handshake();

  // Another player's pid with my token, and SQL metacharacters in text fields.
  const std::string evil = "1'; DROP TABLE players; --";
  struct Refused {
    const char* name;
    std::string url;
    Json fields;
    const char* error;
  };
  // Every entry is a well-formed line under a valid key and token, so it gets an encrypted error
  // rather than a closed connection. The expected text shows which check stopped it, the owner
  // check or the check of one field.
  const Refused refused[] = {
      {"coins for another", "addCoin", {{"pid", other.pid()}, {"addcoin", 100}}, "Access denied"},
      {"stage for another", "saveStage", {{"pid", other.pid()}, {"qty", 5}}, "Access denied"},
      {"draw for another", "Draw", {{"targetID", "100000001"}, {"pid", other.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 0}}, "Access denied"},
      {"metacharacters as pid", "addCoin", {{"pid", evil}, {"addcoin", 1}}, "Access denied"},
      {"metacharacters as total", "addCoin", {{"pid", c.pid()}, {"addcoin", evil}}, "Invalid coin total"},
      {"metacharacters as pool", "Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", evil}, {"upDataCoin", 1}}, "Unknown pool"},
      {"metacharacters as target", "Draw", {{"targetID", evil}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}}, "Invalid draw catalogue"},
      {"metacharacters as mail id", "updateMail", {{"mid", evil}, {"action", "Delete"}}, "Invalid request"},
      {"metacharacters as receiver", "sendMail", {{"receiver", evil}, {"subject", evil}, {"message", evil}, {"coin", 1}}, "Unknown receiver"},
      {"metacharacters as stats field", "statsUpdate", {{"action", "set"}, {"field", "coin"}, {"value", 1}}, "Field not allowed"},
      {"metacharacters as level type", "charaLevelUp", {{"cost", 500}, {"type", evil}, {"pid", c.pid()}}, "Invalid request"},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c.Query(k.url, k.fields)["error"], k.error);
  }
  // Has to stand before the rename and the question below, since this is the last point at which
  // nothing is meant to have changed.
  EXPECT_EQ(snapshot(), before);
  // Text fields keep metacharacters as plain text.
  EXPECT_EQ(c.Query("rename", {{"nick", "O'Brien\"; --"}})["nick"], "O'Brien\"; --");
  EXPECT_EQ(c.Query("QnAquery", {{"hash", c.Hash()}, {"message", evil}})["result"], "Success");
  EXPECT_EQ(c.Query("QnAquery")["array"][0]["message"], evil);
  EXPECT_EQ(c.Query("loadManager", {{"type", evil}, {"pid", c.pid()}})["error"], "Unknown type");
  // Three and not two, because the store holds one player row besides the two accounts logged in
  // here. It also shows that the DROP TABLE text, by now stored as a message, was never run.
  EXPECT_EQ(Count(url, "SELECT COUNT(*) FROM players"), 3);
  // A token of a stranger is no token at all.
  WireClient stranger = NewClient();
  stranger.use_key(c);
  stranger.set_token("forged", c.pid());
  EXPECT_EQ(stranger.Query("loadStage", {{"pid", c.pid()}})["error"], "Invalid Token");
  // Still serving.
  EXPECT_TRUE(c.Query("serverTime", Json::object(), false).contains("time"));
}

// The client neither shakes hands nor logs in again, so both the session key and the token must
// have been read back from storage. Its ports have to be replaced, because the service asks for
// port 0 and may get others at each start.
TEST_P(Wire, SessionKeyOutlivesARestart) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("dev");
  EXPECT_EQ(svc_->Term(), 0);
  svc_->Start();
  c.set_ports(svc_->tcp(), svc_->http());
  EXPECT_EQ(c.Query("loadStage", {{"pid", c.pid()}})["Stage"], -1);
}

TEST_P(Wire, OperatorCommands) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("dev");
  c.Query("QnAquery", {{"hash", c.Hash()}, {"message", "help"}});
  c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 0}});
  // Runs the program's admin mode as a second process on the same data directory or database while
  // the service is up. Error output is merged into the text, so a failed check can print it, and
  // the exit status comes back beside it.
  auto admin = [&](const std::string& args) {
    std::string cmd = Binary() + " admin --data " + svc_->dir() + (db_.empty() ? "" : " --db '" + db_ + "'") + " " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int st = ::pclose(p);
    return std::make_pair(WEXITSTATUS(st), out);
  };
  auto [rc, out] = admin("mail send --to " + c.pid() + " --subject Gift --message 'For you' --coins 250");
  EXPECT_EQ(rc, 0) << out;
  Json mail = c.Query("getMail");
  // The welcome mail and the gift make two. The newest comes first, which is why the gift is at
  // index 0.
  ASSERT_EQ(mail["array"].size(), 2u);
  EXPECT_EQ(mail["array"][0]["subject"], "Gift");
  EXPECT_EQ(mail["array"][0]["reward"], "0,0,250");
  std::tie(rc, out) = admin("mail send --to all --subject News --message Hello");
  EXPECT_NE(out.find("sent 1 mail"), std::string::npos) << out;
  std::tie(rc, out) = admin("qna list");
  EXPECT_NE(out.find("help"), std::string::npos) << out;
  std::tie(rc, out) = admin("qna answer --to " + c.pid() + " --message 'Try again'");
  EXPECT_EQ(rc, 0) << out;
  // Index 0 is the player's question with QnA 0; the operator's answer follows it with QnA 1.
  EXPECT_EQ(c.Query("QnAquery")["array"][1]["QnA"], 1);
  std::tie(rc, out) = admin("players list");
  EXPECT_NE(out.find(c.pid()), std::string::npos);
  std::tie(rc, out) = admin("players show " + c.pid());
  EXPECT_NE(out.find("character 1 level 1 rank 1"), std::string::npos) << out;
  std::tie(rc, out) = admin("draws --player " + c.pid());
  // The pool name and the word "free" come from the free Magic draw made at the top of the test,
  // so that query has to stay although its reply is not looked at.
  EXPECT_NE(out.find("Magic"), std::string::npos) << out;
  EXPECT_NE(out.find("free"), std::string::npos) << out;
  std::tie(rc, out) = admin("pools set --type Weapon --pickups 1002 --round2 70");
  EXPECT_EQ(rc, 0) << out;
  std::tie(rc, out) = admin("pools list");
  // A single pick-up is padded with zeros to three fields, so --pickups 1002 is listed as
  // 1002,0,0.
  EXPECT_NE(out.find("Weapon\tpickups=1002,0,0\tRound1=0\tRound2=70"), std::string::npos) << out;
  // The running service has to show the new pool values without a restart, although another
  // process wrote them.
  Json pools = c.Query("loadManager", {{"pid", c.pid()}, {"type", "CardPool"}});
  bool found = false;
  for (auto& p : pools["array"])
    if (p["Type"] == "Weapon") found = p["PickupNo1"] == 1002 && p["Round2"] == 70.0;
  EXPECT_TRUE(found);
  std::tie(rc, out) = admin("players show 12345");
  EXPECT_NE(rc, 0);
}

// Each case must end with a non-zero status and name the offending option or file in its output,
// so that an operator can tell what to correct.
TEST(Accountd, BadOptionsAreRefusedBeforeStarting) {
  // The empty case is the one run without --data, to show that the option is required. The last
  // two tell a key file that does not exist from one that exists but holds no key.
  const struct {
    const char* args;
    const char* mentions;
  } cases[] = {
      {"--tcp-port 99999", "--tcp-port"},
      {"--threads 0", "--threads"},
      {"--log-level loud", "--log-level"},
      {"", "--data"},
      {"--coin-pace sometimes", "--coin-pace"},
      {"--max-daily-stage-coins -5", "--max-daily-stage-coins"},
      {"--identity-public-key /nonexistent/provider.pem", "/nonexistent/provider.pem"},
      {"--identity-public-key /etc/hostname", "identity public key 1 is not a PEM RSA public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Bounded: a service that wrongly starts is stopped after 10 s.
    const std::string cmd = "timeout 10 " + Binary() + " " + (std::string(c.args).empty() ? "" : "--data /nonexistent/accountd-test ") + c.args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int st = ::pclose(p);
    // This check alone is not enough: timeout also exits with a non-zero status when it has to
    // stop a service that did start. The search for "listening" below covers that case.
    EXPECT_NE(WEXITSTATUS(st), 0) << out;
    EXPECT_NE(out.find(c.mentions), std::string::npos) << out;
    EXPECT_EQ(out.find("listening"), std::string::npos) << out;
  }
}

// Draws through the wire land on the published entries in the published proportions
// (the cryptographic source; a loose bound, the seeded 100,000-draw test is the exact one).
TEST_P(Wire, DrawsThroughTheWireFollowThePublishedRates) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("dev");
  std::string cmd = Binary() + " admin --data " + svc_->dir() + (db_.empty() ? "" : " --db '" + db_ + "'") +
                    " mail send --to " + c.pid() + " --subject Coins --message x --coins 95000 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The newest mail is at index 0, so this is the operator's and not the welcome mail. The welcome
  // mail stays uncollected, which is why the balance is 95000 and not 96000.
  long mid = c.Query("getMail")["array"][0]["mid"].get<long>();
  ASSERT_EQ(c.Query("updateMail", {{"mid", std::to_string(mid)}, {"action", "CollectAttachment"}})["coin"], 95000);
  // Maps an item number to how often it was drawn; after ten rounds of a hundred draws the counts
  // add up to 1000.
  std::map<int, int> seen;
  for (int i = 0; i < 10; ++i) {
    Json r = c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 100}, {"PoolType", "Magic"}, {"upDataCoin", 1}});
    ASSERT_EQ(r["array"].size(), 100u) << r.dump();
    for (auto& v : r["array"]) ++seen[v.get<int>()];
  }
  // The Magic pool of the shipped tables: one pick-up (3004) at Round2 60.
  Json pools = c.Query("loadManager", {{"pid", c.pid()}, {"type", "CardPool"}});
  Json magic;
  for (auto& p : pools["array"])
    if (p["Type"] == "Magic") magic = p;
  ASSERT_EQ(magic["PickupNo1"], 3004);
  ASSERT_EQ(magic["PickupNo2"], 0);
  const double R = magic["Round2"].get<double>();
  Json items = c.Query("loadManager", {{"type", "item"}, {"pid", "100000001"}});
  std::map<int, double> rate;
  // The catalogue is walked twice because each group's share is divided evenly among its members,
  // so the group sizes must be known before any rate can be set. The pick-up has its own share and
  // is left out of the count.
  int magic_n = 0, weapon_n = 0, summon_n = 0;
  for (auto& it : items["array"]) {
    int n = std::stoi(it["type"].get<std::string>());
    if (n == 3004) continue;
    if (n > 3000 && n < 4000) ++magic_n;
    else if (n > 1000 && n < 2000) ++weapon_n;
    else if (n > 5000 && n < 6000) ++summon_n;
  }
  // With R at 60 the pick-up gets 12 %, the other magic items share 48 %, and weapons and summons
  // share 20 % each, 100 % in all. Items outside these number ranges get no rate and must not be
  // drawn.
  for (auto& it : items["array"]) {
    int n = std::stoi(it["type"].get<std::string>());
    if (n == 3004) rate[n] = R * 0.2;
    else if (n > 3000 && n < 4000) rate[n] = R * 0.8 / magic_n;
    else if (n > 1000 && n < 2000) rate[n] = (100 - R) * 0.5 / weapon_n;
    else if (n > 5000 && n < 6000) rate[n] = (100 - R) * 0.5 / summon_n;
  }
  // Sums the squared deviations, each divided by its expected count. The pick-up at 12 % is
  // expected 120 times in 1000 draws, so seeing it 130 times adds 100 / 120, about 0.83. The bound
  // below is tied to the number of rated items and has to be worked out anew if the catalogue
  // grows.
  double chi = 0;
  for (auto& [n, r] : rate) {
    double expected = 1000 * r / 100;
    // Indexing the map inserts a zero for an item that never came up, so a missing item counts
    // with its full expected value instead of being passed over.
    double d = seen[n] - expected;
    chi += d * d / expected;
  }
  // An item without a rate never entered the sum above, so a low result would hide it; this loop
  // catches it.
  for (auto& [n, k] : seen) EXPECT_TRUE(rate.count(n)) << "drawn " << n << " is not in the pool";
  // 23 degrees of freedom; 62 is far out in the tail (p < 1e-5).
  EXPECT_LT(chi, 62.0);
  EXPECT_EQ(c.Query("loadStage", {{"pid", c.pid()}})["Stage"], -1);
}

// Goes through the ways into an account in turn: the known device, the password from any device,
// and an identity token. The attempt limit is tried after the first two, because it then blocks
// even the right password for that id.
TEST_P(Wire, LoginGuards) {
  WireClient c = NewClient();
  c.Handshake();
  Json first = c.Login("phone-A");
  const std::string pid = first["pid"], pass = first["pass"];
  // Fills in the fields common to every login and sends no token, so the result depends only on
  // the credentials a case passes.
  auto login = [&](Json fields) {
    Json r = {{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "it"}};
    for (auto& [k, v] : fields.items()) r[k] = v;
    return c.Query("qlogin", r, false);
  };
  EXPECT_EQ(login({{"id", std::stoi(pid)}, {"nick", "Player"}, {"device", "phone-A"}, {"gcm", ""}})["pid"], pid);
  EXPECT_EQ(login({{"id", std::stoi(pid)}, {"nick", "Player"}, {"device", "phone-B"}, {"gcm", ""}})["error"], "Device not matched");
  EXPECT_EQ(login({{"id", pid}, {"pass", pass}, {"nick", "Player"}, {"device", "phone-B"}, {"gcm", ""}})["pid"], pid);
  // After these four failures even the right password is refused, so the limit counts attempts and
  // does not reveal that the guess was correct.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(login({{"id", pid}, {"pass", "wrong"}, {"nick", "Player"}, {"device", "x"}, {"gcm", ""}})["error"],
              "Incorrect ID/Password");
  EXPECT_EQ(login({{"id", pid}, {"pass", pass}, {"nick", "Player"}, {"device", "x"}, {"gcm", ""}})["error"], "Too many attempts");
  // The first login with this token creates an account. The next one, from another device, must
  // land on the same player id, since the verified address identifies the player.
  Json g = login({{"nick", "Gee"}, {"device", "d"}, {"gcm", ""}, {"idToken", IdToken("gee@example.org")}});
  EXPECT_EQ(g["googleID"], "gee@example.org");
  EXPECT_EQ(login({{"nick", "Gee"}, {"device", "e"}, {"gcm", ""}, {"idToken", IdToken("gee@example.org")}})["pid"], g["pid"]);
  // The linked e-mail alone is no login: it returned the owner's id and password.
  Json taken = login({{"nick", "Mallory"}, {"device", "m"}, {"gcm", ""}, {"google", "gee@example.org"}});
  EXPECT_EQ(taken["error"], "Identity token required");
  EXPECT_FALSE(taken.contains("pass"));
}

// Saves as large as the service promises come through the real HTTP listener.
TEST_P(Wire, LargeCloudSavesAreAccepted) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("saver");
  std::string cjk;
  for (int i = 0; i < 9000; ++i) cjk += "\xE5\xAD\x98";  // 9,000 characters of three bytes each
  struct Case {
    const char* name;
    std::string save;
    const char* error;
  };
  // The length limit is on the decoded save: 2^20 - 2 letters plus the two last characters make
  // 1,048,576 bytes, which must pass. The encoded form is longer, because % and & take three
  // characters each, and so does every byte of the three-byte characters.
  const Case cases[] = {
      {"9,000 characters", std::string(8998, 's') + "%&", nullptr},
      {"9,000 three-byte characters", cjk + "%&", nullptr},
      {"the largest allowed", std::string((1 << 20) - 2, 'L') + "%&", nullptr},
      {"one byte too many", std::string(1 << 20, 'L') + "%&", "Save too large"},
  };
  httplib::Client h("127.0.0.1", svc_->http());
  h.set_read_timeout(10);
  h.set_write_timeout(10);
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto up = h.Post("/cloudSave2.php",
                     httplib::Params{{"game", "SandriftTest"}, {"accessToken", c.token()}, {"hash", c.Hash()}, {"save", cs.save}});
    ASSERT_TRUE(up);
    // Checked for the refused save too: its error travels in the body of a 200 reply.
    ASSERT_EQ(up->status, 200);
    Json r = Json::parse(up->body);
    // Reads the stored save back after each upload. A refused one must not have replaced what the
    // case before it stored.
    auto down = h.Post("/cloudSave2.php", httplib::Params{{"game", "SandriftTest"}, {"accessToken", c.token()}, {"hash", c.Hash()}});
    ASSERT_TRUE(down);
    if (cs.error) {
      EXPECT_EQ(r["error"], cs.error);
      EXPECT_NE(Json::parse(down->body).value("save", ""), cs.save);
    } else {
      EXPECT_EQ(r["result"], "Success");
      EXPECT_EQ(Json::parse(down->body)["save"], cs.save);
    }
  }
}

// A battle's rewards through the real service are paid; a flood of claims is not.
TEST_P(Wire, StageCoinsFollowPlayThroughTheRealService) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("player");
  const std::string pid = c.pid();
  // The argument is the new total, as the client keeps it, so the caller must add a reward to its
  // own sum before claiming it.
  auto add = [&](std::int64_t total) { return c.Query("addCoin", {{"pid", pid}, {"addcoin", total}}); };
  // The first clear of stage 1 (180 + 120), a game over in wave 4 of 6 ((4 − 1) ÷ 12 × 180),
  // the retry cleared (first clear of stage 1 again, before progress is saved).
  std::int64_t coins = 0;
  // The totals sent are 300, 345 and 645. All three must pass at once, because a player can finish
  // a few battles before the pacing has anything to object to.
  for (std::int64_t reward : {300, 45, 300}) {
    coins += reward;
    ASSERT_EQ(add(coins)["coin"], coins) << reward;
  }
  EXPECT_EQ(c.Query("saveStage", {{"pid", pid}, {"qty", 1}})["Stage"], 1);
  // Now 200 claims of the largest reward (the last stage's first clear, 1920 + 1280) at once.
  const auto t0 = std::chrono::steady_clock::now();
  int accepted = 0;
  for (int i = 0; i < 200; ++i) {
    // After a refusal coins is unchanged, so the next round claims the same total again; only an
    // accepted claim moves the base up by 3200.
    Json r = add(coins + 3200);
    if (r.contains("coin") && r["coin"] == coins + 3200) {
      coins += 3200;
      ++accepted;
    } else {
      EXPECT_EQ(r["error"], "Stage coins come faster than play");
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The allowance grows with the time the loop took, so a slow machine does not fail the test: 10
  // seconds allow 2 + 0 + 1 = 3 claims, 120 seconds allow 2 + 2 + 1 = 5.
  EXPECT_LE(accepted, 2 + static_cast<int>(seconds / 50) + 1);
  EXPECT_EQ(c.Query("loadStage", {{"pid", pid}})["Stage"], 1);
  SqlPool pool(StoreUrl(), 1);
  auto l = pool.acquire();
  // The stored balance must equal the client's own sum, 645 + 3200 for each accepted claim, so a
  // claim that was refused but still paid would show here.
  EXPECT_EQ(l->query("SELECT coin FROM players WHERE pid = ?", {std::stoll(pid)})[0].i64(0), coins);
  EXPECT_EQ(l->query("SELECT reason FROM ledger WHERE pid = ? ORDER BY id LIMIT 1", {std::stoll(pid)})[0].str(0),
            "stage reward: first clear of stage 1 (+300)");
}

// Battle results a game kept while it could not reach the service: each key is credited once,
// however often it comes, and the stage coins' pacing holds for them as for any other.
TEST_P(Wire, BattleResultsAreCreditedOncePerKeyAndPacedAsStageCoins) {
  WireClient c = NewClient();
  c.Handshake();
  c.Login("player");
  const std::string pid = c.pid();
  // A stage below -1 is left out of the request. -1 itself is still sent, as it is a real stage
  // value, so callers pass -2 for a battle without progress.
  auto result = [&](const std::string& key, std::int64_t coin, std::int64_t stage) {
    Json fields{{"pid", pid}, {"battle", key}, {"coin", coin}};
    if (stage >= -1) fields["stage"] = stage;  // a game over records no progress
    return c.Query("battleReward", fields);
  };
  Json first = result("a0", 500, 0);
  EXPECT_EQ(first["coin"], 500) << first.dump();
  EXPECT_EQ(first["Stage"], 0);
  EXPECT_EQ(first["credited"], 1);
  // The same key again returns the unchanged balance with credited at 0 rather than an error, so a
  // game that lost the first reply can drop the result from its queue.
  Json again = result("a0", 500, 0);
  EXPECT_EQ(again["coin"], 500) << again.dump();
  EXPECT_EQ(again["credited"], 0);
  int accepted = 0;
  for (int i = 0; i < 20; ++i) {
    // Each round uses a new key, so a refusal here comes from the pacing and not from the rule of
    // one credit per key.
    Json r = result("b" + std::to_string(i), 1850, -2);
    if (r.contains("coin") && r["credited"] == 1) ++accepted;
    else EXPECT_EQ(r["error"], "Stage coins come faster than play") << r.dump();
  }
  EXPECT_LE(accepted, 3);
  SqlPool pool(StoreUrl(), 1);
  auto l = pool.acquire();
  // The added 1 is the first result, a0; its resend added no row. Refused results must leave none
  // either, or their keys would count as used and could never be paid later.
  EXPECT_EQ(l->query("SELECT COUNT(*) FROM battle_rewards WHERE pid = ?", {std::stoll(pid)})[0].i64(0), 1 + accepted)
      << "a refused result leaves no claim behind";
  EXPECT_EQ(l->query("SELECT COUNT(*) FROM ledger WHERE pid = ? AND reason LIKE 'stage reward:%'", {std::stoll(pid)})[0].i64(0),
            1 + accepted);
  // With two accepted results, for example, the balance is 500 + 2 * 1850 = 4200.
  EXPECT_EQ(l->query("SELECT coin FROM players WHERE pid = ?", {std::stoll(pid)})[0].i64(0), 500 + 1850 * accepted);
}

// Runs each TEST_P of this suite once per store, with BackendName supplying the suffix of the test
// names.
INSTANTIATE_TEST_SUITE_P(Backends, Wire, ::testing::Values("sqlite", "postgres"), BackendName);

// Two processes on one PostgreSQL database serve one player.
TEST(TwoProcesses, HandshakeOnOneQueriesOnTheOther) {
  if (PgBaseUrl().empty()) GTEST_SKIP() << "SANDRIFT_TEST_PG_URL is not set; start a cluster with tools/pg_cluster.sh start";
  const std::string db = FreshPgDatabase();
  const std::string dir = TempDir("two");
  // The constructor returns only once the ports are reported, so the first process is up before
  // the second one opens the same directory and database.
  Accountd a(dir, db);
  Accountd b(dir, db);  // the same keys.json: one service in two processes
  WireClient on_a(a.tcp(), a.http(), a.KeysFile());
  on_a.Handshake();
  WireClient on_b(b.tcp(), b.http(), b.KeysFile());
  // The second client never shakes hands: the key agreed with process a must be accepted by
  // process b, which can only know it through what they share.
  on_b.use_key(on_a);
  Json login = on_b.Login("dev");
  ASSERT_TRUE(login.contains("accessToken")) << login.dump();
  on_a.set_token(on_b.token(), on_b.pid());
  // The balance goes 1000, 2000, 1900 while the requests switch between the processes. A process
  // that kept its own copy of the balance would answer with an old figure.
  EXPECT_EQ(on_a.Query("coinUpDate", {{"pid", on_a.pid()}})["coin"], 1000);
  EXPECT_EQ(on_b.Query("coinUpDate", {{"pid", on_b.pid()}})["coin"], 2000);
  EXPECT_EQ(on_a.Query("Draw", {{"targetID", "100000001"}, {"pid", on_a.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}})["coin"], 1900);
  EXPECT_EQ(on_b.Query("loadManager", {{"type", "item"}, {"pid", on_b.pid()}})["array"].size() >= 2, true);
  EXPECT_EQ(a.Term(), 0);
  EXPECT_EQ(b.Term(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::wiretest

namespace sandrift::wiretest {
namespace {

// Connections per address are capped and idle ones are closed; the service keeps serving.
TEST(Connections, CapPerAddressAndIdleClose) {
  const std::string dir = TempDir("conn");
  Accountd svc(dir, "", {"--max-conn-per-addr", "2", "--idle-ms", "2500"});
  int fds[3];
  for (int& fd : fds) {
    // Connecting succeeds even for the one over the cap, since the kernel completes the connection
    // before the service sees it. The refusal shows only as a close afterwards.
    fd = Connect(svc.tcp());
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Within a second exactly one of the three is refused; the other two stay open until idle.
  bool closed[3] = {false, false, false};
  // The window ends about 1.6 seconds after the first connection, counting the three pauses of 200
  // ms. That is short of the 2.5 seconds of idle time, so a close seen here is the cap and not
  // idleness.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  while (std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 3; ++i) {
      pollfd p{fds[i], POLLIN, 0};
      char tmp[16];
      if (!closed[i] && ::poll(&p, 1, 10) > 0 && ::recv(fds[i], tmp, sizeof tmp, 0) <= 0) closed[i] = true;
    }
  }
  EXPECT_EQ(closed[0] + closed[1] + closed[2], 1) << "a third connection from one address is refused";
  for (int i = 0; i < 3; ++i) {
    if (!closed[i]) {
      EXPECT_TRUE(ClosedByPeer(fds[i], 6000)) << "an idle connection is closed";
    }
    ::close(fds[i]);
  }
  // All three connections are gone by now, so the address has room under its cap again and new
  // clients must be served.
  WireClient w(svc.tcp(), svc.http(), svc.KeysFile());
  EXPECT_GT(w.Handshake(), 0);
  EXPECT_TRUE(w.Query("serverTime", Json::object(), false).contains("time"));
  EXPECT_EQ(svc.Term(), 0);
  std::filesystem::remove_all(dir);
}

// Kept-open connections on fewer loops than connections: each loop takes what the kernel hands
// it and some connections move to a lighter loop at their second line, between replies sent by
// the loop (serverTime) and by a worker (loadStage). Every line is still answered, in order.
TEST(Connections, KeptOpenLinesAreAnsweredAcrossLoops) {
  const std::string dir = TempDir("loops");
  Accountd svc(dir, "", {"--io-threads", "3"});
  WireClient c(svc.tcp(), svc.http(), svc.KeysFile());
  ASSERT_GT(c.Handshake(), 0);
  ASSERT_TRUE(c.Login("device-loops").contains("pid"));
  std::vector<int> fds(12);
  // One read buffer per connection: bytes left over after a line belong to that connection and
  // must not mix with another's.
  std::vector<std::string> bufs(fds.size());
  for (int& fd : fds) ASSERT_GE(fd = Connect(svc.tcp()), 0);
  for (int round = 0; round < 4; ++round)
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Alternates by round and by connection: connection 0 sends serverTime, loadStage,
      // serverTime, loadStage, and connection 1 the reverse. Both kinds of reply are thus in play
      // in every round.
      const bool store = (round + i) % 2 == 1;
      std::string reply;
      ASSERT_TRUE(SendAll(fds[i], store ? c.Line("loadStage", {{"pid", c.pid()}}) : c.Line("serverTime", Json::object(), false)));
      ASSERT_TRUE(ReadLine(fds[i], bufs[i], reply, 5000)) << "connection " << i << ", round " << round;
      const Json r = c.Decode(reply);
      EXPECT_TRUE(store ? r.contains("Stage") : r.contains("time")) << r.dump();
    }
  for (int fd : fds) ::close(fd);
  EXPECT_EQ(svc.Term(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::wiretest

#include <optional>

#include "accountd/app.h"

namespace sandrift::wiretest {
namespace {

// The game's embedded default: the same service inside the caller's process.
TEST(Embedded, ServesInProcessAndStops) {
  server::AccountdOptions opt;
  opt.data_dir = TempDir("embedded");
  opt.content_dir = SANDRIFT_CONTENT_DIR;
  // Port 0 lets the system pick a free port; the real numbers are read back from the service once
  // it has started.
  opt.tcp_port = 0;
  opt.http_port = 0;
  opt.threads = 2;
  opt.coin_pace = false;
  std::string error;
  auto svc = server::Accountd::Start(opt, &error);
  ASSERT_TRUE(svc) << error;
  // The client reads only these three entries. The first two are Base64 because Handshake decodes
  // them; the hash key is passed on as it is.
  Json keys = {{"post_data_key", gs::Base64Encode(svc->keys().post_data_key)},
               {"post_data_iv", gs::Base64Encode(svc->keys().post_data_iv)},
               {"hash_key", svc->keys().hash_key}};
  WireClient c(svc->tcp_port(), svc->http_port(), keys);
  c.Handshake();
  EXPECT_EQ(c.Login("embedded")["stats"]["Stage"], -1);
  // The one player's own service pays as fast as the campaign driver plays.
  std::int64_t coins = 0;
  // Twenty claims of 3200 in a row, 64000 in all, must pass because coin_pace is off; the same
  // claims are mostly refused in the stage coin test above.
  for (int battle = 0; battle < 20; ++battle) {
    coins += 3200;
    ASSERT_EQ(c.Query("addCoin", {{"pid", c.pid()}, {"addcoin", coins}})["coin"], coins) << battle;
  }
  svc->Stop();
  // The port is still asked of the stopped service, so the object may only be destroyed after this
  // check.
  EXPECT_LT(Connect(svc->tcp_port()), 0);
  svc.reset();
  std::filesystem::remove_all(opt.data_dir);
}

// A seeded embedded service draws the same numbers for the same requests; that is what lets a
// seeded game repeat its campaign. Two services without a seed are the system's random source.
TEST(Embedded, ASeedRepeatsTheDraws) {
  // Runs a whole service in a fresh directory and returns the numbers drawn from three pools.
  // Apart from the seed and the directory each run is the same, down to the order of the requests,
  // because the draws follow from both the seed and the requests.
  auto draws = [](std::optional<std::uint64_t> seed, const std::string& tag) {
    server::AccountdOptions opt;
    opt.data_dir = TempDir("embedded-seed-" + tag);
    opt.content_dir = SANDRIFT_CONTENT_DIR;
    opt.tcp_port = 0;
    opt.http_port = 0;
    opt.threads = 2;
    opt.coin_pace = false;
    opt.draw_seed = seed;
    std::string error;
    auto svc = server::Accountd::Start(opt, &error);
    // The lambda returns a value, so the fatal ASSERT form cannot be used in it; the if below
    // skips the rest when the start failed.
    EXPECT_TRUE(svc) << error;
    Json got = Json::array();
    if (svc) {
      Json keys = {{"post_data_key", gs::Base64Encode(svc->keys().post_data_key)},
                   {"post_data_iv", gs::Base64Encode(svc->keys().post_data_iv)},
                   {"hash_key", svc->keys().hash_key}};
      WireClient c(svc->tcp_port(), svc->http_port(), keys);
      c.Handshake();
      c.Login("seeded");
      // Three paid rounds of ten cost 3 * 980 = 2940, so 3000 is enough for all of them.
      c.Query("addCoin", {{"pid", c.pid()}, {"addcoin", 3000}});
      for (const char* pool : {"Charater", "Weapon", "Magic"})
        got.push_back(c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 10},
                                       {"PoolType", pool}, {"upDataCoin", 1}})["array"]);
      svc->Stop();
    }
    std::filesystem::remove_all(opt.data_dir);
    return got;
  };
  const Json a = draws(7, "a"), b = draws(7, "b"), other = draws(8, "c");
  // The sizes are checked before the comparison, because two runs that both failed to draw would
  // also compare as equal.
  ASSERT_EQ(a.size(), 3u);
  for (const auto& r : a) ASSERT_EQ(r.size(), 10u) << a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other) << "another seed, other draws (30 draws alike by chance: never)";
  // Without a seed two runs must differ, which shows that no fixed default seed is used in its
  // place.
  EXPECT_NE(draws(std::nullopt, "d"), draws(std::nullopt, "e"));
}

}  // namespace
}  // namespace sandrift::wiretest
