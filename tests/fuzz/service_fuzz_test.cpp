// Replies of the account service as a faulty or hostile peer might send them: every operation
// answers its caller exactly once, never throws, and never reports a reply carrying an error as
// a success. The reply member readers and time texts hold their own promises.
#include <gtest/gtest.h>

#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/account_client/fake_service.h"

namespace fuzz_service {

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
namespace reply = QuorvelLogin::reply;

// Collects what an operation reports: how often its callback ran and the error text of the latest
// call, empty for a success.
struct Answer {
  int calls = 0;
  std::string err;
};

// One operation of the client, started with callbacks that count into `a`.
struct Op {
  const char* name;
  // The callbacks keep a reference to the Answer, so it has to live until the operation can no
  // longer call back.
  std::function<void(GameServer&, Answer&)> run;
};

// Lists the operations as name and starter, so one loop can run them all. The three helpers below
// make callbacks for the signatures the client uses, and each of them only counts the call and
// keeps the error.
std::vector<Op> Operations() {
  auto text = [](Answer& a) {
    return [&a](const std::string& e, const std::string&) { ++a.calls, a.err = e; };
  };
  auto json = [](Answer& a) {
    return [&a](const std::string& e, const Json&) { ++a.calls, a.err = e; };
  };
  auto loot = [](Answer& a) {
    return [&a](const std::string& e, const std::string&, const QuorvelLogin::Reward&) { ++a.calls, a.err = e; };
  };
  using G = GameServer;
  // The starters capture by copy because they outlive this function; references to the helpers
  // above would dangle once the list is returned.
  return {
      {"qlogin", [=](G& g, Answer& a) { g.qlogin("Sandy", "en", text(a)); }},
      {"rlogin", [=](G& g, Answer& a) { g.rlogin("pass", "en", text(a)); }},
      {"LoadItem_Server", [=](G& g, Answer& a) { g.LoadItem_Server("123456789", json(a)); }},
      {"LoadCharater_Server", [=](G& g, Answer& a) { g.LoadCharater_Server("123456789", json(a)); }},
      {"LoadCardPool_Server", [=](G& g, Answer& a) { g.LoadCardPool_Server(json(a)); }},
      {"LoadStage_Server", [=](G& g, Answer& a) { g.LoadStage_Server(json(a)); }},
      {"SaveStage_Server", [=](G& g, Answer& a) { g.SaveStage_Server(3, json(a)); }},
      {"AddCoin_Server", [=](G& g, Answer& a) { g.AddCoin_Server(150, json(a)); }},
      {"LevelUp_Server", [=](G& g, Answer& a) { g.LevelUp_Server(100, "1", json(a)); }},
      {"DrawTest", [=](G& g, Answer& a) { g.DrawTest(1, 10, "pool", json(a)); }},
      {"GetADCoin", [=](G& g, Answer& a) { g.GetADCoin(text(a)); }},
      {"Languagedate_Server", [=](G& g, Answer& a) { g.Languagedate_Server("ja", json(a)); }},
      {"AddItem", [=](G& g, Answer& a) { g.AddItem("箭矢", 1, text(a)); }},
      {"SaveCharaterBase_Server", [=](G& g, Answer& a) { g.SaveCharaterBase_Server("2", json(a)); }},
      {"getMail", [=](G& g, Answer& a) { g.getMail(text(a)); }},
      {"updateMail", [=](G& g, Answer& a) { g.updateMail(5, QuorvelLogin::MailAction::CollectAttachment, text(a)); }},
      {"getQnA", [=](G& g, Answer& a) { g.getQnA(text(a)); }},
      {"sendQnA", [=](G& g, Answer& a) { g.sendQnA("hello", text(a)); }},
      {"statsQuery", [=](G& g, Answer& a) {
         // This operation takes a record rather than plain arguments, so it is filled here and
         // passed along.
         QuorvelLogin::StatsQuery q;
         q.field = "coin";
         q.value = 5;
         g.statsQuery(q, text(a));
       }},
      {"checkIn", [=](G& g, Answer& a) { g.checkIn(false, loot(a)); }},
      {"readChat", [=](G& g, Answer& a) { g.readChat(QuorvelLogin::ChatChannel::World, 0, json(a)); }},
      {"retreiveLeaderboard", [=](G& g, Answer& a) { g.retreiveLeaderboard("coin", text(a)); }},
      {"getLanguage", [=](G& g, Answer& a) { g.getLanguage(text(a)); }},
      {"changeNick", [=](G& g, Answer& a) { g.changeNick("Nick", text(a)); }},
      {"LoadServerTime", [=](G& g, Answer& a) { g.LoadServerTime(text(a)); }},
      {"achieveQuery", [=](G& g, Answer& a) { g.achieveQuery(text(a)); }},
      {"itemQuery", [=](G& g, Answer& a) { g.itemQuery(QuorvelLogin::ItemQuery{}, json(a)); }},
      {"addXP", [=](G& g, Answer& a) { g.addXP(10, json(a)); }},
  };
}

// Reply shapes the service sends, as seeds.
std::vector<Json> SeedReplies() {
  // The login reply is loaded from a shared fixture; the shorter shapes follow as text.
  std::vector<Json> seeds = {sandrift_test::LoadFixture("login_reply.json")};
  // Two error replies and an empty object stand among the good ones, so both the error branch and
  // the branch for missing members are reached even by light alterations. Any operation may be
  // given any shape, whether or not the service would answer it that way.
  const char* texts[] = {
      R"({"array":[{"type":"1001","qty":1},{"type":"3001","qty":2}]})",
      R"({"array":[{"type":1,"Level":0,"qty":1},{"type":2,"Level":3,"qty":1}]})",
      R"({"array":[[{"Type":"Iteam","Name":"pool","Cost":100,"Free":1}],[{"Item":"箭矢","Rate":"50%"}]]})",
      R"({"stage":4,"stats":{"coin":1200,"Stage":3}})",
      R"({"coin":1350,"stats":{"coin":1350}})",
      R"({"array":[{"mailID":5,"sender":"GM","subject":"Hi","message":"m","reward":"0,0,1000","status":0,"time":"2026-12-23 10:20:30"}]})",
      R"({"array":[{"question":"q","answer":"a","time":"2026-12-23 10:20:30"}]})",
      R"({"time":"12-23-2026 10:20:30"})",
      R"({"reward":"0,3,50","checkinRow":2,"checkinTotal":9})",
      R"({"result":[{"item":"箭矢","qty":1},{"item":"火球","qty":1}],"coin":900})",
      R"({"error":"Invalid Token"})",
      R"({"error":"Not enough coins"})",
      R"({"lang":"{\"greeting\":\"hi\"}"})",
      R"({"array":[{"pid":"123456789","nick":"A","value":5,"rank":1}]})",
      R"({})",
  };
  // Parsed with exceptions on, so a slip in one of these texts stops the test instead of quietly
  // dropping a seed.
  for (const char* t : texts) seeds.push_back(Json::parse(t));
  return seeds;
}

