#include <gtest/gtest.h>

#include "account_client/game_server.h"
#include "tests/account_client/fake_service.h"

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
using QuorvelLogin::MailAction;
using sandrift_test::FakeService;

namespace {

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.Install();
    GameServer::setGame("SandriftTest", "1.0");
    GameServer::_accessToken = "TOKEN";
    fake.Reply("getMail", Json{{"array", Json::array({
        Json{{"mid", 1}, {"sender", "Ops"}, {"senderID", 5}, {"subject", "Hi"}, {"message", "m1"}, {"url", ""},
             {"isRead", 0}, {"isCollected", 0}, {"createTime", "2026-12-20 10:00:00"}, {"reward", "1,Potion,2.9"}},
        Json{{"mid", 2}, {"subject", "Coins"}, {"isRead", "1"}, {"reward", "0,0,100"}},
        Json{{"mid", 3}, {"subject", "Pet"}, {"reward", "2,cat,1"}},
        Json{{"mid", 4}, {"subject", "Nothing"}, {"reward", ""}},
        Json{{"mid", 5}, {"subject", "Short"}, {"reward", "1,Potion"}},
        Json{{"mid", 1}, {"subject", "Same id again"}},
    })}});
    std::string err = "unset";
    GameServer::instance().getMail([&](const std::string& e, const std::string&) { err = e; });
    ASSERT_EQ(err, "");
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (auto& m : GameServer::instance().Mail()) ids.push_back(m.mid);
    return ids;
  }
  FakeService fake;
};

}  // namespace

TEST_F(MailTest, ListIsParsedWithAttachments) {
  const auto& mail = GameServer::instance().Mail();
  ASSERT_EQ(mail.size(), 6u);
  EXPECT_EQ(mail[0].sender, "Ops");
  EXPECT_EQ(mail[0].senderID, 5);
  EXPECT_EQ(mail[0].date, "2026-12-20 10:00:00");
  EXPECT_EQ(mail[0].reward.rewardType, 1);
  EXPECT_EQ(mail[0].reward.item, "Potion");
  EXPECT_DOUBLE_EQ(mail[0].reward.amount, 2.9);
  EXPECT_FALSE(mail[0].isRead);
  EXPECT_TRUE(mail[1].isRead);
  EXPECT_EQ(mail[1].reward.rewardType, 0);
  EXPECT_EQ(mail[1].reward.rewardEnum, 0);
  EXPECT_EQ(mail[3].reward.rewardType, -1);
  EXPECT_EQ(mail[4].reward.rewardType, -1);
  EXPECT_EQ(fake.Last().Keys(), (std::vector<std::string>{"game", "accessToken"}));
}

TEST_F(MailTest, ReadAndDeleteChangeTheCacheBeforeSending) {
  auto& gs = GameServer::instance();
  gs.updateMail(1, MailAction::SetRead, nullptr);
  EXPECT_TRUE(gs.Mail()[0].isRead);
  EXPECT_TRUE(gs.Mail()[5].isRead) << "every cached mail with that id";
  EXPECT_EQ(fake.Last().url, "updateMail");
  EXPECT_EQ(fake.Last().fields["mid"], "1") << "the id goes as text";
  EXPECT_EQ(fake.Last().fields["action"], "SetRead");

  fake.Reply("updateMail", Json{{"error", "gone"}});
  std::string err;
  gs.updateMail(1, MailAction::Delete, [&](const std::string& e, const std::string&) { err = e; });
  EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 4, 5})) << "dropped at once, even when the service fails";
  EXPECT_EQ(err, "gone");

  size_t sent = fake.sent.size();
  gs.updateMail(77, MailAction::Delete, nullptr);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(fake.sent.size(), sent + 1) << "an unknown id is still sent";
}

