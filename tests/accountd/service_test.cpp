/*
 * Drives the account service in-process and checks both its JSON replies and the rows it leaves in
 * the store. A test logs in with NewPlayer, gives that reply to As, which adds the token, the pid
 * and a fresh request number, and passes the result to Call. SetCoins, SetStage and Scalar go
 * round the service to prepare or inspect rows directly. Each test has its own store, but the rows
 * of a case table share one and run in order, so a row may rely on what the rows before it did.
 * Time stands still until a test changes now_, which the service reads through its clock.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "security/crypto.h"
#include "server_fixture.h"

namespace sandrift::server {
namespace {

using testing::ServiceFixture;
using testing::IdentityFixture;

// Replies carry the pid as decimal text, while the SQL here binds it as an integer. The argument
// must be a successful login reply, since an error reply has no pid to read.
std::int64_t PidOf(const Json& login) { return std::stoll(login["pid"].get<std::string>()); }

// Other tests count on these defaults: the sums in DrawPricesFreeDrawAndOwnership start from two
// items and one character, and MailCollectOnceAndDelete collects the welcome mail.
TEST_F(ServiceFixture, NewAccountHasTutorialStageDefaultItemsAndWelcomeMail) {
  Json login = NewPlayer();
  ASSERT_FALSE(login.contains("error")) << login.dump();
  const std::string pid = login["pid"];
  EXPECT_EQ(pid.size(), 9u);
  EXPECT_NE(pid, "100000001");
  EXPECT_EQ(login["nick"], "Player");
  // The stage starts at -1 because 0 is already progress: StageProgressOnlyGrows saves 0 and gets
  // 0 back.
  EXPECT_EQ(login["stats"]["Stage"], -1);
  EXPECT_EQ(login["stats"]["coin"], 0);
  EXPECT_EQ(login["pass"].get<std::string>().size(), 8u);
  EXPECT_EQ(login["time"].get<std::string>().size(), 19u);
  EXPECT_EQ(login["lang"], "en");

  Json items = Call(As(login, "loadManager", {{"type", "item"}}));
  ASSERT_EQ(items["array"].size(), 2u) << items.dump();
  EXPECT_EQ(items["array"][0], (Json{{"type", "1001"}, {"qty", 1}}));
  EXPECT_EQ(items["array"][1], (Json{{"type", "3001"}, {"qty", 1}}));
  Json chars = Call(As(login, "loadManager", {{"type", "LoadCharater"}}));
  EXPECT_EQ(chars["array"], (Json::array({Json{{"type", 1}, {"Level", 0}, {"qty", 1}}})));
  Json mail = Call(As(login, "getMail"));
  ASSERT_EQ(mail["array"].size(), 1u);
  // A reward is written as kind, id and quantity. Kind 0 is coins, so this mail is worth 1000 of
  // them.
  EXPECT_EQ(mail["array"][0]["reward"], "0,0,1000");

  // The password is kept only as a salted hash and an enciphered copy.
  auto l = pool_->acquire();
  // The login reply holds the plain password, so the test can search both stored columns for it.
  auto rows = l->query("SELECT pass_hash, pass_sealed FROM players WHERE pid = ?", {PidOf(login)});
  EXPECT_EQ(rows[0].str(0).find(login["pass"].get<std::string>()), std::string::npos);
  EXPECT_EQ(rows[0].str(1).find(login["pass"].get<std::string>()), std::string::npos);
}

// Takes one account through a series of logins. An id without a password works only from the
// device the account is linked to; an id with the right password works from another device and
// links the account to that one.
TEST_F(ServiceFixture, LoginPaths) {
  Json first = NewPlayer("phone-A");
  const std::string pid = first["pid"], pass = first["pass"];
  // Built by hand instead of with As, because a login has no access token yet. The fields are
  // copied over the common head, so a case can replace any of it except the url, which is set
  // last.
  auto login = [&](Json fields) {
    Json r = {{"game", "SandriftTest"}, {"gameVer", "1"}, {"lang", "en"}, {"model", "m"}};
    for (auto& [k, v] : fields.items()) r[k] = v;
    r["url"] = "qlogin";
    return Call(r);
  };
  struct Case {
    const char* name;
    Json fields;
    const char* error;  // nullptr: logs in as the first account
  };
  // The order matters: the sixth row moves the account from phone-A to phone-B, and the two rows
  // after it expect the reverse of the first two. std::stoi is enough for the numeric ids, as nine
  // digits give at most 999999999, below the int limit of 2147483647.
  const Case cases[] = {
      {"stored id from its device", {{"id", std::stoi(pid)}, {"nick", "Player"}, {"device", "phone-A"}}, nullptr},
      {"stored id from another device", {{"id", std::stoi(pid)}, {"nick", "Player"}, {"device", "phone-B"}}, "Device not matched"},
      {"wrong password", {{"id", pid}, {"pass", "nope"}, {"nick", "Player"}, {"device", "phone-B"}}, "Incorrect ID/Password"},
      {"unknown id with password", {{"id", "123456789"}, {"pass", pass}, {"nick", "Player"}, {"device", "phone-B"}}, "Incorrect ID/Password"},
      {"catalogue account", {{"id", "100000001"}, {"pass", ""}, {"nick", "Player"}, {"device", "x"}}, "Incorrect ID/Password"},
      {"id and password move the device", {{"id", pid}, {"pass", pass}, {"nick", "Player"}, {"device", "phone-B"}}, nullptr},
      {"old device no longer matches", {{"id", std::stoi(pid)}, {"nick", "Player"}, {"device", "phone-A"}}, "Device not matched"},
      {"new device now matches", {{"id", std::stoi(pid)}, {"nick", "Player"}, {"device", "phone-B"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = login(c.fields);
    if (c.error) {
      EXPECT_EQ(r["error"], c.error) << r.dump();
    } else {
      ASSERT_FALSE(r.contains("error")) << r.dump();
      EXPECT_EQ(r["pid"], pid);
      // A login by device sends no password, yet the reply returns it. The service therefore has
      // to open the enciphered copy; the hash could not give the text back.
      EXPECT_EQ(r["pass"], pass);
    }
  }
  // "id" 0 (an unreadable stored entry) makes a new account.
  Json fresh = login({{"id", 0}, {"nick", "Player"}, {"device", "phone-C"}});
  EXPECT_NE(fresh["pid"], pid);
}

// A player of an earlier version logs in once with the identifier it derived from the machine
// beside its new random one: the account moves to the new one, and the derived one, which
// anyone on the machine could compute, names nothing any more.
TEST_F(ServiceFixture, ADerivedDeviceIdMovesToTheRandomOne) {
  const std::string derived = "derived-from-machine-id";
  Json owner = NewPlayer(derived);
  const std::string pid = owner["pid"];
  struct Case {
    const char* name;
    Json fields;
    bool in;
  };
  // The second row replaces the stored identifier. The fourth sends the same oldDevice afterwards
  // and is refused, because nothing matches it any more. The last row gets in through its current
  // device, so a client may go on sending a stale oldDevice.
  const Case cases[] = {
      {"the derived id still names the account before the move", {{"device", derived}}, true},
      {"the next login moves it", {{"device", "random-new"}, {"oldDevice", derived}}, true},
      {"the derived id alone no longer works", {{"device", derived}}, false},
      {"nor beside another new id", {{"device", "thief-random"}, {"oldDevice", derived}}, false},
      {"the new id does", {{"device", "random-new"}, {"oldDevice", derived}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request has no password, so the device fields are all that can prove ownership of the
    // pid.
    Json r = c.fields;
    r["id"] = pid;
    r["url"] = "qlogin";
    Json reply = Call(r);
    if (c.in) EXPECT_EQ(reply["pid"], pid) << reply.dump();
    else EXPECT_EQ(reply["error"], errors::kDeviceNotMatched) << reply.dump();
  }
}

// All three logins come from device "d", so the address inside the signed token is what tells the
// accounts apart: the same address twice gives one pid, another address gives a different one.
TEST_F(IdentityFixture, GoogleLoginFindsOrCreatesTheLinkedAccount) {
  auto google = [&](const std::string& mail) {
    return Call({{"game", "SandriftTest"}, {"nick", "Ann"}, {"device", "d"}, {"idToken", Token(mail)}, {"url", "qlogin"}});
  };
  Json a = google("ann@example.org");
  Json b = google("ann@example.org");
  ASSERT_FALSE(a.contains("error"));
  EXPECT_EQ(a["pid"], b["pid"]);
  EXPECT_EQ(a["googleID"], "ann@example.org");
  EXPECT_NE(google("bob@example.org")["pid"], a["pid"]);
}

TEST_F(ServiceFixture, FailedLoginsAreRateLimitedPerAccount) {
  Json first = NewPlayer();
  const std::string pid = first["pid"];
  Json bad = {{"id", pid}, {"pass", "wrong"}, {"device", "d"}, {"url", "qlogin"}};
  // Uses up exactly the allowed number of failures, each still answered as a wrong password. The
  // next attempt is refused even though its password is right.
  for (int i = 0; i < cfg_.login_fail_per_account; ++i) EXPECT_EQ(Call(bad)["error"], "Incorrect ID/Password");
  Json good = bad;
  good["pass"] = first["pass"];
  EXPECT_EQ(Call(good)["error"], "Too many attempts");
  // One second past the window, so the failures lie outside it whether or not its edge is
  // included.
  now_ += cfg_.login_fail_window_seconds + 1;
  EXPECT_FALSE(Call(good).contains("error"));
}

TEST_F(ServiceFixture, TokenGuards) {
  Json me = NewPlayer("a");
  Json other = NewPlayer("b");
  // Keeps the valid pid and changes the token alone, so the refusal can come from nothing else.
  Json forged = me;
  forged["accessToken"] = "not-a-token";
  struct Case {
    const char* name;
    Json req;
    const char* error;
  };
  // As writes the extra fields after the head, so a "pid" among them replaces the caller's own
  // while the token stays the caller's. That is how these rows aim one player's session at another
  // account.
  const Case cases[] = {
      {"wrong token", As(forged, "loadStage"), "Invalid Token"},
      {"no token", Json{{"pid", me["pid"]}, {"url", "addCoin"}, {"addcoin", 10}}, "Invalid Token"},
      {"another player's pid", As(me, "addCoin", {{"pid", other["pid"]}, {"addcoin", 100}}), "Access denied"},
      {"another player's items", As(me, "loadManager", {{"type", "item"}, {"pid", other["pid"]}}), "Access denied"},
      {"another player's stage", As(me, "saveStage", {{"pid", other["pid"]}, {"qty", 9}}), "Access denied"},
      {"draw for another player", As(me, "Draw", {{"targetID", "100000001"}, {"pid", other["pid"]}, {"drawMax", 1},
                                                  {"PoolType", "Weapon"}, {"upDataCoin", 0}}), "Access denied"},
      {"catalogue edit", As(me, "saveManager", {{"pid", "100000001"}, {"SaveType", "itemBase"}, {"item", "x"}, {"qty", 9}}),
       "Operator only"},
      {"another game's action", As(me, "drawPet"), "Unsupported action"},
      {"guilds", As(me, "guild", {{"action", "list"}}), "Unsupported action"},
      {"no action", Json{{"idx", 3}}, "Unknown action"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(c.req)["error"], c.error);
  }
  // An error reply does not prove that nothing was written, so the target's balance and stage must
  // still have their starting values.
  EXPECT_EQ(Coins(other), 0);
  EXPECT_EQ(Scalar("SELECT stage FROM players WHERE pid = ?", {PidOf(other)}), -1);
  // The catalogue account reads as the whole catalogue for anyone.
  Json cat = Call(As(me, "loadManager", {{"type", "item"}, {"pid", "100000001"}}));
  EXPECT_EQ(cat["array"].size(), content_.catalogue.items.size());
  // The comparison above would also hold if no items had been loaded and both sides were 0; this
  // lower bound rules that out.
  EXPECT_GT(cat["array"].size(), 10u);
  Json catc = Call(As(me, "loadManager", {{"type", "LoadCharater"}, {"pid", "100000001"}}));
  EXPECT_EQ(catc["array"].size(), content_.catalogue.characters.size());
}

// The client sends its new total, not the amount gained: with 500 stored, a total of 800 is a gain
// of 300. A total that is more than max_stage_reward above the stored balance is refused.
TEST_F(ServiceFixture, AddCoinAcceptsOnlyReachableTotals) {
  Json me = NewPlayer();
  SetCoins(me, 500);
  struct Case {
    Json total;
    const char* error;
    std::int64_t after;
  };
  // The total is a Json value so that a row can also send text. The 700 is stale only because the
  // row before it raised the balance to 800.
  const Case cases[] = {
      {-1, "Invalid coin total", 500},
      {500 + cfg_.max_stage_reward + 1, "Coin total too high", 500},
      {"12; DROP TABLE players", "Invalid coin total", 500},
      {800, nullptr, 800},
      {700, nullptr, 800},  // a stale total takes nothing away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total.dump());
    Json r = Call(As(me, "addCoin", {{"addcoin", c.total}}));
    if (c.error) EXPECT_EQ(r["error"], c.error);
    else EXPECT_EQ(r["coin"], c.after);
    EXPECT_EQ(Coins(me), c.after);
  }
  // The 800 is the one total that changed the balance, so the ledger has one row. Refused and
  // stale totals add none, and SetCoins writes to players without going through the ledger.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ledger WHERE pid = ?", {PidOf(me)}), 1);
  EXPECT_EQ(Scalar("SELECT bal_after FROM ledger WHERE pid = ?", {PidOf(me)}), 800);
}

// The reply gives the stored stage, not the one sent: with 3 stored, saving 1 is answered with 3.
TEST_F(ServiceFixture, StageProgressOnlyGrows) {
  Json me = NewPlayer();
  EXPECT_EQ(Call(As(me, "saveStage", {{"qty", 0}}))["Stage"], 0);
  EXPECT_EQ(Call(As(me, "saveStage", {{"qty", 3}}))["Stage"], 3);
  EXPECT_EQ(Call(As(me, "saveStage", {{"qty", 1}}))["Stage"], 3);
  EXPECT_EQ(Call(As(me, "loadStage"))["Stage"], 3);
  EXPECT_TRUE(Call(As(me, "saveStage", {{"qty", -5}})).contains("error"));
}

TEST_F(ServiceFixture, DrawPricesFreeDrawAndOwnership) {
  Json me = NewPlayer();
  // upDataCoin chooses between a paid draw (1) and the free one (0).
  auto draw = [&](int n, int paid, const std::string& pool = "Weapon") {
    return Call(As(me, "Draw", {{"targetID", "100000001"}, {"drawMax", n}, {"PoolType", pool}, {"upDataCoin", paid}}));
  };
  SetCoins(me, 20000);
  struct Case {
    int n, paid;
    const char* error;
    std::int64_t coins_after;
  };
  // The balances show the prices: one draw costs 100 (20000 to 19900), ten cost 980 (to 18920) and
  // a hundred cost 9500 (to 9420). The last row fails because 9420 is less than 9500. A count of 5
  // is refused even when paid, and ten draws cannot be had for free.
  const Case cases[] = {
      {1, 0, nullptr, 20000}, {1, 0, "No free draw left today", 20000}, {1, 1, nullptr, 19900},
      {10, 1, nullptr, 18920}, {100, 1, nullptr, 9420},                {5, 1, "Invalid draw count", 9420},
      {10, 0, "Invalid draw count", 9420}, {100, 1, "Not enough coins", 9420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.paid ? " paid" : " free"));
    Json r = draw(c.n, c.paid);
    if (c.error) {
      EXPECT_EQ(r["error"], c.error);
    } else {
      ASSERT_TRUE(r["array"].is_array()) << r.dump();
      // This checks the order of members: a field added to the reply must not come before "array".
      EXPECT_EQ(r.begin().key(), "array");
      EXPECT_EQ(r["array"].size(), static_cast<std::size_t>(c.n));
      EXPECT_EQ(r["coin"], c.coins_after);
    }
    // Checked after refusals as well, since a failed draw must not take coins.
    EXPECT_EQ(Coins(me), c.coins_after);
  }
  EXPECT_EQ(draw(1, 0, "Magic")["array"].size(), 1u);  // free once per pool
  EXPECT_EQ(draw(1, 1, "Nope")["error"], "Unknown pool");
  // 112 draws: every drawn item or character is owned, duplicates raised a level or a rank.
  const std::int64_t pid = PidOf(me);
  // SUM over no rows is NULL in SQL; COALESCE turns that into 0.
  std::int64_t levels = Scalar("SELECT COALESCE(SUM(level), 0) FROM items WHERE pid = ?", {pid});
  std::int64_t ranks = Scalar("SELECT COALESCE(SUM(chara_rank), 0) FROM characters WHERE pid = ?", {pid});
  // The table draws 1 + 1 + 10 + 100 = 112 cards and the Magic draw is the 113th. The two starting
  // items and the starting character count 1 each. Every draw adds 1, as a new row or as a raise
  // of an owned one, so the total is 116 whatever cards come up.
  EXPECT_EQ(levels + ranks, 2 + 1 + 113);
  // One row for each accepted request, not for each card: four from the table and one for Magic.
  // Refused draws leave no row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM draws WHERE pid = ?", {pid}), 5);
  EXPECT_EQ(Scalar("SELECT SUM(n_draws) FROM draws WHERE pid = ?", {pid}), 113);
  // A new day brings the free draw back.
  now_ += 86400;
  EXPECT_EQ(draw(1, 0)["array"].size(), 1u);
}

// Each grant adds 1000. The fourth request of the day is refused and leaves the balance alone; a
// day later the count starts again.
TEST_F(ServiceFixture, FreeCoinsThreeTimesPerDay) {
  Json me = NewPlayer();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Call(As(me, "coinUpDate"))["coin"], 1000 * i);
  EXPECT_EQ(Call(As(me, "coinUpDate"))["error"], "No free coins left today");
  EXPECT_EQ(Coins(me), 3000);
  now_ += 86400;
  EXPECT_EQ(Call(As(me, "coinUpDate"))["coin"], 4000);
}

TEST_F(ServiceFixture, LevelUpUsesTheServiceCosts) {
  Json me = NewPlayer();
  SetCoins(me, 1200);
  // The client names the cost it expects, and the service compares it with its own price for the
  // next level.
  auto up = [&](int cost, const std::string& type = "1") {
    return Call(As(me, "charaLevelUp", {{"cost", cost}, {"type", type}, {"pid", me["pid"]}}, false));
  };
  EXPECT_EQ(up(1)["error"], "Wrong cost");
  EXPECT_EQ(up(500, "2")["error"], "Character not owned");
  // "Level" counts from 0 as in the character list; the screen shows it plus one.
  EXPECT_EQ(up(500)["Level"], 1);
  // The first level took 500 of the 1200 coins, and the 700 left do not cover the next step. The
  // two refusals before it took nothing.
  EXPECT_EQ(up(1000)["error"], "Not enough coins");
  EXPECT_EQ(Coins(me), 700);
  SetCoins(me, 100000);
  EXPECT_EQ(up(1000)["Level"], 2);
  EXPECT_EQ(up(2000)["Level"], 3);
  EXPECT_EQ(up(4000)["Level"], 4);
  // Level 4 is the top, so the request fails although 93000 coins are left.
  EXPECT_EQ(up(4000)["error"], "Character at top level");
  // The three steps paid from this balance cost 1000 + 2000 + 4000 = 7000.
  EXPECT_EQ(Coins(me), 100000 - 7000);
}

// The service remembers a reply under the key index, the request number and the digest together. A
// request that matches all three gets the stored reply and does not run again.
TEST_F(ServiceFixture, RetriedLineRunsOnce) {
  Json me = NewPlayer();
  SetCoins(me, 1000);
  // Built once and sent repeatedly, so that the request number stays the same; another call of As
  // would take the next number. Each run of this draw costs 100.
  Json req = As(me, "Draw", {{"targetID", "100000001"}, {"drawMax", 1}, {"PoolType", "Charater"}, {"upDataCoin", 1}});
  Json a = Call(req, 7, "digest-1");
  Json b = Call(req, 7, "digest-1");
  EXPECT_EQ(a, b);
  EXPECT_EQ(Coins(me), 900);
  // Request numbers wrap: the same number with another line is a new request, and the first
  // line's memory survives it.
  Json c = Call(req, 7, "digest-2");
  EXPECT_EQ(c["coin"], 800);
  // The stored reply comes back as it was, with its coin value of 900, although the balance is 800
  // by now.
  EXPECT_EQ(Call(req, 7, "digest-1"), a);
  // Another key index has its own numbers.
  EXPECT_EQ(Call(req, 8, "digest-1")["coin"], 700);
  // Long after, the same line is still the same request: it never runs twice.
  now_ += cfg_.reply_keep_seconds + 1;
  Call(req, 7, "digest-2");
  // The balance alone is checked here, so the test does not fix what an old line is answered with
  // once the keeping time is over.
  EXPECT_EQ(Coins(me), 700);
}

// An item or character in a mail is the player's once collected: copies count as drawn ones.
TEST_F(ServiceFixture, MailItemsAndCharactersAreHandedOverWhenCollected) {
  Json me = NewPlayer();
  const std::int64_t pid = std::stoll(me["pid"].get<std::string>());
  // In a reward, kind 1 is an item and kind 2 a character. The first two rows add to the same
  // item: two copies give level 2, one more gives 3. The third names its item by text, which
  // resolves to 1001; a new account already has that one at level 1, so it ends at 2.
  struct Case {
    const char* reward;
    const char* error;  // nullptr: collected
    const char* owned;  // the row it must leave, and its value
    std::int64_t value;
  } cases[] = {
      {"1,1003,2", nullptr, "SELECT level FROM items WHERE pid = ? AND item_no = 1003", 2},
      {"1,1003,1", nullptr, "SELECT level FROM items WHERE pid = ? AND item_no = 1003", 3},
      {"1,箭矢,1", nullptr, "SELECT level FROM items WHERE pid = ? AND item_no = 1001", 2},
      {"2,3,1", nullptr, "SELECT chara_rank FROM characters WHERE pid = ? AND chara_no = 3", 1},
      // Not the game's: collected as before, and nothing is added.
      {"1,9999,1", nullptr, "SELECT COUNT(*) FROM items WHERE pid = ? AND item_no = 9999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reward);
    {
      // Writing the row directly lets the test use any reward text. The block hands the connection
      // back before Scalar and Call need one.
      auto l = pool_->acquire();
      l->query("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) "
               "VALUES (?, 'Sandrift', 0, 'Gift', 'For you', '', ?, 0)",
               {pid, std::string(c.reward)});
    }
    // The welcome mail is in the box too; the mail just inserted has the highest mid.
    const std::int64_t mid = Scalar("SELECT MAX(mid) FROM mail WHERE pid = ?", {pid});
    Json r = Call(As(me, "updateMail", {{"mid", std::to_string(mid)}, {"action", "CollectAttachment"}}, false));
    if (c.error) {
      EXPECT_EQ(r["error"], c.error);
      EXPECT_EQ(Scalar("SELECT is_collected FROM mail WHERE mid = ?", {mid}), 0);
      continue;
    }
    EXPECT_FALSE(r.contains("error")) << r.dump();
    EXPECT_EQ(Scalar(c.owned, {pid}), c.value);
    // This holds for the last row too: a reward that adds nothing still marks its mail as
    // collected.
    EXPECT_EQ(Call(As(me, "updateMail", {{"mid", std::to_string(mid)}, {"action", "CollectAttachment"}}, false))["error"],
              "Already collected");
  }
}

TEST_F(ServiceFixture, MailCollectOnceAndDelete) {
  Json me = NewPlayer();
  Json mail = Call(As(me, "getMail"));
  const auto mid = mail["array"][0]["mid"].get<std::int64_t>();
  // A mid may be a number or digits in a string. A number that matches no mail is "Mail not
  // found", while text that is no number makes the whole request invalid.
  for (auto [mid_field, err] : {std::pair<Json, const char*>{mid + 1000, "Mail not found"}, {"x'--", "Invalid request"}})
    EXPECT_EQ(Call(As(me, "updateMail", {{"mid", mid_field}, {"action", "CollectAttachment"}}, false))["error"], err);
  EXPECT_EQ(Call(As(me, "updateMail", {{"mid", std::to_string(mid)}, {"action", "CollectAttachment"}}, false))["coin"], 1000);
  EXPECT_EQ(Call(As(me, "updateMail", {{"mid", std::to_string(mid)}, {"action", "CollectAttachment"}}, false))["error"],
            "Already collected");
  EXPECT_EQ(Coins(me), 1000);
  // Someone else's mail is not found.
  Json other = NewPlayer("b");
  // The answer is the same as for a mid that does not exist, so it does not reveal that the mail
  // is there.
  EXPECT_EQ(Call(As(other, "updateMail", {{"mid", std::to_string(mid)}, {"action", "Delete"}}, false))["error"],
            "Mail not found");
  EXPECT_FALSE(Call(As(me, "updateMail", {{"mid", std::to_string(mid)}, {"action", "Delete"}}, false)).contains("error"));
  EXPECT_TRUE(Call(As(me, "getMail", {}, false))["array"].empty());
}

TEST_F(ServiceFixture, SupportMessagesNeedTheHashAndAShortText) {
  Json me = NewPlayer();
  // The hash covers the game name followed by the access token, so it is bound to this session.
  // The test can compute it because it shares the service's keys.
  const std::string hash = KeyedMd5("SandriftTest" + me["accessToken"].get<std::string>(), testing::SharedKeys());
  auto send = [&](const std::string& h, const std::string& msg) {
    return Call(As(me, "QnAquery", {{"hash", h}, {"message", msg}}, false));
  };
  EXPECT_EQ(send("0000", "hello")["error"], "Invalid hash");
  // 4001 and 4000 characters test both sides of the limit.
  EXPECT_EQ(send(hash, std::string(4001, 'a'))["error"], "Text too long (at most 4000 characters)");
  EXPECT_FALSE(send(hash, std::string(4000, 'a')).contains("error"));
  EXPECT_FALSE(send(hash, "x'); DELETE FROM players; --").contains("error"));
  // Without a hash and a message, the same action lists the player's messages, oldest first. The
  // two refused ones are not among them.
  Json list = Call(As(me, "QnAquery", {}, false));
  ASSERT_EQ(list["array"].size(), 2u);
  EXPECT_EQ(list["array"][1]["message"], "x'); DELETE FROM players; --");
  EXPECT_EQ(list["array"][1]["QnA"], 0);
  // The two rows are the seeded catalogue account and this player, so the SQL inside the message
  // was stored as text and did not run.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM players"), 2);
}

TEST_F(ServiceFixture, PlayerMailMovesCoinsWithTheFee) {
  Json me = NewPlayer("a");
  Json you = NewPlayer("b");
  SetCoins(me, 206);
  SetStage(me, 10);
  auto send = [&](Json receiver, int coin) {
    return Call(As(me, "sendMail", {{"receiver", receiver}, {"subject", "hi"}, {"message", "gift"}, {"coin", coin}}, false));
  };
  // Sending 101 takes 107, a fee of 6, and leaves 99. The next gift of 100 is more than that even
  // before its fee.
  EXPECT_EQ(send(std::stoi(you["pid"].get<std::string>()), 101)["coin"], 206 - 107);
  EXPECT_EQ(send(std::stoi(you["pid"].get<std::string>()), 100)["error"], "Not enough coins");
  EXPECT_EQ(send(std::stoi(me["pid"].get<std::string>()), 1)["error"], "Cannot send mail to yourself");
  EXPECT_EQ(send(123, 1)["error"], "Unknown receiver");
  Json inbox = Call(As(you, "getMail", {}, false));
  // The welcome mail and one gift, newest first; the refused sends delivered nothing. The gift
  // holds the full 101, so the fee is paid on top by the sender.
  ASSERT_EQ(inbox["array"].size(), 2u);
  EXPECT_EQ(inbox["array"][0]["reward"], "0,0,101");
}

TEST_F(IdentityFixture, SmallerActions) {
  Json me = NewPlayer();
  // This request and the next carry no access token, so both actions must work before a login.
  EXPECT_EQ(Call({{"url", "serverTime"}, {"idx", 1}})["time"].get<std::string>().size(), 19u);
  EXPECT_EQ(Call({{"game", "SandriftTest"}, {"lang", "ja"}, {"url", "language"}})["lang"], "ja");
  EXPECT_EQ(Call(As(me, "languageUpDate", {{"lang", "zh"}}))["lang"], "zh");
  EXPECT_EQ(Call(As(me, "rename", {{"nick", "Robert'); --"}}, false))["nick"], "Robert'); --");
  EXPECT_EQ(Call(As(me, "rename", {{"nick", ""}}, false))["error"], "Invalid nick");
  EXPECT_EQ(Call(As(me, "googleIDUpDate", {{"idToken", Token("me@example.org")}, {"googleNick", "Me"}}))["googleID"],
            "me@example.org");
  Json other = NewPlayer("z");
  EXPECT_EQ(Call(As(other, "googleIDUpDate", {{"idToken", Token("me@example.org")}, {"googleNick", "Me"}}))["error"],
            "Google account already linked");
  // The 5.7 counts as 5, which is why spending 6 fails next. That error speaks of coins for other
  // fields too.
  EXPECT_EQ(Call(As(me, "statsUpdate", {{"action", "earn"}, {"field", "kills"}, {"value", 5.7}}, false))["value"], 5.0);
  EXPECT_EQ(Call(As(me, "statsUpdate", {{"action", "spend"}, {"field", "kills"}, {"value", 6}}, false))["error"],
            "Not enough coins");
  // Coins are kept out of this action, or a player could raise the balance at will.
  EXPECT_EQ(Call(As(me, "statsUpdate", {{"action", "earn"}, {"field", "coin"}, {"value", 1e6}}, false))["error"],
            "Field not allowed");
  Json ck = Call(As(me, "checkin", {}, false));
  EXPECT_EQ(ck["checkinRow"], 1);
  EXPECT_EQ(Call(As(me, "checkin", {}, false))["error"], "Already checked in today");
  Json lb = Call(As(me, "retreiveLeaderboard", {{"scoreKey", "kills"}}, false));
  EXPECT_EQ(lb["myRank"], 1);
  EXPECT_EQ(lb["top"][0]["isMe"], 1);
  EXPECT_TRUE(Call(As(me, "chat", {{"msg", "hello"}, {"channel", 1}}, false)).contains("chatID"));
  // Posting names one channel as a number; reading takes a list of channels as text.
  EXPECT_EQ(Call(As(me, "chat", {{"channel", "0,1"}, {"newerThan", 0}}, false))["array"][0]["msg"], "hello");
  EXPECT_EQ(Call(As(me, "friend", {{"action", "add"}, {"param", other["pid"]}}, false))["result"], "Success");
  EXPECT_EQ(Call(As(other, "friend", {{"action", "confirm"}, {"param", me["pid"]}}, false))["result"], "Success");
  Json pools = Call(As(me, "loadManager", {{"type", "CardPool"}}));
  ASSERT_EQ(pools["array"].size(), content_.pools.size());
  EXPECT_EQ(pools["array"][0]["Type"], "Charater");
}

// ServiceFixture sets no store key, unlike StoreKeyFixture. The order id and product in the
// receipt agree with the request, so a mismatch between them cannot be what causes the refusal.
TEST_F(ServiceFixture, PurchasesNeedAVerifiedReceiptOnce) {
  Json me = NewPlayer();
  // Without a store key every receipt is refused.
  Json r = Call(As(me, "newiap-gp", {{"product", "gem"}, {"sku", "www.coin.01"}, {"orderID", "o1"},
                                      {"receipt", R"({"orderId":"o1","productId":"www.coin.01"})"}, {"signature", "AAAA"}},
                   false));
  EXPECT_EQ(r["error"], "Invalid receipt");
  EXPECT_EQ(Coins(me), 0);
}

}  // namespace
}  // namespace sandrift::server

namespace sandrift::server {
namespace {

// Receipts signed by the store's key.
using Purchases = testing::StoreKeyFixture;

TEST_F(Purchases, VerifiedReceiptIsGrantedOnce) {
  Json me = NewPlayer();
  const std::string receipt = R"({"orderId":"GPA.1","productId":"www.coin.03","purchaseToken":"t"})";
  auto buy = [&](const std::string& sku, const std::string& order, const std::string& rec, const std::string& sig) {
    return Call(As(me, "newiap-gp", {{"product", "gem"}, {"sku", sku}, {"orderID", order}, {"receipt", rec}, {"signature", sig}},
                   false));
  };
  struct Case {
    const char* name;
    std::string sku, order, receipt, sig;
    const char* error;
  };
  const std::string sig = Sign(receipt);
  // The valid row comes after four refusals of the same order, which shows that a refused attempt
  // does not use the receipt up. The unknown product is reported as such although the receipt
  // names another one, so the product is looked up before the two are compared.
  const Case cases[] = {
      {"forged signature", "www.coin.03", "GPA.1", receipt, Sign("other"), "Invalid receipt"},
      {"receipt of another product", "www.coin.06", "GPA.1", receipt, sig, "Invalid receipt"},
      {"another order id", "www.coin.03", "GPA.2", receipt, sig, "Invalid receipt"},
      {"unknown product", "www.coin.99", "GPA.1", receipt, sig, "Unknown product"},
      {"valid", "www.coin.03", "GPA.1", receipt, sig, nullptr},
      {"replayed", "www.coin.03", "GPA.1", receipt, sig, "Receipt already used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = buy(c.sku, c.order, c.receipt, c.sig);
    if (c.error) {
      EXPECT_EQ(r["error"], c.error);
    } else {
      EXPECT_EQ(r["result"], "Success");
      EXPECT_EQ(r["gem"], 1400);
    }
  }
  // The reply calls the amount "gem", but it is added to the coin balance, and once only.
  EXPECT_EQ(Coins(me), 1400);
  // Another player cannot spend the same receipt either.
  Json other = NewPlayer("b");
  EXPECT_EQ(Call(As(other, "newiap-gp", {{"product", "gem"}, {"sku", "www.coin.03"}, {"orderID", "GPA.1"},
                                          {"receipt", receipt}, {"signature", sig}},
                    false))["error"],
            "Receipt already used");
}

// Daily limits follow the local date, not a span of 24 hours: now_ is the same for all the
// requests, and a change of time zone alone brings the free coins back.
TEST_F(ServiceFixture, DaysFollowTheServiceTimeZone) {
  Json me = NewPlayer();
  const char* old = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // Subtracting the remainder of 28800 seconds gives midnight UTC, and 14 hours are added to that.
  // In a zone twelve hours ahead it is then 02:00 on the next day.
  now_ = 1800000000 - 1800000000 % 86400 + 14 * 3600;  // 14:00 UTC
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Call(As(me, "coinUpDate")).contains("error"));
  EXPECT_TRUE(Call(As(me, "coinUpDate")).contains("error"));
  // Twelve hours east it is already tomorrow.
  ::setenv("TZ", "XYZ-12", 1);
  ::tzset();
  EXPECT_FALSE(Call(As(me, "coinUpDate")).contains("error"));
  // TZ belongs to the whole process, so it has to be put back for later tests. The checks above
  // are EXPECT and not ASSERT, which would return on failure and skip this.
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace sandrift::server
