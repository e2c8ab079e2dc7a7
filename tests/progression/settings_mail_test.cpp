// The settings, mail and support screens on the real menu scene, headless, with the service's
// replies handed in by the test (the real service is the integration suite's).
#include <gtest/gtest.h>

#include "tests/app/headless_game.h"
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/mail_panel.h"
#include "app/options.h"
#include "app/setting_panel.h"
#include "app/startup.h"
#include "app/system_object.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/storage.h"
#include "persistence/save_manager.h"
#include "battle/idle_manager.h"
#include "progression/charater_panel.h"
#include "progression/class_planel.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "progression/menu_panel.h"
#include "account_client/game_server.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace settings_mail_test {
namespace fs = std::filesystem;
using QuorvelLogin::GameServer;
using QuorvelLogin::Json;

// One request as it left the client. The tests count these and read the fields back.
struct Sent {
  std::string url;
  Json fields;
};

// The menu scene with the service cut off at the query port. A request is recorded in sent and
// parked in pending, and nothing is answered until a test calls Deliver, so the state between a
// tap and its reply can be checked.
class MenuScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headless_game::Start("settings", dir));

    QuorvelLogin::ServicePorts ports = QuorvelLogin::DefaultPorts();
    ports.query = [this](const std::string& url, const Json& fields, std::function<void(const Json&)> onReply) {
      sent.push_back({url, fields});
      // The reply is worked out when it is delivered, not when the request is made, so it follows
      // mailbox and refuse as they stand at Deliver.
      pending.push_back([this, url, fields, onReply] { onReply(Reply(url, fields)); });
    };
    GameServer::SetPorts(ports);
    GameServer::Clear();
    GameServer::setGame("SandriftTest", "0.1.0");
    GameServer::_accessToken = "token";
    // Filled in by hand in place of a login. The account test reads this id and the password back
    // from the screen.
    GameServer::instance()._pinfo.id = 123456789;
    GameServer::instance()._pinfo.pid = "123.456.789";
    GameServer::instance()._pinfo.pass = "s3cret-pass";

    engine::GameObject* system = app::EnsureSystemObject();
    // The shared system object may already carry these components, so they are added only when no
    // instance exists.
    if (!MainUIManager::instance) system->AddComponent<MainUIManager>();
    if (!SceneLoadManager::instance) system->AddComponent<SceneLoadManager>();
    ASSERT_TRUE(engine::SceneManager::LoadScene("Menu"));
    Steps(5);
    save = SaveManager::instance;
    ASSERT_NE(save, nullptr);
    save->saveData.lanuageType = LanuageType::繁中;  // the spec's texts are those of the first column
    canvas = engine::GameObject::Find("Canvas");
    ASSERT_NE(canvas, nullptr);
  }

  void TearDown() override {
    GameServer::_accessToken.clear();
    GameServer::Clear();
    // The query port captures this fixture, so the default ports must be back before it is
    // destroyed. sendID is static as well and would otherwise prefill the form of a later test.
    GameServer::SetPorts(QuorvelLogin::DefaultPorts());
    SendMail::sendID = 0;
    headless_game::Stop(dir);
  }

  // The canned reply of the service for one request.
  Json Reply(const std::string& url, const Json& fields) {
    if (url == "getMail") return Json{{"array", mailbox}};
    if (url == "updateMail") {
      const std::string mid = fields.value("mid", "");
      const std::string action = fields.value("action", "");
      // The client sends the mail number as text while the mailbox holds it as a number, so the
      // two are compared as text.
      for (auto& m : mailbox) {
        if (std::to_string(m["mid"].get<int>()) != mid) continue;
        if (action == "CollectAttachment") {
          // Answered before isCollected is set, so a refused mail can still be collected later. A
          // mail that was collected earlier gets the same error.
          if (m["isCollected"].get<int>() || refuse) return Json{{"error", "Already collected"}};
          m["isCollected"] = 1;
        }
        if (action == "Delete") {
          Json kept = Json::array();
          for (auto& k : mailbox)
            if (k["mid"] != m["mid"]) kept.push_back(k);
          // Replacing the array destroys the element m refers to. The loop must not go on after
          // this, and the return below uses the copied mid.
          mailbox = kept;
        }
        return Json{{"mid", std::stoi(mid)}};
      }
      return Json{{"error", "Mail not found"}};
    }
    if (url == "QnAquery") return refuse ? Json{{"error", "Invalid hash"}} : Json{{"result", "Success"}};
    if (url == "languageUpDate") return Json{{"lang", fields.value("lang", "")}};
    if (url == "googleIDUpDate")
      return refuse ? Json{{"error", "Google account already linked"}}
                    : Json{{"googleID", "sandy@example.org"}, {"googleNick", fields.value("googleNick", "")}};
    // Any other request gets an empty object, a reply without usable content.
    return Json::object();
  }

  // Answers the parked requests in rounds. A callback may send a new request, which lands in
  // pending and is answered in the next round, so the batch is moved out before it runs. Ten
  // rounds are the limit, which ends the loop even if each reply triggers another request.
  void Deliver() {
    for (int round = 0; round < 10 && !pending.empty(); ++round) {
      auto now = std::move(pending);
      // A vector that was moved from has no specified content, so it is emptied explicitly before
      // callbacks add to it.
      pending.clear();
      for (auto& f : now) f();
      Steps(1);
    }
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::Step();
  }

  // Looks below the canvas, so a hidden popup can be fetched before it is opened. Gives nullptr
  // when there is none of that name.
  engine::GameObject* Popup(const std::string& name) {
    engine::Transform* t = canvas->transform()->Find("Popups/" + name);
    return t ? t->gameObject() : nullptr;
  }

  // A failed ASSERT leaves just this helper, not the test that called it. The two frames let the
  // popup start before its fields are read.
  void Open(const std::string& name) {
    engine::GameObject* g = Popup(name);
    ASSERT_NE(g, nullptr) << name;
    g->SetActive(true);
    Steps(2);
  }

  // The reward is text in three parts: "0,0,250" is 250 coins and "1,Potion,3" is three potions.
  // An empty reward means no attachment. The sender carries an id after the bar, and the reader
  // shows just the part before it.
  void AddMail(int mid, const std::string& subject, const std::string& reward, bool collected = false) {
    mailbox.push_back(Json{{"mid", mid}, {"sender", "Ops|100000001"}, {"senderID", 0}, {"subject", subject},
                           {"message", "body of " + subject}, {"url", ""}, {"reward", reward}, {"isRead", 0},
                           {"isCollected", collected ? 1 : 0}, {"createTime", "2024-05-01 10:20:30"}});
  }

  // Counts from the start of SetUp, so requests made while the menu opens are included.
  int SentCount(const std::string& url) const {
    int n = 0;
    for (const auto& s : sent) n += s.url == url;
    return n;
  }

  // The coin balance as the save file on disk holds it.
  int SavedCoins() {
    // Load overwrites the live data with the file, so the live data is copied first and put back
    // afterwards. A difference between memory and disk therefore survives the probe.
    SaveManager* probe = save;
    SaveData before = probe->saveData;
    probe->Load();
    const int coins = probe->saveData.coin;
    probe->saveData = before;
    return coins;
  }

  // Uses the state in the hierarchy: a button that is active itself but sits under a hidden parent
  // does not count as shown.
  static bool Shown(engine::Component* c) { return c && c->gameObject()->activeInHierarchy(); }

  fs::path dir;
  SaveManager* save = nullptr;
  engine::GameObject* canvas = nullptr;
  std::vector<Sent> sent;
  std::vector<std::function<void()>> pending;
  Json mailbox = Json::array();
  // While true, the service refuses to collect a mail, take a question or link an account.
  // Deleting a mail and changing the language are answered as usual.
  bool refuse = false;
};