TEST_F(MailTest, CollectingAttachments) {
  auto& gs = GameServer::instance();
  gs._itemList = Json{{"Potion", 1}};
  gs._petList = {QuorvelLogin::Pet{}};
  gs._pStats = Json{{"coin", 10}};
  gs.updateMail(1, MailAction::CollectAttachment, nullptr);
  EXPECT_EQ(gs._itemList["Potion"], 3) << "2.9 is truncated to 2";
  EXPECT_TRUE(gs.Mail()[0].isCollected);
  EXPECT_FALSE(gs.Mail()[5].isCollected) << "only the first mail with that id";

  gs.updateMail(2, MailAction::CollectAttachment, nullptr);
  EXPECT_EQ(gs._pStats["coin"], 10) << "coins are credited by the screen, not here";
  EXPECT_TRUE(gs.Mail()[1].isCollected);

  fake.Reply("updateMail", Json{{"petID", 31}, {"type", "cat"}, {"rank", 1}, {"name", "Kit"}, {"level", 1}});
  gs.updateMail(3, MailAction::CollectAttachment, nullptr);
  ASSERT_EQ(gs._petList.size(), 2u);
  EXPECT_EQ(gs._petList[0].id, 31) << "the new pet goes to the front";
  EXPECT_EQ(gs._petList[0].name, "Kit");

  fake.Reply("updateMail", Json{{"error", "already collected"}});
  std::string err;
  gs.updateMail(4, MailAction::CollectAttachment, [&](const std::string& e, const std::string&) { err = e; });
  EXPECT_EQ(err, "already collected");
  EXPECT_FALSE(gs.Mail()[3].isCollected);
}

TEST_F(MailTest, NoReplyEmptiesTheMailbox) {
  std::string err = "unset";
  GameServer::instance().getMail([&](const std::string& e, const std::string&) { err = e; });
  EXPECT_EQ(err, "");
  EXPECT_TRUE(GameServer::instance().Mail().empty());
}

TEST_F(MailTest, SupportThread) {
  auto& gs = GameServer::instance();
  fake.Reply("QnAquery", Json{{"array", Json::array({Json{{"message", "help"}, {"QnA", 0}},
                                                     Json{{"message", "answer"}, {"QnA", 1}}})}});
  gs.getQnA(nullptr);
  ASSERT_EQ(gs.QnA().size(), 2u);
  EXPECT_TRUE(gs.QnA()[0].isQuery);
  EXPECT_FALSE(gs.QnA()[1].isQuery);

  std::string err = "unset";
  gs.sendQnA("my \"question\"", [&](const std::string& e, const std::string&) { err = e; });
  EXPECT_EQ(err, "");
  EXPECT_EQ(fake.Last().Keys(), (std::vector<std::string>{"game", "accessToken", "hash", "message"}));
  EXPECT_EQ(fake.Last().fields["hash"], "md5(SandriftTestTOKEN)");
  fake.Reply("QnAquery", Json{{"error", "bad hash"}});
  gs.sendQnA("again", [&](const std::string& e, const std::string&) { err = e; });
  EXPECT_EQ(err, "bad hash");
}

TEST_F(MailTest, SendingMailChargesTheFee) {
  struct Case { int64_t coin; bool wide; int64_t charged; };
  const Case cases[] = {{100, false, 105}, {101, false, 107}, {0, false, 0}, {100, true, 105}, {20, true, 21}};
  auto& gs = GameServer::instance();
  for (const auto& c : cases) {
    gs._pStats = Json{{"coin", 1000}};
    fake.Reply("sendMail", Json{{"receiver", "222333444"}});
    std::string msg;
    auto cb = [&](const std::string&, const std::string& m) { msg = m; };
    if (c.wide)
      gs.sendMail(222333444, "s", "m", int64_t{c.coin}, cb);
    else
      gs.sendMail(222333444, "s", "m", static_cast<int32_t>(c.coin), cb);
    EXPECT_EQ(gs._pStats["coin"], 1000 - c.charged) << c.coin;
    EXPECT_EQ(msg, "222333444");
    EXPECT_EQ(fake.Last().Keys(),
              (std::vector<std::string>{"game", "accessToken", "receiver", "subject", "message", "coin"}));
  }
}
