#include <gtest/gtest.h>

#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "tests/account_client/fake_service.h"

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
using sandrift_test::FakeService;

namespace {

class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.Install();
    GameServer::setGame("SandriftTest", "1.0");
    GameServer::_accessToken = "TOKEN";
  }
  FakeService fake;
};

struct Outcome {
  int calls = 0;
  std::string err;
  Json message;  // text messages are stored as JSON strings, none as null
};

QuorvelLogin::QuorvelJsonCallback JsonInto(Outcome& o) {
  return [&o](const std::string& e, const Json& m) {
    ++o.calls;
    o.err = e;
    o.message = m;
  };
}
QuorvelLogin::QuorvelProfileCallback TextInto(Outcome& o) {
  return [&o](const std::string& e, const std::string& m) {
    ++o.calls;
    o.err = e;
    o.message = m.empty() ? Json() : Json(m);
  };
}

}  // namespace

TEST_F(OperationsTest, DataOperationsSendTheirFieldsInOrder) {
  struct Case {
    const char* name;
    std::function<void(GameServer&)> call;
    std::string url;
    Json fields;  // after "game" and "accessToken"
  };
  auto& gs = GameServer::instance();
  gs._pStats = Json{{"playerLvl", 4}};
  const std::vector<Case> cases = {
      {"LoadItem_Server", [](GameServer& g) { g.LoadItem_Server("100000001", nullptr); }, "loadManager",
       Json{{"type", "item"}, {"pid", "100000001"}}},
      {"LoadCharater_Server", [](GameServer& g) { g.LoadCharater_Server("123456789", nullptr); }, "loadManager",
       Json{{"type", "LoadCharater"}, {"pid", "123456789"}}},
      {"LoadCardPool_Server", [](GameServer& g) { g.LoadCardPool_Server(nullptr); }, "loadManager",
       Json{{"pid", "123456789"}, {"type", "CardPool"}}},
      {"LoadStage_Server", [](GameServer& g) { g.LoadStage_Server(nullptr); }, "loadStage", Json{{"pid", "123456789"}}},
      {"SaveStage_Server", [](GameServer& g) { g.SaveStage_Server(4, nullptr); }, "saveStage",
       Json{{"pid", "123456789"}, {"qty", 4}}},
      {"AddCoin_Server", [](GameServer& g) { g.AddCoin_Server(900, nullptr); }, "addCoin",
       Json{{"pid", "123456789"}, {"addcoin", 900}}},
      {"LevelUp_Server", [](GameServer& g) { g.LevelUp_Server(300, "2", nullptr); }, "charaLevelUp",
       Json{{"cost", 300}, {"type", "2"}, {"pid", "123456789"}}},
      {"DrawTest", [](GameServer& g) { g.DrawTest(1, 10, "Normal", nullptr); }, "Draw",
       Json{{"targetID", "100000001"}, {"pid", "123456789"}, {"drawMax", 10}, {"PoolType", "Normal"}, {"upDataCoin", 1}}},
      {"GetADCoin", [](GameServer& g) { g.GetADCoin(nullptr); }, "coinUpDate", Json{{"pid", "123456789"}}},
      {"GoogleIdUpdate_Server", [](GameServer& g) { g.GoogleIdUpdate_Server("h.p.s", "G", nullptr); }, "googleIDUpDate",
       Json{{"pid", "123456789"}, {"idToken", "h.p.s"}, {"googleNick", "G"}}},
      {"Languagedate_Server", [](GameServer& g) { g.Languagedate_Server("English", nullptr); }, "languageUpDate",
       Json{{"pid", "123456789"}, {"lang", "English"}}},
      {"IAP all fields",
       [](GameServer& g) { g.IAP(QuorvelLogin::IAPProduct::gem, "ord", "sku1", "rcpt", "sig", "why", nullptr); },
       "newiap-gp",
       Json{{"product", "gem"}, {"sku", "sku1"}, {"orderID", "ord"}, {"receipt", "rcpt"}, {"signature", "sig"},
            {"reason", "why"}}},
      {"IAP empty signature",
       [](GameServer& g) { g.IAP(QuorvelLogin::IAPProduct::pack, "ord", "sku1", "rcpt", "", "", nullptr); },
       "newiap-gp", Json{{"product", "pack"}, {"sku", "sku1"}, {"orderID", "ord"}, {"receipt", "rcpt"}}},
      {"AddItem", [](GameServer& g) { g.AddItem("Bow", 3, nullptr); }, "saveManager",
       Json{{"pid", "123456789"}, {"SaveType", "item"}, {"item", "Bow"}, {"qty", 3}}},
      {"AddItemBase", [](GameServer& g) { g.AddItemBase("Bow", 1, nullptr); }, "saveManager",
       Json{{"pid", "100000001"}, {"SaveType", "itemBase"}, {"item", "Bow"}, {"qty", 1}}},
      {"SaveCharaterBase_Server", [](GameServer& g) { g.SaveCharaterBase_Server("5", nullptr); }, "saveManager",
       Json{{"pid", "100000001"}, {"SaveType", "CharaterBase"}, {"qty", 0}, {"type", "5"}}},
      {"Test", [](GameServer& g) { g.Test(nullptr); }, "saveManager",
       Json{{"pid", "123456789"}, {"type", "players"}, {"playerLvl", 5}}},
  };
  for (const auto& c : cases) {
    fake.sent.clear();
    c.call(gs);
    ASSERT_EQ(fake.sent.size(), 1u) << c.name;
    EXPECT_EQ(fake.Last().url, c.url) << c.name;
    Json expected = Json{{"game", "SandriftTest"}, {"accessToken", "TOKEN"}};
    for (auto it = c.fields.begin(); it != c.fields.end(); ++it) expected[it.key()] = it.value();
    EXPECT_EQ(fake.Last().fields.dump(), expected.dump()) << c.name;
  }
}