class ServiceReplyFuzz : public ::testing::Test {
 protected:
  void SetUp() override { fake.Install(); }
  // The client's state is static and would otherwise be carried into the next test.
  void TearDown() override { GameServer::Clear(); }
  sandrift_test::FakeService fake;
};

// Runs each operation against altered replies handed over by a replaced query port, then compares
// the number of calls and the error text with what the reply held.
TEST_F(ServiceReplyFuzz, EveryOperationAnswersAtMostOnceAndNeverHidesAnError) {
  const auto ops = Operations();
  const auto seeds = SeedReplies();
  fuzz::Mutator m(4001, {});
  fuzz::JsonMutator<Json> jm(m);
  // Declared outside the loops because the query port below keeps a reference to it.
  Json current;
  const int n = fuzz::Iterations(120);
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    for (int it = 0; it < n; ++it) {
      // Clear comes ahead of the game name and token so that it cannot wipe them, and the instance
      // is fetched after it. Each run so starts as a logged-in client with nothing left over from
      // the one before.
      GameServer::Clear();
      GameServer::setGame("SandriftTest", "1.0");
      GameServer::_accessToken = "TOKEN";
      auto& gs = GameServer::instance();
      current = jm.Mutate(seeds[m.Below(seeds.size())]);
      // Now and then the whole reply is replaced, so it may be a number, a list or null instead of
      // an object.
      if (m.Chance(10)) current = jm.RandomValue();
      // Answers within the call itself, so the count can be checked as soon as run returns. The
      // guard is needed because calling an empty std::function throws.
      GameServer::Ports().query = [&current](const std::string&, const Json&, std::function<void(const Json&)> done) {
        if (done) done(current);
      };
      // Fresh for each run, so calls from an earlier reply are not added to this one.
      Answer a;
      try {
        op.run(gs, a);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "threw " << e.what();
      }
      // Data operations leave an error to the swallowed-error listeners and do not answer;
      // everything else answers once, and an error never comes back as a success.
      const bool error = reply::Has(current, "error");
      // Holds for replies with and without an error: a second call would have the caller act twice
      // on one reply.
      EXPECT_LE(a.calls, 1) << "iteration " << it << ": " << current.dump();
      if (!error) {
        // Without an error member silence is no choice either: together with the check above this
        // means exactly one call, even for a reply of the wrong shape.
        EXPECT_EQ(a.calls, 1) << "a reply went unanswered, iteration " << it << ": " << current.dump();
      } else if (a.calls == 1 && current["error"].is_string() && !current["error"].get<std::string>().empty()) {
        // Reached only for an error that is a non-empty string. {"error":"Invalid Token"} answered
        // once must bring a non-empty error text, while {"error":""} or {"error":5} is exempt from
        // this check.
        EXPECT_FALSE(a.err.empty()) << "an error reply was reported as success, iteration " << it << ": "
                                    << current.dump();
      }
      if (HasFailure()) FAIL() << "iteration " << it << ": " << current.dump();
    }
  }
}