TEST_F(MenuScreens, MailShowsEachKindOfAttachmentAndCollectsCoinsOnce) {
  AddMail(11, "Hello", "");
  AddMail(12, "Coins", "0,0,250");
  AddMail(13, "Half", "0,0,0.5");
  AddMail(14, "Potion", "1,Potion,3");
  AddMail(15, "Old coins", "0,0,40", true);
  Open("MailPanel");
  Deliver();
  MailPanel* mp = MailPanel::instance;
  ASSERT_NE(mp, nullptr);
  // The entries stand in the order of the mailbox, which is why the cases below can address them
  // by index.
  ASSERT_EQ(mp->buttonList.size(), 5u);
  EXPECT_EQ(mp->buttonList[1]->mainText->text, "Coins");
  EXPECT_FALSE(Shown(mp->GetButton.get()));
  EXPECT_FALSE(Shown(mp->DeleteButton.get()));

  struct Case {
    size_t entry;
    const char* rewardText;
    bool area, get, del;
    int coinsAdded;
  };
  // Collecting is offered for an attachment not yet taken, deleting for a mail with nothing left
  // to take, so in each row exactly one of the two buttons shows.
  const Case cases[] = {
      {0, "沒有附件", false, false, true, 0},
      {1, "250", true, true, false, 250},
      {2, "0.5", true, true, false, 0},  // below 1: no item text, and nothing to add
      {3, "附件: \nPotion x3", true, true, false, 0},  // items are shown, and are no coins
      {4, "40", true, false, true, 0},  // collected before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mp->buttonList[c.entry]->mail.subject);
    ASSERT_TRUE(mp->buttonList[c.entry]->button->Press());
    EXPECT_EQ(mp->TitleText->text, "標題: " + mp->buttonList[c.entry]->mail.subject);
    // Both parts are shortened for display: "Ops|100000001" reads Ops, and the time is cut from
    // the date.
    EXPECT_EQ(mp->MessageText->text, "寄件人: Ops\n日期: 2024-05-01\n\nbody of " + mp->buttonList[c.entry]->mail.subject);
    EXPECT_EQ(mp->reWardText->text, c.rewardText);
    EXPECT_EQ(Shown(mp->reWardText.get()), c.area);
    EXPECT_EQ(Shown(mp->GetButton.get()), c.get);
    EXPECT_EQ(Shown(mp->DeleteButton.get()), c.del);
    if (!c.get) continue;
    // Read anew for each row, because the balance grows on the way: the second mail adds 250 and
    // the next two add nothing.
    const int before = save->saveData.coin;
    ASSERT_TRUE(mp->GetButton->Press());
    Deliver();
    EXPECT_EQ(save->saveData.coin, before + c.coinsAdded);
    EXPECT_EQ(SavedCoins(), before + c.coinsAdded) << "saved at once";
    EXPECT_FALSE(Shown(mp->GetButton.get()));
    EXPECT_TRUE(Shown(mp->DeleteButton.get()));
  }

  // The coin mail again: it shows as collected, and a collect the service refuses adds nothing.
  const int total = save->saveData.coin;
  ASSERT_TRUE(mp->buttonList[1]->button->Press());
  EXPECT_FALSE(Shown(mp->GetButton.get()));
  // Called directly because the button is hidden by now. The mail is marked as collected on the
  // service, so a request would be answered with an error and the balance has to stay.
  mp->Collect();
  Deliver();
  EXPECT_EQ(save->saveData.coin, total);

  // Hiding resets the reader.
  Popup("MailPanel")->SetActive(false);
  EXPECT_EQ(mp->TitleText->text, "標題: ");
  EXPECT_EQ(mp->MessageText->text, "");
  EXPECT_EQ(mp->reWardText->text, "沒有附件");
  EXPECT_EQ(mp->mailID, 0);
}

