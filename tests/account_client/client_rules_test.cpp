#include <gtest/gtest.h>

#include "account_client/game_server.h"
#include "tests/account_client/fake_service.h"

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
using sandrift_test::FakeService;

namespace client_rules {

class ClientRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.Install();
    GameServer::setGame("SandriftTest", "1.0");
    GameServer::_accessToken = "TOKEN";
    auto& gs = GameServer::instance();
    gs._pStats = Json{{"coin", 40}, {"gem", 7}};
    QuorvelLogin::Pet pet;
    pet.id = 11;
    pet.type = "fox";
    gs._petList = {pet};
    QuorvelLogin::Hero hero;
    hero.id = 21;
    hero.type = "knight";
    gs._heroList = {hero};
  }
  FakeService fake;
};

std::vector<int> PetIds(const GameServer& gs) {
  std::vector<int> ids;
  for (const auto& p : gs._petList) ids.push_back(p.id);
  return ids;
}

std::vector<int> HeroIds(const GameServer& gs) {
  std::vector<int> ids;
  for (const auto& h : gs._heroList) ids.push_back(h.id);
  return ids;
}

}  // namespace client_rules

using client_rules::ClientRulesTest;
using client_rules::HeroIds;
using client_rules::PetIds;

// A reply that carries no record (the empty object stands for "no answer came") still counts as
// a success, but it must not wipe a total or list a blank pet or hero.
TEST_F(ClientRulesTest, RepliesWithoutTheirRecordLeaveTotalsAndListsAlone) {
  struct Case {
    const char* name;
    std::string url;
    Json reply;
    std::function<void(GameServer&, std::string& err)> call;
    int gem;
    std::vector<int> pets;
    std::vector<int> heroes;
  };
  const std::vector<Case> cases = {
      {"adGetGem, no reply", "battle", Json::object(),
       [](GameServer& g, std::string& e) { g.adGetGem([&e](auto& err, auto&) { e = err; }); }, 7, {11}, {21}},
      {"adGetGem, new total", "battle", Json{{"gem", 9}},
       [](GameServer& g, std::string& e) { g.adGetGem([&e](auto& err, auto&) { e = err; }); }, 9, {11}, {21}},
      {"drawPet, no reply", "drawPet", Json::object(),
       [](GameServer& g, std::string& e) { g.drawPet(1, "gem", 1, 0, [&e](auto& err, auto&) { e = err; }); }, 7,
       {11}, {21}},
      {"drawPet, a pet", "drawPet", Json{{"petID", 12}, {"type", "owl"}, {"pet", "owl"}},
       [](GameServer& g, std::string& e) { g.drawPet(1, "gem", 1, 0, [&e](auto& err, auto&) { e = err; }); }, 7,
       {11, 12}, {21}},
      {"drawHero, no reply", "drawHero", Json::object(),
       [](GameServer& g, std::string& e) { g.drawHero(1, "gem", 1, 0, [&e](auto& err, auto&) { e = err; }); }, 7,
       {11}, {21}},
      {"drawHero, a hero", "drawHero", Json{{"hid", 22}, {"sta1", 3}},
       [](GameServer& g, std::string& e) { g.drawHero(1, "gem", 1, 0, [&e](auto& err, auto&) { e = err; }); }, 7,
       {11}, {21, 22}},
  };
  for (const auto& c : cases) {
    SetUp();
    auto& gs = GameServer::instance();
    fake.Reply(c.url, c.reply);
    std::string err = "not called";
    c.call(gs, err);
    EXPECT_EQ(err, "") << c.name;
    EXPECT_EQ(gs._pStats["gem"], c.gem) << c.name;
    EXPECT_EQ(PetIds(gs), c.pets) << c.name;
    EXPECT_EQ(HeroIds(gs), c.heroes) << c.name;
  }
}

// The stored login entry is what lets this device log in again as the same player: a cipher
// failure must not replace it with an empty text (which reads back as "no player").
TEST_F(ClientRulesTest, LoginEntryIsKeptWhenTheCipherGivesNothing) {
  struct Case {
    const char* name;
    bool cipherWorks;
    std::string expect;
  };
  const Case cases[] = {
      {"cipher works", true, "enc:123456789md5(42)"},
      {"cipher gives nothing", false, "enc:987654321old"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.prefs["log"] = "enc:987654321old";
    if (!c.cipherWorks) GameServer::Ports().postEncrypt = [](const std::string&) { return std::string(); };
    auto& gs = GameServer::instance();
    fake.Reply("qlogin", Json{{"accessToken", "T"}, {"time", "12-23-2026 10:20:30"}, {"pid", "123456789"},
                              {"nick", "N"}, {"stats", {{"coin", 5}, {"Stage", 2}}}});
    std::string err = "not called";
    gs.qlogin("N", "en", [&](auto& e, auto&) { err = e; });
    EXPECT_EQ(err, "") << c.name;
    EXPECT_EQ(fake.sent.back().fields["id"], 987654321) << c.name << ": the stored entry was read";
    EXPECT_EQ(fake.prefs["log"], c.expect) << c.name;
  }
}