// Alters valid times in the two layouts, month first for the clock and year first for records, and
// requires that each accepted text is written back character for character.
TEST(ServiceReadFuzz, TimeTextsThatParseWriteBackTheSame) {
  // Besides the separators these are numbers at or past the edge of a time field, such as month
  // 00, day 31, and 60 or 99 for minutes, so many results look right but name no real time.
  fuzz::Mutator m(4002, {"-", ":", " ", "0", "9", "12", "31", "29", "02", "00", "60", "99", "2026", "0000"});
  // An ordinary time, a leap day in its last second, and the start of Unix time; the records below
  // are the same three moments.
  const std::string clocks[] = {"12-23-2026 10:20:30", "02-29-2024 23:59:59", "01-01-1970 00:00:00"};
  const std::string records[] = {"2026-12-23 10:20:30", "2024-02-29 23:59:59", "1970-01-01 00:00:00"};
  for (int it = 0; it < fuzz::Iterations(20000); ++it) {
    const std::string c = m.Mutate(clocks[it % 3]);
    // Formatting exposes a parser that rolls dates over: 02-30-2024 taken as the first of March
    // would come back as 03-01-2024. It also exposes characters that were skipped. A refused text
    // needs no further check.
    if (auto t = reply::ParseClock(c)) {
      EXPECT_EQ(reply::FormatClock(*t), c) << "a clock text that is no real time was taken: iteration " << it;
    }
    const std::string r = m.Mutate(records[it % 3]);
    if (auto t = reply::ParseRecordTime(r)) {
      EXPECT_EQ(reply::FormatRecordTime(*t), r) << "a record time that is no real time was taken: iteration " << it;
    }
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(c) << " / " << fuzz::Show(r);
  }
}

// Feeds the member readers values of any kind. For most of them only the absence of a throw is
// checked; the numbers are then held to stricter rules.
TEST(ServiceReadFuzz, MemberReadersTakeAnyValue) {
  fuzz::Mutator m(4003, {});
  fuzz::JsonMutator<Json> jm(m);
  for (int it = 0; it < fuzz::Iterations(5000); ++it) {
    Json v = jm.RandomValue();
    // The value is tried both as member k of an object and, in the last two reads below, in place
    // of the object itself.
    Json j = Json{{"k", v}};
    ASSERT_NO_THROW({
      reply::Text(j, "k");
      reply::Unquoted(j, "k");
      reply::Double(j, "k");
      reply::Int(j, "k");
      reply::Long(j, "k");
      reply::Has(j, "missing");
      reply::Text(v, "k");  // not an object at all
      reply::Int(v, "k");
    }) << v.dump();
    const int32_t i = reply::ValueInt(v);
    const double d = reply::ValueDouble(v);
    // Whatever the kind of value, the result must be neither infinite nor NaN, since later
    // arithmetic would spread either.
    EXPECT_TRUE(std::isfinite(d)) << v.dump();
    // Only signed integers that fit 32 bits have to come back unchanged: 2147483647 must, while
    // 2147483648 is left out. Unsigned values are excluded before get<int64_t>, which would wrap
    // the largest of them.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= INT32_MIN &&
        v.get<int64_t>() <= INT32_MAX) {
      EXPECT_EQ(i, v.get<int64_t>());
    }

    QuorvelLogin::Reward r;
    // A random string is used as it is; for other kinds an altered three-part reward is taken, so
    // texts close to a valid one are tried too.
    const std::string text = v.is_string() ? v.get<std::string>() : m.Mutate("0,3,50", {"1,箭矢,2.5"});
    // A refused text is fine; an accepted one must carry a finite amount.
    if (reply::ParseRewardText(text, r, m.Chance(50))) {
      EXPECT_TRUE(std::isfinite(r.amount)) << fuzz::Show(text);
    }
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

}  // namespace fuzz_service