TEST_F(MenuScreens, DeletingAsksFirstAndDropsTheMail) {
  AddMail(21, "First", "");
  AddMail(22, "Second", "0,0,5");
  Open("MailPanel");
  Deliver();
  MailPanel* mp = MailPanel::instance;
  ASSERT_EQ(mp->buttonList.size(), 2u);

  mp->Delete();  // nothing shown: no question
  EXPECT_FALSE(mp->MailDeletConfirmPanel->activeSelf());

  ASSERT_TRUE(mp->buttonList[0]->button->Press());
  ASSERT_TRUE(mp->DeleteButton->Press());
  EXPECT_TRUE(mp->MailDeletConfirmPanel->activeSelf());
  EXPECT_EQ(SentCount("updateMail"), 0) << "nothing is deleted before the confirmation";
  // The delete button just opens the question; this press is what sends the request. The entry and
  // the open mail are dropped once the reply is delivered.
  ASSERT_TRUE(mp->ConfirmButton->Press());
  Deliver();
  EXPECT_FALSE(mp->MailDeletConfirmPanel->activeSelf());
  ASSERT_EQ(mp->buttonList.size(), 1u);
  EXPECT_EQ(mp->buttonList[0]->mail.subject, "Second");
  EXPECT_EQ(mp->mailID, 0);
  EXPECT_EQ(mp->TitleText->text, "標題: ");
  EXPECT_FALSE(Shown(mp->GetButton.get()));
  EXPECT_FALSE(Shown(mp->DeleteButton.get()));
  // A destroyed object can stay among its parent's children until the frame ends, so a frame
  // passes before they are counted.
  Steps(1);
  EXPECT_EQ(mp->mailCreateTran->childCount(), 1) << "the deleted entry is gone from the list";
}