TEST_F(OperationsTest, DataOperationsSendWithoutGuards) {
  GameServer::gameID.clear();
  GameServer::_accessToken.clear();
  GameServer::instance().LoadStage_Server(nullptr);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.Last().fields["game"], "");
}

TEST_F(OperationsTest, FiveReplyShapes) {
  enum Kind { kJson, kText };
  struct Op {
    const char* name;
    std::string url;
    Kind kind;
    std::function<void(GameServer&, Outcome&)> call;
    // expected for an error reply / a data reply / no reply at all
    bool errorCalls;
    bool dataPasses;
  };
  const std::vector<Op> ops = {
      {"LoadItem_Server", "loadManager", kJson, [](GameServer& g, Outcome& o) { g.LoadItem_Server("1", JsonInto(o)); }, false, true},
      {"LoadCharater_Server", "loadManager", kJson, [](GameServer& g, Outcome& o) { g.LoadCharater_Server("1", JsonInto(o)); }, false, true},
      {"LoadCardPool_Server", "loadManager", kJson, [](GameServer& g, Outcome& o) { g.LoadCardPool_Server(JsonInto(o)); }, false, true},
      {"LoadStage_Server", "loadStage", kJson, [](GameServer& g, Outcome& o) { g.LoadStage_Server(JsonInto(o)); }, false, true},
      {"SaveStage_Server", "saveStage", kJson, [](GameServer& g, Outcome& o) { g.SaveStage_Server(1, JsonInto(o)); }, false, true},
      {"AddCoin_Server", "addCoin", kJson, [](GameServer& g, Outcome& o) { g.AddCoin_Server(1, JsonInto(o)); }, false, true},
      {"LevelUp_Server", "charaLevelUp", kJson, [](GameServer& g, Outcome& o) { g.LevelUp_Server(1, "1", JsonInto(o)); }, false, true},
      {"DrawTest", "Draw", kJson, [](GameServer& g, Outcome& o) { g.DrawTest(0, 1, "P", JsonInto(o)); }, false, true},
      {"SaveCharaterBase_Server", "saveManager", kJson, [](GameServer& g, Outcome& o) { g.SaveCharaterBase_Server("1", JsonInto(o)); }, false, true},
      {"GoogleIdUpdate_Server", "googleIDUpDate", kJson, [](GameServer& g, Outcome& o) { g.GoogleIdUpdate_Server("a", "b", JsonInto(o)); }, true, true},
      {"Languagedate_Server", "languageUpDate", kJson, [](GameServer& g, Outcome& o) { g.Languagedate_Server("x", JsonInto(o)); }, true, true},
      {"GetADCoin", "coinUpDate", kText, [](GameServer& g, Outcome& o) { g.GetADCoin(TextInto(o)); }, true, false},
      {"AddItem", "saveManager", kText, [](GameServer& g, Outcome& o) { g.AddItem("i", 1, TextInto(o)); }, false, false},
      {"AddItemBase", "saveManager", kText, [](GameServer& g, Outcome& o) { g.AddItemBase("i", 1, TextInto(o)); }, false, false},
      {"Test", "saveManager", kText, [](GameServer& g, Outcome& o) { g.Test(TextInto(o)); }, false, false},
  };
  auto& gs = GameServer::instance();
  std::vector<std::pair<std::string, std::string>> swallowed;
  gs.AddSwallowedErrorListener([&](const std::string& op, const std::string& e) { swallowed.emplace_back(op, e); });
  const Json data = Json{{"list", Json::array({1, 2})}, {"more", "x"}};
  for (const auto& op : ops) {
    // Error reply.
    swallowed.clear();
    fake.Reply(op.url, Json{{"error", "boom"}});
    Outcome e;
    op.call(gs, e);
    if (op.errorCalls) {
      EXPECT_EQ(e.calls, 1) << op.name;
      EXPECT_EQ(e.err, "boom") << op.name;
      EXPECT_TRUE(e.message.is_null()) << op.name;
      EXPECT_TRUE(swallowed.empty()) << op.name;
    } else {
      EXPECT_EQ(e.calls, 0) << op.name << " must not call back on an error";
      ASSERT_EQ(swallowed.size(), 1u) << op.name << " tells the listener instead";
      EXPECT_EQ(swallowed[0], std::make_pair(std::string(op.name), std::string("boom")));
      EXPECT_EQ(gs.lastSwallowedError, "boom");
    }
    // Data reply.
    fake.Reply(op.url, data);
    Outcome d;
    op.call(gs, d);
    EXPECT_EQ(d.calls, 1) << op.name;
    EXPECT_EQ(d.err, "") << op.name;
    if (op.dataPasses)
      EXPECT_EQ(d.message.dump(), data.dump()) << op.name << " passes the reply through in order";
    else
      EXPECT_TRUE(d.message.is_null()) << op.name;
    // No reply: the empty object.
    Outcome n;
    op.call(gs, n);
    EXPECT_EQ(n.calls, 1) << op.name;
    EXPECT_EQ(n.err, "") << op.name;
    if (op.dataPasses) {
      EXPECT_EQ(n.message, Json::object()) << op.name;
    }
  }
}

