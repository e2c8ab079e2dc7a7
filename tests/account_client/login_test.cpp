#include <gtest/gtest.h>

#include "engine/engine.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "tests/account_client/fake_service.h"

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
using sandrift_test::FakeService;

namespace {

struct Result {
  bool called = false;
  std::string err, message;
};

QuorvelLogin::QuorvelProfileCallback Into(Result& r) {
  return [&r](const std::string& e, const std::string& m) {
    r.called = true;
    r.err = e;
    r.message = m;
  };
}

Json MinimalReply(const std::string& pid = "123456789") {
  return Json{{"accessToken", "T"}, {"time", "12-23-2026 10:20:30"}, {"pid", pid}, {"nick", "N"},
              {"stats", {{"coin", 5}, {"Stage", 2}}}};
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.Install();
    GameServer::setGame("SandriftTest", "1.2.3");
  }
  FakeService fake;
};

}  // namespace

TEST_F(LoginTest, EveryEntryPointRefusesWithoutGameID) {
  GameServer::gameID.clear();
  auto& gs = GameServer::instance();
  std::vector<std::function<void(QuorvelLogin::QuorvelProfileCallback)>> entries = {
      [&](auto cb) { gs.rlogin("123456789pw", "en", cb); },
      [&](auto cb) { gs.qlogin("Nick", "en", cb); },
      [&](auto cb) { gs.loginGoogle("en", "h.p.s", "A", cb); },
  };
  for (auto& entry : entries) {
    Result r;
    entry(Into(r));
    EXPECT_TRUE(r.called);
    EXPECT_EQ(r.err, "GameServer.login : Game ID not set");
  }
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_FALSE(gs.loginInitiated);
}

TEST_F(LoginTest, RequestFieldsFollowTheEntryPointAndTheStoredEntry) {
  struct Case {
    const char* name;
    std::optional<std::string> storedLog;  // raw preference text
    std::function<void(GameServer&)> call;
    std::vector<std::string> keys;
    Json id;  // expected "id" (null: absent)
    std::string nick;
  };
  const std::vector<std::string> head = {"game", "gameVer", "lang", "model"};
  auto with = [&](std::vector<std::string> mid, std::vector<std::string> tail) {
    std::vector<std::string> k = head;
    k.insert(k.end(), mid.begin(), mid.end());
    k.insert(k.end(), {"nick", "device", "gcm"});
    k.insert(k.end(), tail.begin(), tail.end());
    return k;
  };
  std::vector<Case> cases = {
      {"id and password", std::nullopt, [](GameServer& g) { g.rlogin("123456789hunter2", "en", nullptr); },
       with({"id", "pass"}, {}), "123456789", "Player"},
      {"password wins over the stored entry", "enc:987654321abc",
       [](GameServer& g) { g.rlogin("123456789hunter2", "en", nullptr); }, with({"id", "pass"}, {}), "123456789",
       "Player"},
      {"stored entry", "enc:987654321" + std::string(32, 'a'), [](GameServer& g) { g.rlogin("", "en", nullptr); },
       with({"id"}, {}), 987654321, "Player"},
      {"stored entry that does not decipher", "garbage", [](GameServer& g) { g.qlogin("Q", "en", nullptr); },
       with({"id"}, {}), 0, "Q"},
      {"stored entry too short", "enc:1234", [](GameServer& g) { g.qlogin("Q", "en", nullptr); }, with({"id"}, {}),
       0, "Q"},
      {"stored entry not a number", "enc:12345678x0000", [](GameServer& g) { g.qlogin("Q", "en", nullptr); },
       with({"id"}, {}), 0, "Q"},
      {"new player", std::nullopt, [](GameServer& g) { g.qlogin("Fresh", "zh", nullptr); }, with({}, {}), nullptr,
       "Fresh"},
      {"platform token", std::nullopt, [](GameServer& g) { g.loginGoogle("ja", "signed.identity.token", "Me", nullptr); },
       with({}, {"idToken"}), nullptr, "Me"},
  };
  for (auto& c : cases) {
    fake.Install();
    GameServer::setGame("SandriftTest", "1.2.3");
    if (c.storedLog) fake.prefs["log"] = *c.storedLog;
    c.call(GameServer::instance());
    ASSERT_EQ(fake.sent.size(), 1u) << c.name;
    const auto& req = fake.Last();
    EXPECT_EQ(req.url, "qlogin") << c.name;
    EXPECT_EQ(req.Keys(), c.keys) << c.name;
    EXPECT_EQ(req.fields["game"], "SandriftTest");
    EXPECT_EQ(req.fields["gameVer"], "1.2.3");
    EXPECT_EQ(req.fields["model"], "TestModel");
    EXPECT_EQ(req.fields["device"], "device-A");
    EXPECT_EQ(req.fields["nick"], c.nick) << c.name;
    if (c.id.is_null())
      EXPECT_FALSE(req.fields.contains("id")) << c.name;
    else
      EXPECT_EQ(req.fields["id"], c.id) << c.name;
  }
  // The split of id and password, both as text.
  fake.Install();
  GameServer::setGame("SandriftTest", "1.2.3");
  GameServer::instance().rlogin("123456789hunter2", "en", nullptr);
  EXPECT_EQ(fake.Last().fields["pass"], "hunter2");
  EXPECT_FALSE(fake.Last().fields.contains("google"));
}