TEST_F(MenuScreens, CollectAllForTheDriver) {
  AddMail(31, "A", "0,0,250");
  AddMail(32, "B", "0,0,0.5");
  AddMail(33, "C", "");
  AddMail(34, "D", "0,0,99", true);
  const int before = save->saveData.coin;
  // Start values that no run reports, so a callback that was not called cannot be taken for
  // success with nothing collected.
  std::string err = "not called";
  int collected = -1, coins = -1;
  // Works on the whole mailbox without the panel being opened. A and B are collected, C has no
  // attachment and D was taken before, which makes 2 mails. Only A adds coins, as the 0.5 of B
  // comes to nothing, so 250 is reported.
  MailPanel::CollectAll([&](const std::string& e, int n, int c) {
    err = e;
    collected = n;
    coins = c;
  });
  Deliver();
  EXPECT_EQ(err, "");
  EXPECT_EQ(collected, 2);
  EXPECT_EQ(coins, 250);
  EXPECT_EQ(save->saveData.coin, before + 250);
  MailPanel::CollectAll([&](const std::string& e, int n, int c) {
    err = e;
    collected = n;
    coins = c;
  });
  Deliver();
  EXPECT_EQ(collected, 0) << "a second run finds nothing left";
  EXPECT_EQ(save->saveData.coin, before + 250);
}

TEST_F(MenuScreens, FixIDKeepsThreeGroupsOfDigits) {
  struct Case {
    const char* typed;
    const char* fixed;
  };
  // Digits are kept, at most nine of them, and a dot is set only when another digit follows a full
  // group. "a1b2c3-4" leaves 1234 and becomes "123.4", while "123" stays without a dot.
  const Case cases[] = {
      {"１２３4567890", "123.456.789"},  // full-width digits count; the tenth digit is dropped
      {"123456789", "123.456.789"},
      {"123.456.789", "123.456.789"},
      {"１２", "12"},
      {"123", "123"},  // no dot is left hanging
      {"1234", "123.4"},
      {"a1b2c3-4", "123.4"},
      {"１a２", "12"},
      {"", ""},
      {"abc", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SendMail::FixID(c.typed), c.fixed) << c.typed;

  struct Prefill {
    int32_t id;
    const char* shown;
  };
  // The number is set before the form opens, because showing the form is what copies it into the
  // field. 100000000 is treated like 0 and leaves the field blank.
  for (const Prefill& p : {Prefill{123456789, "123.456.789"}, Prefill{0, ""}, Prefill{100000000, ""}}) {
    SendMail::sendID = p.id;
    Open("SendMailPanel");
    auto* form = Popup("SendMailPanel")->GetComponent<SendMail>();
    EXPECT_EQ(form->receiverID->text, p.shown) << p.id;
    Popup("SendMailPanel")->SetActive(false);
    EXPECT_EQ(SendMail::sendID, 0) << "hiding forgets the prefill";
  }

  // Bound to the field: typing is normalised at once.
  Open("SendMailPanel");
  auto* form = Popup("SendMailPanel")->GetComponent<SendMail>();
  // Ten digits, three of them full-width: the field converts them, drops the last one and groups
  // the rest.
  form->receiverID->SetText("９８７6543210");
  EXPECT_EQ(form->receiverID->text, "987.654.321");
}

TEST_F(MenuScreens, SupportFormNeedsSubjectAndMessageAndKeepsThemWhenRefused) {
  Open("SendMailPanel");
  auto* form = Popup("SendMailPanel")->GetComponent<SendMail>();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(MainUIManager::instance, nullptr);
  struct Case {
    const char* subject;
    const char* message;
    const char* notice;
  };
  // The subject is checked first, so with both fields blank the notice is about the subject.
  for (const Case& c : {Case{"", "text", "標題字數為0"}, Case{"Hi", "", "內容字數為0"}, Case{"", "", "標題字數為0"}}) {
    form->subject->SetText(c.subject);
    form->message->SetText(c.message);
    // Cleared for each row, so a notice left by an earlier attempt cannot satisfy the check.
    MainUIManager::instance->lastNotice.clear();
    EXPECT_FALSE(form->Send());
    EXPECT_EQ(MainUIManager::instance->lastNotice, c.notice);
  }
  EXPECT_EQ(SentCount("QnAquery"), 0);

  refuse = true;
  form->subject->SetText("Stuck");
  form->message->SetText("The draw button does nothing");
  EXPECT_TRUE(form->Send());
  // The first request is still parked in pending, so this call meets an open one. Deliver then
  // answers the single request with the refusal.
  EXPECT_FALSE(form->Send()) << "a second tap while the first is on its way sends nothing";
  Deliver();
  EXPECT_EQ(SentCount("QnAquery"), 1);
  EXPECT_TRUE(form->gameObject()->activeSelf());
  EXPECT_EQ(form->message->text, "The draw button does nothing") << "a refused question keeps its text";

  refuse = false;
  // That this press sends again shows that a refusal releases the form for another try.
  ASSERT_TRUE(form->SendButton->Press());
  Deliver();
  ASSERT_EQ(SentCount("QnAquery"), 2);
  // Ends on the last question sent, the accepted one. It points into sent, so nothing may be sent
  // while it is in use, as a growing vector can move its elements.
  const Sent* question = nullptr;
  for (const auto& r : sent)
    if (r.url == "QnAquery") question = &r;
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->fields.value("message", ""), "The draw button does nothing");
  EXPECT_FALSE(question->fields.contains("subject")) << "the subject is required but not sent";
  EXPECT_FALSE(form->gameObject()->activeSelf());
  EXPECT_EQ(form->subject->text, "");
  EXPECT_EQ(form->message->text, "");
}