TEST_F(OperationsTest, PurchaseOutcomes) {
  struct Case { Json reply; std::string err; bool hasMessage; };
  const Case cases[] = {
      {Json{{"error", "Invalid receipt"}}, "Invalid receipt", false},
      {Json{{"result", "Success"}, {"coin", 500}}, "", true},
      {Json{{"result", "Pending"}}, "", false},
      {Json::object(), "", false},
  };
  for (const auto& c : cases) {
    fake.Reply("newiap-gp", c.reply);
    Outcome o;
    GameServer::instance().IAP(QuorvelLogin::IAPProduct::gem, "o", "s", "r", "sig", "", JsonInto(o));
    EXPECT_EQ(o.calls, 1) << c.reply.dump();
    EXPECT_EQ(o.err, c.err) << c.reply.dump();
    EXPECT_EQ(!o.message.is_null(), c.hasMessage) << c.reply.dump();
    if (c.hasMessage) {
      EXPECT_EQ(o.message, c.reply);
    }
  }
}

TEST_F(OperationsTest, GuardsNameTheCheckAndSendNothing) {
  struct Case {
    const char* check;
    std::function<void(GameServer&, Outcome&)> call;
  };
  const std::vector<Case> cases = {
      {"getMail", [](GameServer& g, Outcome& o) { g.getMail(TextInto(o)); }},
      {"updateMail", [](GameServer& g, Outcome& o) { g.updateMail(1, QuorvelLogin::MailAction::SetRead, TextInto(o)); }},
      {"getQnA", [](GameServer& g, Outcome& o) { g.getQnA(TextInto(o)); }},
      {"sendQnA", [](GameServer& g, Outcome& o) { g.sendQnA("hi", TextInto(o)); }},
      {"updateMail", [](GameServer& g, Outcome& o) { g.sendMail(1, "s", "m", int32_t{5}, TextInto(o)); }},
      {"updateMail", [](GameServer& g, Outcome& o) { g.sendMail(1, "s", "m", int64_t{5}, TextInto(o)); }},
      {"statsQuery", [](GameServer& g, Outcome& o) { g.statsQuery({QuorvelLogin::StatsAction::earn, "coin", 1}, TextInto(o)); }},
      {"checkIn", [](GameServer& g, Outcome& o) { g.checkIn(false, [&o](auto& e, auto&, auto&) { ++o.calls; o.err = e; }); }},
      {"itemQuery", [](GameServer& g, Outcome& o) { g.trophyQuery(QuorvelLogin::Trophy{}, [&o](auto& e, auto&, auto&) { ++o.calls; o.err = e; }); }},
      {"reportBattle", [](GameServer& g, Outcome& o) { g.adGetGem(TextInto(o)); }},
      {"getTransactionID", [](GameServer& g, Outcome& o) { g.verifyTransaction(1, "s", "r", "g", TextInto(o)); }},
      {"uploadSave", [](GameServer& g, Outcome& o) { g.uploadSave("data", TextInto(o)); }},
      {"downloadSave", [](GameServer& g, Outcome& o) { g.downloadSave(TextInto(o)); }},
  };
  for (int which = 0; which < 2; ++which) {
    for (const auto& c : cases) {
      GameServer::gameID = which == 0 ? "" : "SandriftTest";
      GameServer::_accessToken = "";
      fake.sent.clear();
      Outcome o;
      c.call(GameServer::instance(), o);
      std::string expect = std::string("GameServer.") + c.check + (which == 0 ? " : Game ID not set" : " : No access token");
      EXPECT_EQ(o.calls, 1) << c.check;
      EXPECT_EQ(o.err, expect);
      EXPECT_TRUE(fake.sent.empty()) << c.check;
    }
  }
  Outcome lang;
  GameServer::gameID = "";
  GameServer::instance().getLanguage(TextInto(lang));
  EXPECT_EQ(lang.err, "QuorvelLogin.PlayerProfile.getLanguage : Game ID not set");
}