TEST_F(LoginTest, PushTokenComesFromThePreferenceWhenTheClientIsCreated) {
  fake.prefs["push"] = "push-token";
  GameServer::Clear();
  GameServer::instance().qlogin("Q", "en", nullptr);
  EXPECT_EQ(fake.Last().fields["gcm"], "push-token");
}

TEST_F(LoginTest, FullReplyFillsProfileListsAndStores) {
  auto& gs = GameServer::instance();
  fake.Reply("qlogin", sandrift_test::LoadFixture("login_reply.json"));
  Result r;
  gs.qlogin("Sandy", "en", Into(r));
  ASSERT_TRUE(r.called);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.message, R"({"greeting":"hi"})");
  EXPECT_EQ(GameServer::AccessToken(), "token-1");

  auto p = gs.playerInfo();
  EXPECT_EQ(p.id, 123456789);
  EXPECT_EQ(p.pid, "123.456.789");
  EXPECT_EQ(p.nick, "Sandy");
  EXPECT_EQ(p.googleID, "sandy@example.org");
  EXPECT_EQ(p.fbID, "");
  EXPECT_EQ(p.checkinRow, 3);
  EXPECT_EQ(p.checkinTotal, 10);
  EXPECT_FALSE(p.canCheckin);
  EXPECT_EQ(p.nextCheckin, 4);
  EXPECT_EQ(p.friendCount, 2);
  EXPECT_EQ(p.pass, "secretpass");
  EXPECT_EQ(p.guildID, 8);
  EXPECT_EQ(p.guildRole, 2);
  EXPECT_EQ(p.guildName, "Dunes");
  EXPECT_EQ(p.guildLevel, 3);
  EXPECT_EQ(p.guildWeekly, 40);
  EXPECT_EQ(QuorvelLogin::reply::FormatRecordTime(p.guildTime), "2026-12-01 00:00:00");

  ASSERT_EQ(gs._petList.size(), 1u);
  EXPECT_EQ(gs._petList[0].id, 7);
  EXPECT_EQ(gs._petList[0].name, "Mo");
  EXPECT_EQ(QuorvelLogin::reply::FormatRecordTime(gs._petList[0].cooldown1), "2026-12-24 08:00:00");
  // An unreadable record time is the service clock.
  EXPECT_EQ(QuorvelLogin::reply::FormatClock(gs._petList[0].cooldown2), "12-23-2026 10:20:30");

  ASSERT_EQ(gs._exchangeRate.size(), 1u);
  EXPECT_EQ(gs._exchangeRate[0].from, "gem");
  EXPECT_DOUBLE_EQ(gs._exchangeRate[0].receive, 100.5);

  ASSERT_EQ(gs._checkin.size(), 3u);
  EXPECT_EQ(gs._checkin[0].rewardType, 0);
  EXPECT_EQ(gs._checkin[0].rewardEnum, 3);
  EXPECT_DOUBLE_EQ(gs._checkin[0].amount, 50);
  EXPECT_EQ(gs._checkin[1].rewardType, 2);
  EXPECT_EQ(gs._checkin[1].item, "Egg");
  EXPECT_EQ(gs._checkin[2].rewardType, 0) << "a check-in entry without a reward keeps its defaults";
  EXPECT_DOUBLE_EQ(gs._checkin[2].amount, 0);

  ASSERT_EQ(gs._trophy.size(), 2u);
  EXPECT_EQ(gs._trophy[0].TrophyName, "Rich");
  EXPECT_EQ(gs._trophy[0].reward.rewardEnum, 2);
  EXPECT_FALSE(gs._trophy[0].collected);
  EXPECT_TRUE(gs._trophy[1].collected);
  EXPECT_EQ(gs._trophy[1].reward.rewardType, -1);
  ASSERT_EQ(gs._daily.size(), 1u);
  EXPECT_DOUBLE_EQ(gs._daily[0].reward.amount, 2) << "trophy and daily amounts are integers";

  ASSERT_EQ(gs._heroList.size(), 1u);
  EXPECT_EQ(gs._heroList[0].stats, (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(gs._heroList[0].skill, (std::array<int32_t, 6>{11, 12, 13, 14, 15, 16}));
  ASSERT_EQ(gs._deckList.size(), 1u);
  EXPECT_EQ(gs._deckList[0].pets, (std::array<int32_t, 6>{7, 0, 0, 0, 0, 9}));

  ASSERT_EQ(gs._friendList.size(), 1u);
  EXPECT_EQ(gs._friendList[0].level, 9);
  EXPECT_EQ(gs._friendList[0].friendship, 3);
  EXPECT_EQ(gs._friendList[0].hero.type, "mage");
  EXPECT_EQ(gs._friendList[0].hero.level, 8);
  EXPECT_EQ(gs._friendList[0].pets[0].type, "dog");
  EXPECT_EQ(gs._friendList[0].pets[0].level, 2);
  EXPECT_EQ(gs._friendList[0].pets[5].type, "owl");
  ASSERT_EQ(gs._inviteList.size(), 1u);
  EXPECT_EQ(gs._inviteList[0].level, 10) << "invites are listed one level up";
  EXPECT_EQ(gs._inviteList[0].friendship, 0) << "invites carry no friendship";

  ASSERT_EQ(gs._buildList.size(), 3u);
  EXPECT_EQ(gs._buildList[0].id, 10);
  EXPECT_EQ(gs._buildList[0].rID, 0) << "rID only with a task";
  EXPECT_EQ(gs._buildList[0].brID, 5);
  EXPECT_EQ(gs._buildList[1].id, 20);
  EXPECT_EQ(gs._buildList[1].rID, 3);
  EXPECT_EQ(gs._buildList[1].brID, 0) << "brID only with an upgrade";
  EXPECT_EQ(gs._buildList[2].id, 0) << "an entry whose position is outside the list is skipped";

  EXPECT_EQ(gs._galleryList, Json::object());
  EXPECT_EQ(gs._itemList["Potion"], 3);
  EXPECT_EQ(gs._achieve, Json::object());
  EXPECT_EQ(gs._alchemyRecipes["array"].size(), 1u);
  EXPECT_EQ(gs._bReq, Json::object());
  EXPECT_EQ(gs.playerStats()["coin"], 1234);
  EXPECT_EQ(fake.localSaves, (std::vector<std::pair<int, int>>{{1234, 6}}));

  // Stored login entry: the id without dots and the digest of the drawn number.
  EXPECT_EQ(fake.prefs["log"], "enc:123456789md5(42)");
  EXPECT_EQ(QuorvelLogin::reply::FormatClock(gs.ServerTime()), "12-23-2026 10:20:30");
}

TEST_F(LoginTest, PidCheckinAndLevelEdges) {
  struct Case {
    Json pid;
    int row;
    Json canCollect;
    std::string dotted;
    int id;
    bool canCheckin;
    int next;
  };
  const Case cases[] = {
      {"123456789", 0, 0, "123.456.789", 123456789, true, 1},
      {"12345678", 3, 1, "12345678", 12345678, true, 4},
      {123456789, 7, "0", "123.456.789", 123456789, false, 1},
      {"987654321", 6, nullptr, "987.654.321", 987654321, false, 7},
      {"1234567890", 9, 2, "1234567890", 1234567890, true, 1},
  };
  for (const auto& c : cases) {
    Json reply = MinimalReply();
    reply["pid"] = c.pid;
    reply["checkinRow"] = c.row;
    if (!c.canCollect.is_null()) reply["canCollect"] = c.canCollect;
    auto& gs = GameServer::instance();
    Result r;
    gs.HandleLoginReply(reply, Into(r));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(gs.playerInfo().pid, c.dotted) << c.pid;
    EXPECT_EQ(gs.playerInfo().id, c.id) << c.pid;
    EXPECT_EQ(gs.playerInfo().canCheckin, c.canCheckin) << c.row;
    EXPECT_EQ(gs.playerInfo().nextCheckin, c.next) << c.row;
  }
}

TEST_F(LoginTest, ShortIdIsStoredSoThatItReadsBackWhole) {
  auto& gs = GameServer::instance();
  gs.HandleLoginReply(MinimalReply("12345678"), nullptr);
  EXPECT_EQ(fake.prefs["log"], "enc:012345678md5(42)");
  gs.rlogin("", "en", nullptr);
  EXPECT_EQ(fake.Last().fields["id"], 12345678);
}

TEST_F(LoginTest, ErrorAndUnparsableTimeStopEarly) {
  auto& gs = GameServer::instance();
  Result r;
  gs.HandleLoginReply(Json{{"error", "Device not matched"}, {"accessToken", "X"}}, Into(r));
  EXPECT_EQ(r.err, "Device not matched");
  EXPECT_EQ(GameServer::AccessToken(), "");

  struct Case { Json reply; std::string message; };
  const Case cases[] = {
      {Json::object(), ""},
      {Json{{"accessToken", "A"}, {"time", "2026-12-23 10:20:30"}, {"pid", "111222333"}}, "2026-12-23 10:20:30"},
  };
  for (const auto& c : cases) {
    Result t;
    gs.HandleLoginReply(c.reply, Into(t));
    EXPECT_EQ(t.err, "Failed to parse server time");
    EXPECT_EQ(t.message, c.message);
    EXPECT_EQ(gs.ServerTime(), QuorvelLogin::DateTime{std::chrono::seconds{1000}}) << "falls back to the device time";
    EXPECT_EQ(gs.playerInfo().pid, "") << "the profile is not touched";
  }
  EXPECT_TRUE(fake.localSaves.empty());
  EXPECT_FALSE(fake.prefs.count("log"));
}

TEST_F(LoginTest, SecondLoginReplacesEveryList) {
  auto& gs = GameServer::instance();
  gs.HandleLoginReply(sandrift_test::LoadFixture("login_reply.json"), nullptr);
  ASSERT_FALSE(gs._petList.empty());
  Json second = MinimalReply("444555666");
  second["pet"] = Json::array({Json{{"petID", 1}}, Json{{"petID", 2}}});
  gs.HandleLoginReply(second, nullptr);
  EXPECT_EQ(gs._petList.size(), 2u);
  EXPECT_TRUE(gs._friendList.empty());
  EXPECT_TRUE(gs._inviteList.empty());
  EXPECT_TRUE(gs._buildList.empty());
  EXPECT_TRUE(gs._trophy.empty());
  EXPECT_EQ(gs._itemList, Json::object());
  EXPECT_EQ(gs._alchemyRecipes, Json::object());
  EXPECT_EQ(gs.playerInfo().guildID, 0);
  EXPECT_EQ(gs.playerInfo().pid, "444.555.666");
}

TEST_F(LoginTest, ServerTimeAdvancesWithRealTimeOnly) {
  auto& gs = GameServer::instance();
  gs.HandleLoginReply(MinimalReply(), nullptr);
  for (int i = 0; i < 3; ++i) engine::Engine::Step(1'000'000);
  EXPECT_EQ(QuorvelLogin::reply::FormatClock(gs.ServerTime()), "12-23-2026 10:20:33");
  EXPECT_EQ(QuorvelLogin::reply::FormatRecordTime(gs.GameTime("2027-01-01 00:00:00")), "2027-01-01 00:00:00");
  EXPECT_EQ(gs.GameTime("garbage"), gs.ServerTime());
  // A new login restarts the count.
  gs.HandleLoginReply(MinimalReply(), nullptr);
  EXPECT_EQ(QuorvelLogin::reply::FormatClock(gs.ServerTime()), "12-23-2026 10:20:30");
}

TEST_F(LoginTest, PublicKeyFetch) {
  struct Case { std::string err, body; std::string expect; bool answer; };
  const Case cases[] = {
      {"", "enc:modulus", "", true},
      {"Connection refused", "", "Connection refused", true},
      {"", "not enciphered", "Invalid public key", true},
      {"", "enc:wrong", "Invalid public key", true},
      {"", "", "Time out", false},
  };
  for (const auto& c : cases) {
    auto ports = GameServer::Ports();
    std::function<void(const std::string&, const std::string&)> pending;
    ports.getPublicKey = [&](std::function<void(const std::string&, const std::string&)> done) { pending = done; };
    GameServer::SetPorts(ports);
    GameServer::Clear();
    auto& gs = GameServer::instance();
    Result r;
    gs.updatePKey(Into(r));
    if (c.answer) pending(c.err, c.body);
    for (int i = 0; i < 9 && !r.called; ++i) gs.Tick(0.016f, 1.0f);
    EXPECT_TRUE(r.called) << c.expect;
    EXPECT_EQ(r.err, c.expect);
    if (!c.answer) {
      Result late = r;
      pending("", "enc:modulus");  // an answer after the time-out is ignored
      EXPECT_EQ(r.err, late.err);
    }
  }
}

TEST_F(LoginTest, ReplyAfterTheClientWentAwayIsDropped) {
  fake.hold = true;
  Result r;
  GameServer::instance().qlogin("Late", "en", Into(r));
  GameServer::instance().getMail(Into(r));  // guarded: no token yet, answers at once
  r = Result{};
  ASSERT_EQ(fake.held.size(), 1u);
  GameServer::Clear();
  fake.Reply("qlogin", MinimalReply());
  for (auto& f : fake.held) f();
  EXPECT_FALSE(r.called);
  EXPECT_EQ(GameServer::AccessToken(), "") << "nothing of the late reply is applied";
}