TEST_F(MenuScreens, ControlModeTogglesFromNothing) {
  save->saveData.controlleMode = ControlleMode::nothing;
  Open("SettingPanel");
  SettingPanel* sp = SettingPanel::instance;
  ASSERT_NE(sp, nullptr);
  // The labels come from the language table (the save's language), not a fixed English text.
  const std::string a = LanguageManager::Text("Setting_mode_a"), b = LanguageManager::Text("Setting_mode_b");
  // Rules out that the label is just the key itself, which would make the comparisons below
  // meaningless.
  EXPECT_NE(a, "Setting_mode_a");
  EXPECT_NE(a, b);
  EXPECT_EQ(sp->ModeText->text, a);
  // From nothing the taps store modeB, modeA and modeB again; the toggle does not go back to
  // nothing.
  struct Step {
    ControlleMode stored;
    std::string label;
  };
  // No mode yet reads as mode A, so the first tap shows a change.
  for (const Step& s : {Step{ControlleMode::modeB, b}, Step{ControlleMode::modeA, a}, Step{ControlleMode::modeB, b}}) {
    ASSERT_TRUE(sp->ModeButton->Press());
    EXPECT_EQ(save->saveData.controlleMode, s.stored);
    EXPECT_EQ(sp->ModeText->text, s.label);
    // Load replaces the live data with the file. It is kept aside and restored, so the next tap
    // starts from the same state.
    SaveData kept = save->saveData;
    save->Load();
    EXPECT_EQ(save->saveData.controlleMode, s.stored) << "saved at once";
    save->saveData = kept;
  }
}