TEST_F(OperationsTest, StatsQueryChangesTheLocalCopyAndChecksTrophies) {
  using QuorvelLogin::StatsAction;
  struct Case { StatsAction action; double value; double start; double expect; bool trophyChecked; };
  const Case cases[] = {
      {StatsAction::earn, 2.9, 10, 12, true},
      {StatsAction::set, 7.5, 10, 7.5, true},
      {StatsAction::spend, 4, 10, 6, false},
      {StatsAction::spend, 11, 10, 10, false},  // would go below 0: unchanged
  };
  auto& gs = GameServer::instance();
  QuorvelLogin::Trophy t;
  t.TrophyName = "Hoarder";
  t.category = 0;
  t.field = "gem";
  t.count = 5;
  gs._trophy = {t};
  std::vector<std::string> heard;
  gs.AddTrophyListener([&](const std::string&, const std::string& name) { heard.push_back(name); });
  for (const auto& c : cases) {
    gs._pStats = Json{{"gem", c.start}};
    heard.clear();
    Outcome o;
    gs.statsQuery({c.action, "gem", c.value}, TextInto(o));
    EXPECT_EQ(fake.Last().url, "statsUpdate");
    EXPECT_EQ(fake.Last().fields["action"], QuorvelLogin::StatsActionName(c.action));
    EXPECT_EQ(fake.Last().fields["value"], c.value);
    EXPECT_EQ(o.err, "");
    EXPECT_DOUBLE_EQ(gs._pStats["gem"].get<double>(), c.expect);
    EXPECT_EQ(heard.size(), c.trophyChecked ? 1u : 0u);
  }
  fake.Reply("statsUpdate", Json{{"error", "no"}});
  gs._pStats = Json{{"gem", 1}};
  Outcome o;
  gs.statsQuery({StatsAction::earn, "gem", 5}, TextInto(o));
  EXPECT_EQ(o.err, "no");
  EXPECT_EQ(gs._pStats["gem"], 1);
}