TEST_F(MenuScreens, LanguageListSendsTheServiceCodesAndSwitchesTexts) {
  Open("SettingPanel");
  SettingPanel* sp = SettingPanel::instance;
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->Language->text, "繁中");
  struct Case {
    int button;
    const char* code;
    const char* name;
    const char* mailWord;  // the settings' mail button label in that language
  };
  // Button i stores language i + 1, so English, button 3, is stored as 4. Both Chinese entries
  // send zh-tw, and only the stored language tells them apart. Button 0 comes last, so that
  // choosing it is a real change from English.
  const Case cases[] = {
      {1, "zh-tw", "简中", "信箱"}, {2, "jp", "日本語", "メール"}, {3, "en", "English", "Mail"}, {0, "zh-tw", "繁中", "信箱"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sp->LanguageButton->Press());
    auto* list = sp->selectPanel->GetComponent<LanguageSettingList>();
    ASSERT_TRUE(sp->selectPanel->activeSelf());
    Steps(2);
    // Read before the press, so the mark must still be on the language chosen in the round before.
    // The mark is child 0 of a button, and i + 1 turns the index into the stored number.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(list->buttons[i]->transform()->GetChild(0)->gameObject()->activeSelf(),
                i + 1 == static_cast<int>(save->saveData.lanuageType))
          << "check mark " << i;
    // One press must send exactly one request, which also makes sent.back() below the one from
    // this press.
    const size_t before = sent.size();
    ASSERT_TRUE(list->buttons[c.button]->Press());
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().url, "languageUpDate");
    EXPECT_EQ(sent.back().fields.value("lang", ""), c.code);
    EXPECT_EQ(static_cast<int>(save->saveData.lanuageType), c.button + 1);
    EXPECT_EQ(sp->Language->text, c.name);
    EXPECT_FALSE(sp->selectPanel->activeSelf());
    EXPECT_EQ(sp->mailBoxButton->transform()->Find("Label")->gameObject()->GetComponent<engine::Text>()->text,
              c.mailWord);
    // Labels filled in code follow at once, without a restart.
    EXPECT_EQ(sp->ModeText->text, SettingPanel::ModeLabel(save->saveData.controlleMode));
    // The character's name is compared only when the panel exists and has characters, so the test
    // does not depend on a loaded list.
    if (auto* chars = MainManager::instance ? MainManager::instance->charaterPanel.get() : nullptr)
      if (auto* cp = dynamic_cast<CharaterPanel*>(chars); cp && cp->Name && cp->OwnedCount() > 0) {
        EXPECT_EQ(cp->Name->text, LanguageManager::Text("Character_name_" + std::to_string(cp->targetNo)));
      }
    Deliver();
  }
}

TEST_F(MenuScreens, WebSiteAddressFollowsTheLanguage) {
  struct Case {
    LanuageType lang;
    const char* query;
  };
  for (const Case& c : {Case{LanuageType::日本語, "lang=ja"}, Case{LanuageType::English, "lang=en"},
                        Case{LanuageType::繁中, "lang=zh"}, Case{LanuageType::简中, "lang=zh"}}) {
    // Each expected query is seven characters long, so the end of the address is compared. The
    // site uses "ja" for Japanese, unlike the "jp" sent to the service.
    const std::string url = SettingPanel::WebSiteURL(c.lang);
    EXPECT_EQ(url.substr(url.size() - 7), c.query) << url;
  }
}

TEST_F(MenuScreens, AccountShowsIdAndMaskedPasswordAndLogOutAsksFirst) {
  Open("SettingPanel");
  SettingPanel* sp = SettingPanel::instance;
  ASSERT_TRUE(sp->accountInfoButton->Press());
  Steps(2);
  auto* info = sp->accountInfoPanel->GetComponent<AccountInfoPanel>();
  ASSERT_NE(info, nullptr);
  // The id appears as plain digits here, without the dots of the grouped form.
  EXPECT_EQ(info->IDText->text, "123456789");
  EXPECT_EQ(info->PassText->text, AccountInfoPanel::kMask);
  ASSERT_TRUE(info->RevealButton->Press());
  EXPECT_EQ(info->PassText->text, "s3cret-pass");
  ASSERT_TRUE(info->RevealButton->Press());
  EXPECT_EQ(info->PassText->text, AccountInfoPanel::kMask);
  // The password is showing masked again at this point; hiding and showing the panel must start
  // from the mask and not toggle it.
  sp->accountInfoPanel->SetActive(false);
  sp->accountInfoPanel->SetActive(true);
  EXPECT_EQ(info->PassText->text, AccountInfoPanel::kMask) << "shown again, it starts masked";

  ASSERT_TRUE(sp->LogOut->Press());
  EXPECT_TRUE(sp->logOutConfirmPanel->activeSelf());
  EXPECT_NE(sp->logOutIDText->text.find("123456789"), std::string::npos) << sp->logOutIDText->text;
  ASSERT_TRUE(sp->logOutCancelButton->Press());
  // Gives a scene change that should not happen a few frames to show itself before the scene name
  // is checked.
  Steps(5);
  EXPECT_FALSE(sp->logOutConfirmPanel->activeSelf());
  EXPECT_EQ(engine::SceneManager::GetActiveSceneName(), "Menu") << "cancel keeps everything";

  // A player with a stored login and saves: confirming goes back to the login screen, which
  // wipes both.
  engine::PlayerPrefs::SetString("log", "stored entry");
  engine::PlayerPrefs::Save();
  ASSERT_TRUE(save->Save());
  ASSERT_TRUE(sp->LogOut->Press());
  ASSERT_TRUE(sp->logOutConfirmButton->Press());
  // Changing the scene takes a number of frames. The limit of 300 ends the wait when the login
  // screen does not come.
  for (int i = 0; i < 300 && engine::SceneManager::GetActiveSceneName() != "Login"; ++i) Steps(1);
  ASSERT_EQ(engine::SceneManager::GetActiveSceneName(), "Login");
  // The wipe is done by the login scene once it runs, so it gets some frames before the files are
  // checked.
  Steps(3);
  EXPECT_TRUE(SceneLoadManager::instance->DelectFlag);
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("log"));
  EXPECT_FALSE(engine::SaveFile::Exists(SaveManager::kSaveFile));
  EXPECT_FALSE(engine::SaveFile::Exists(SaveManager::kDayFile));
}