TEST_F(OperationsTest, TrophyProgressAndOrder) {
  auto& gs = GameServer::instance();
  gs._pStats = Json{{"coin", 250}};
  gs._achieve = Json{{"kills", 3}};
  auto make = [](const char* name, int cat, const char* field, int count, bool collected) {
    QuorvelLogin::Trophy t;
    t.TrophyName = name;
    t.category = cat;
    t.field = field;
    t.count = count;
    t.collected = collected;
    return t;
  };
  auto half = make("half", 0, "coin", 500, false);
  auto done = make("done", 1, "kills", 3, false);
  auto missing = make("missing", 1, "wins", 4, false);
  auto collected = make("collected", 0, "coin", 9999, true);
  EXPECT_EQ(gs.progress(half), "250/500");
  EXPECT_EQ(gs.progress(missing), "0/4");
  EXPECT_TRUE(gs.achieved(done));
  EXPECT_FALSE(gs.achieved(half));
  EXPECT_TRUE(gs.achieved(collected));
  EXPECT_LT(gs.CompareTo(done, half), 0) << "the more advanced entry first";
  EXPECT_GT(gs.CompareTo(collected, half), 0) << "collected entries last";
  EXPECT_EQ(gs.CompareTo(collected, collected), 0);
  EXPECT_LT(gs.CompareTo(half, missing), 0);
}

TEST_F(OperationsTest, CheckInCreditsCurrencyAndItems) {
  auto& gs = GameServer::instance();
  gs._pStats = Json{{"gem", 1}};
  gs._itemList = Json{{"Egg", 1}};
  struct Case { std::string reward; const char* member; double expect; };
  const Case cases[] = {{"0,2,5", "gem", 6}, {"0,9,3", "xp", 3}, {"1,Egg,2.5", nullptr, 3}};
  for (const auto& c : cases) {
    fake.Reply("checkin", Json{{"checkinRow", 7}, {"checkinTotal", 8}, {"checkinReward", c.reward}, {"canCollect", 0}});
    std::string err = "unset";
    gs.checkIn(true, [&](const std::string& e, const std::string&, const QuorvelLogin::Reward&) { err = e; });
    EXPECT_EQ(err, "");
    EXPECT_EQ(fake.Last().fields["doublePay"], "1");
    if (c.member)
      EXPECT_DOUBLE_EQ(gs._pStats[c.member].get<double>(), c.expect) << c.reward;
    else
      EXPECT_EQ(gs._itemList["Egg"], 3);
    EXPECT_EQ(gs.playerInfo().nextCheckin, 1);
  }
  gs.checkIn(false, nullptr);
  EXPECT_FALSE(fake.Last().fields.contains("doublePay"));
}