TEST_F(MenuScreens, LinkingShowsThePlatformNameOrTheRefusal) {
  Open("SettingPanel");
  SettingPanel* sp = SettingPanel::instance;
  EXPECT_TRUE(Shown(sp->GoogleAccessButton.get()));
  EXPECT_FALSE(Shown(sp->NickName.get()));

  // Without a platform sign-in to start, a tap must give a notice instead of calling an unset
  // function.
  SettingPanel::startPlatformLink = nullptr;
  MainUIManager::instance->lastNotice.clear();
  ASSERT_TRUE(sp->GoogleAccessButton->Press());
  EXPECT_EQ(MainUIManager::instance->lastNotice, LanguageManager::Text("Setting_link_unavailable"));

  int started = 0;
  SettingPanel::startPlatformLink = [&] { ++started; };
  ASSERT_TRUE(sp->GoogleAccessButton->Press());
  EXPECT_EQ(started, 1);
  // The function refers to a local counter and is static, so it is removed before the counter goes
  // away.
  SettingPanel::startPlatformLink = nullptr;

  refuse = true;
  // Hands over a token and a nickname directly, as after a finished platform sign-in. The
  // service's error text is what the player sees as the notice.
  sp->GoogleAccess("signed.identity.token", "Sandy G");
  Deliver();
  EXPECT_EQ(MainUIManager::instance->lastNotice, "Google account already linked");
  EXPECT_TRUE(Shown(sp->GoogleAccessButton.get())) << "a refused link changes nothing else";

  refuse = false;
  sp->GoogleAccess("signed.identity.token", "Sandy G");
  Deliver();
  // Two link requests are in the list by now, the refused one and the accepted one; the loop ends
  // on the later.
  const Sent* link = nullptr;
  for (const auto& r : sent)
    if (r.url == "googleIDUpDate") link = &r;
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->fields.value("idToken", ""), "signed.identity.token");
  EXPECT_EQ(link->fields.value("googleNick", ""), "Sandy G");
  EXPECT_FALSE(Shown(sp->GoogleAccessButton.get()));
  EXPECT_TRUE(Shown(sp->NickName.get()));
  EXPECT_EQ(sp->NickName->text, "Google：Sandy G");
  EXPECT_EQ(GameServer::instance().playerInfo().googleID, "sandy@example.org") << "the link shows on the next showing";
}

TEST_F(MenuScreens, VolumesGoToTheSoundAndTheSave) {
  // Set before the panel opens, because the sliders take their position from the save when it is
  // shown. The two values differ, so mixed-up sliders would fail.
  save->saveData.SEVolume = 0.25f;
  save->saveData.BgmVolume = 0.75f;
  Open("SettingPanel");
  SettingPanel* sp = SettingPanel::instance;
  EXPECT_FLOAT_EQ(sp->seSlider->value(), 0.25f);
  EXPECT_FLOAT_EQ(sp->bgmSlider->value(), 0.75f);
  sp->seSlider->SetValue(0.5f);
  sp->bgmSlider->SetValue(0.1f);
  // The file is loaded over the live data to prove that moving a slider saves at once, then the
  // live data is restored.
  SaveData kept = save->saveData;
  save->Load();
  EXPECT_FLOAT_EQ(save->saveData.SEVolume, 0.5f);
  EXPECT_FLOAT_EQ(save->saveData.BgmVolume, 0.1f);
  save->saveData = kept;
  // The count runs from SetUp on, so this also shows that the menu asked for no mail before the
  // settings were opened.
  EXPECT_EQ(SentCount("getMail"), 1) << "showing the settings refreshes the mail list";
}

}  // namespace settings_mail_test