TEST_F(OperationsTest, OtherOperationsFieldOrder) {
  auto& gs = GameServer::instance();
  gs._pinfo.guildID = 0;
  gs._heroList = {QuorvelLogin::Hero{}};
  gs._heroList[0].id = 4;
  struct Case { const char* name; std::function<void(GameServer&)> call; std::string url; std::vector<std::string> keys; };
  const std::vector<Case> cases = {
      {"getLanguage", [](GameServer& g) { g.getLanguage(nullptr); }, "language", {"game", "lang"}},
      {"changeNick", [](GameServer& g) { g.changeNick("n", nullptr); }, "rename", {"game", "nick", "accessToken"}},
      {"startChoice", [](GameServer& g) { g.startChoice(2, nullptr); }, "startChoice", {"game", "choice", "accessToken"}},
      {"readChat all", [](GameServer& g) { g.readChat(QuorvelLogin::ChatChannel::All, 5, nullptr); }, "chat",
       {"game", "accessToken", "channel", "newerThan"}},
      {"editDeck", [](GameServer& g) { g.editDeck(1, 4, {1, 2, 3, 4, 5, 6}, nullptr); }, "deck",
       {"game", "accessToken", "deck", "value"}},
      {"buyHeroStats", [](GameServer& g) { g.buyHeroStats(4, 8, 100, nullptr); }, "hero",
       {"game", "accessToken", "hid", "coin", "action", "stats"}},
      {"startBattle", [](GameServer& g) { g.startBattle(3, {"a", "b"}, 9, nullptr); }, "battle",
       {"game", "accessToken", "action", "friend", "map", "item"}},
      {"currencyExchange", [](GameServer& g) { g.currencyExchange("gem", "coin", 2.5, nullptr); }, "exchange",
       {"game", "accessToken", "from", "to", "pay"}},
      {"addXP", [](GameServer& g) { g.addXP(5, nullptr); }, "sheepXp", {"game", "accessToken", "xp"}},
      {"verifyTransaction", [](GameServer& g) { g.verifyTransaction(7, "s", "r", "g", nullptr); }, "iap-gp",
       {"game", "accessToken", "sku", "tid", "receipt", "signature"}},
      {"guildQuery motto", [](GameServer& g) { g.guildQuery(QuorvelLogin::GuildAction::motto, 3, std::string("m"), nullptr); },
       "guild", {"game", "accessToken", "action", "guildID", "motto"}},
      {"LoadServerTime", [](GameServer& g) { g.LoadServerTime(nullptr); }, "serverTime", {}},
  };
  for (const auto& c : cases) {
    fake.sent.clear();
    c.call(gs);
    ASSERT_EQ(fake.sent.size(), 1u) << c.name;
    EXPECT_EQ(fake.Last().url, c.url) << c.name;
    EXPECT_EQ(fake.Last().Keys(), c.keys) << c.name;
  }
  EXPECT_EQ(fake.sent.back().url, "serverTime");
  fake.sent.clear();
  gs.editDeck(1, 4, {1, 2, 3, 4, 5, 6}, nullptr);
  EXPECT_EQ(fake.Last().fields["value"], "4,1,2,3,4,5,6");
  gs.readChat(QuorvelLogin::ChatChannel::Guild, 0, nullptr);
  EXPECT_EQ(fake.sent.size(), 1u) << "no guild chat without a guild";
  EXPECT_EQ(fake.logLines.back(), "Not in guild to read guild chat");
  Outcome hero;
  gs.buyHeroStats(99, 1, 1, TextInto(hero));
  EXPECT_EQ(hero.err, "GameServer.buyHeroStats : invalid Hero ID");
  Json none;
  std::string battleErr;
  gs.reportBattle(std::string("win"), [&](const std::string& e, const Json&) { battleErr = e; });
  EXPECT_EQ(battleErr, "GameServer.reportBattle : invalid battle ID");
}

TEST_F(OperationsTest, ServerTimeQuery) {
  auto& gs = GameServer::instance();
  struct Case { Json reply; std::string err; };
  const Case cases[] = {{Json{{"time", "01-02-2027 03:04:05"}}, ""}, {Json::object(), "Failed to parse server time"}};
  for (const auto& c : cases) {
    fake.Reply("serverTime", c.reply);
    Outcome o;
    gs.LoadServerTime(TextInto(o));
    EXPECT_EQ(o.err, c.err);
  }
  EXPECT_EQ(QuorvelLogin::reply::FormatClock(gs.ServerTime()), "01-02-2027 03:04:05");
}

TEST_F(OperationsTest, CloudSaveWaitsForTheSaveTickAndTimesOut) {
  auto& gs = GameServer::instance();
  Outcome up;
  gs.uploadSave("my-save", TextInto(up));
  gs.Tick(1.0f, 1.0f);  // half speed: 0.5 of the 1 s tick
  EXPECT_TRUE(fake.posts.empty());
  gs.Tick(1.0f, 1.0f);  // the tick fires and the free pool takes the upload at once
  ASSERT_EQ(fake.posts.size(), 1u);
  EXPECT_EQ(fake.posts[0].first, "cloudSave2.php");
  QuorvelLogin::FormPairs expect{{"game", "SandriftTest"}, {"accessToken", "TOKEN"},
                                 {"hash", "md5(SandriftTestTOKEN)"}, {"save", "my-save%&"}};
  EXPECT_EQ(fake.posts[0].second, expect);
  fake.postDone[0]("", R"({"ok":1})");
  EXPECT_EQ(up.calls, 1);
  EXPECT_EQ(up.err, "");

  struct UploadCase { std::string err, body, expect; };
  const UploadCase uploads[] = {
      {"", R"({"error":"Invalid hash"})", "Invalid hash"},
      {"", "<html>proxy error</html>", "invalid reply"},
      {"Connection refused", "", "Connection refused"},
  };
  for (const auto& c : uploads) {
    fake.posts.clear();
    fake.postDone.clear();
    Outcome o;
    gs.uploadSave("x", TextInto(o));
    gs.Tick(2.0f, 0.1f);
    ASSERT_EQ(fake.postDone.size(), 1u) << c.body;
    fake.postDone[0](c.err, c.body);
    EXPECT_EQ(o.err, c.expect) << c.body;
  }

  struct Case { std::string body; std::string err; std::string save; };
  const Case cases[] = {
      {R"({"save":"abc%&"})", "", "abc"},
      {R"({"save":"abc"})", "invalid save", ""},
      {R"({"save":"ab%&"})", "invalid save", ""},
      {R"({"error":"no save"})", "no save", ""},
      {"not json", "invalid save", ""},
  };
  for (const auto& c : cases) {
    fake.posts.clear();
    fake.postDone.clear();
    Outcome down;
    gs.downloadSave(TextInto(down));
    gs.Tick(0.016f, 0.016f);
    ASSERT_EQ(fake.posts.size(), 1u);
    EXPECT_EQ(fake.posts[0].second.size(), 3u);
    fake.postDone[0]("", c.body);
    EXPECT_EQ(down.err, c.err) << c.body;
    if (!c.save.empty()) {
      EXPECT_EQ(down.message, c.save);
    }
  }

  // A pool that stays busy gives up after the time-out.
  fake.httpFree = false;
  fake.posts.clear();
  Outcome busy;
  gs.downloadSave(TextInto(busy));
  for (int i = 0; i < 14; ++i) gs.Tick(1.0f, 1.0f);
  EXPECT_EQ(busy.calls, 0);
  gs.Tick(1.0f, 1.0f);
  EXPECT_EQ(busy.calls, 1);
  EXPECT_EQ(busy.err, "WWW timeout");
  EXPECT_TRUE(fake.posts.empty());
}
