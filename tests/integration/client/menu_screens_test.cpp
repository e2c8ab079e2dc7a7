// The settings, mail and support screens of the real menu scene against the real
// sandrift-accountd on loopback: what the player does on screen is what the service holds.
#include <gtest/gtest.h>

#include "tests/integration/common/game_client.h"
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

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
#include "net/tcp_network.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "security/security_settings.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "account_client/service_config.h"
#include "tests/integration/client/accountd.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

using QuorvelLogin::GameServer;

namespace client_it {

// Starts the app headless with its real content, signs a new player in against a service of its
// own and opens the menu scene. The tests press the real buttons, step frames with Pump until the
// screen reacts, and then compare it with what the service's admin commands report through Shown.
// The order in SetUp matters: handshake, login, changes to the save, then the scene.
class MenuScreensIT : public ::testing::Test {
 protected:
  void SetUp() override {
    serviceDir = FreshDir("menu-svc");
    clientDir = FreshDir("menu-game");
    service = std::make_unique<Accountd>(serviceDir);
    app::Options o;
    o.headless = true;
    o.contentDir = SANDRIFT_CONTENT_DIR;
    o.dataDir = clientDir.string();
    ASSERT_EQ(app::StartUp(o), 0);
    engine::InstallEngineServices();
    engine::Engine::SetClockMode(engine::ClockMode::Realtime);
    // The device id never changes here, so the stored login stays valid for the whole test.
    game_client::PointAt(*service, [] { return std::string("device-A"); });
    GameServer::SetPorts(QuorvelLogin::DefaultPorts());
    GameServer::Clear();
    GameServer::_accessToken.clear();
    GameServer::setGame("SandriftTest", "0.1.0");
    MjSave::Reset();

    engine::GameObject* system = app::EnsureSystemObject();
    // Added only when absent, because the panels reach these managers through one static instance.
    if (!MainUIManager::instance) system->AddComponent<MainUIManager>();
    if (!SceneLoadManager::instance) system->AddComponent<SceneLoadManager>();
    save = SaveManager::instance;

    bool keyed = false;
    GameServer::instance().updatePKey([&](const std::string&, const std::string&) { keyed = true; });
    ASSERT_TRUE(Pump([&] { return keyed; }));
    auto* tcp = QuorvelConnection::TcpNetwork::instance();
    tcp->setkey();
    ASSERT_TRUE(Pump([&] { return tcp->keyDone; })) << "the handshake did not finish";
    // An empty string means success, so waiting needs a marker of its own that no reply uses.
    std::string err = "no answer";
    GameServer::instance().qlogin("Sandy", "en", [&](const std::string& e, const std::string&) { err = e; });
    ASSERT_TRUE(Pump([&] { return err != "no answer"; }));
    ASSERT_EQ(err, "");
    MjSave::instance().playerID = GameServer::instance().playerInfo().pid;
    // A new player is sent into the tutorial from the menu; this one stays in the menu.
    save->saveData.ClearStage = 1;

    // Loaded after the login, which overwrites the local save with the service's totals; a
    // ClearStage set earlier would be lost before the menu reads it.
    ASSERT_TRUE(engine::SceneManager::LoadScene("Menu"));
    // Gives the new scene some frames to set itself up before its canvas is looked up.
    Pump([] { return false; }, 0.2);
    canvas = engine::GameObject::Find("Canvas");
    ASSERT_NE(canvas, nullptr);
  }

  void TearDown() override {
    GameServer::Clear();
    GameServer::_accessToken.clear();
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
    GameSecurity::Configure({});
    service.reset();
    std::filesystem::remove_all(serviceDir);
    std::filesystem::remove_all(clientDir);
  }

  bool Pump(const std::function<bool()>& done, double seconds = 30) { return game_client::Pump(done, seconds); }

  // Finds a popup by its path below the canvas and gives null for a name the scene lacks. The
  // popup may still be closed; the tests open it with SetActive.
  engine::GameObject* Popup(const std::string& name) {
    engine::Transform* t = canvas->transform()->Find("Popups/" + name);
    return t ? t->gameObject() : nullptr;
  }

  std::string Pid() const { return QuorvelLogin::UndottedPid(GameServer::instance().playerInfo().pid); }

  // A value of `admin players show`.
  std::string Shown(const std::string& field) {
    // Asks the service afresh on each call. The output has one "field value" pair per line, and
    // the pattern ties the field to the start of a line: for "coin 250" the second group is "250".
    // An unknown field gives an empty string, on which std::stoi throws.
    const std::string out = service->Admin({"players", "show", Pid()});
    std::smatch m;
    if (std::regex_search(out, m, std::regex("(^|\n)" + field + " ([^\n]*)"))) return m[2];
    return "";
  }

  // Looks at the whole hierarchy, so a button that is active itself but sits in a closed panel
  // counts as hidden.
  static bool Visible(engine::Component* c) { return c && c->gameObject()->activeInHierarchy(); }

  std::filesystem::path serviceDir, clientDir;
  std::unique_ptr<Accountd> service;
  SaveManager* save = nullptr;
  engine::GameObject* canvas = nullptr;
};

TEST_F(MenuScreensIT, MailFromTheOperatorIsListedCollectedOnceAndDeleted) {
  service->Admin({"mail", "send", "--to", Pid(), "--subject", "Gift", "--message", "for you", "--coins", "250"});
  // Both balances are noted before the collect, so each can be checked for a rise of exactly 250.
  const int serviceBefore = std::stoi(Shown("coin"));
  const int localBefore = save->saveData.coin;

  // Opening the panel is what makes it fetch the mail; the list fills some frames later.
  Popup("MailPanel")->SetActive(true);
  MailPanel* mp = MailPanel::instance;
  ASSERT_NE(mp, nullptr);
  // The list holds the new player's welcome mail too.
  auto gift = [&]() -> MailButtonUI* {
    for (auto& e : mp->buttonList)
      if (e && e->mainText->text == "Gift") return e.get();
    return nullptr;
  };
  ASSERT_TRUE(Pump([&] { return gift() != nullptr; })) << "the mail is listed";
  const size_t listed = mp->buttonList.size();
  ASSERT_TRUE(gift()->button->Press());
  EXPECT_EQ(mp->reWardText->text, "250");
  ASSERT_TRUE(Visible(mp->GetButton.get()));

  ASSERT_TRUE(mp->GetButton->Press());
  ASSERT_TRUE(Pump([&] { return !Visible(mp->GetButton.get()); })) << "the collect was answered";
  EXPECT_TRUE(Visible(mp->DeleteButton.get()));
  EXPECT_EQ(save->saveData.coin, localBefore + 250);
  EXPECT_EQ(std::stoi(Shown("coin")), serviceBefore + 250) << "the service credited the same coins";

  // A second collect (the mail shown again, the button tapped by a script) adds nothing anywhere.
  bool answered = false;
  // Goes past the screen to the service, while the Collect() below takes the panel's own path, so
  // both are shown to refuse a second reward.
  GameServer::instance().updateMail(gift()->mail.mid, QuorvelLogin::MailAction::CollectAttachment,
                                    [&](const std::string& e, const std::string&) {
                                      answered = true;
                                      EXPECT_FALSE(e.empty());
                                    });
  mp->Collect();
  ASSERT_TRUE(Pump([&] { return answered; }));
  // Half a second of extra frames, so that a late second credit would still be seen.
  Pump([] { return false; }, 0.5);
  EXPECT_EQ(save->saveData.coin, localBefore + 250);
  EXPECT_EQ(std::stoi(Shown("coin")), serviceBefore + 250);
  // The driver's collect takes what is left (the welcome mail) and the Gift not again; a second
  // run finds nothing.
  for (int run = 0; run < 2; ++run) {
    const int serviceNow = std::stoi(Shown("coin"));
    const int localNow = save->saveData.coin;
    bool driver = false;
    int driverCoins = -1;
    MailPanel::CollectAll([&](const std::string&, int, int coins) {
      driver = true;
      driverCoins = coins;
    });
    ASSERT_TRUE(Pump([&] { return driver; }));
    // The first run may find the welcome mail, whose coins are not fixed here, so only the second
    // has a known result: 0.
    if (run == 1) {
      EXPECT_EQ(driverCoins, 0);
    }
    EXPECT_EQ(save->saveData.coin, localNow + driverCoins);
    EXPECT_EQ(std::stoi(Shown("coin")), serviceNow + driverCoins) << "the service credited what the screen added";
  }

  ASSERT_TRUE(mp->DeleteButton->Press());
  ASSERT_TRUE(mp->ConfirmButton->Press());
  // Waits for both the shorter list and the closed confirm panel, as they need not change in the
  // same frame.
  ASSERT_TRUE(Pump([&] { return mp->buttonList.size() == listed - 1 && !mp->MailDeletConfirmPanel->activeSelf(); }));
  EXPECT_EQ(gift(), nullptr);
  bool fetched = false;
  // Fetches the list again, so the check reads the service's mailbox and not the client's edited
  // copy.
  GameServer::instance().getMail([&](const std::string&, const std::string&) { fetched = true; });
  ASSERT_TRUE(Pump([&] { return fetched; }));
  EXPECT_EQ(GameServer::instance().Mail().size(), listed - 1);
  for (const auto& m : GameServer::instance().Mail()) EXPECT_NE(m.subject, "Gift") << "the service forgot the deleted mail";
}

TEST_F(MenuScreensIT, SupportQuestionReachesTheOperatorAndLanguageIsStored) {
  Popup("SendMailPanel")->SetActive(true);
  // A few frames let the freshly opened panel run its start-up code before its fields are used.
  Pump([] { return false; }, 0.1);
  auto* form = Popup("SendMailPanel")->GetComponent<SendMail>();
  ASSERT_NE(form, nullptr);
  form->subject->SetText("Stuck");
  form->message->SetText("The tenth stage never ends");
  ASSERT_TRUE(form->SendButton->Press());
  ASSERT_TRUE(Pump([&] { return !form->gameObject()->activeSelf(); })) << "the form closes on success";
  EXPECT_NE(service->Admin({"qna", "list"}).find("The tenth stage never ends"), std::string::npos);

  Popup("SettingPanel")->SetActive(true);
  Pump([] { return false; }, 0.1);
  SettingPanel* sp = SettingPanel::instance;
  ASSERT_NE(sp, nullptr);
  auto* list = sp->selectPanel->GetComponent<LanguageSettingList>();
  struct Case {
    int button;
    const char* stored;
  };
  // The player logged in with "en", so that case comes last: each press then has to change the
  // stored value, from en to jp, to zh-tw and back to en.
  for (const Case& c : {Case{2, "jp"}, Case{1, "zh-tw"}, Case{3, "en"}}) {
    // Opened again on every turn, in case choosing a language has closed it.
    sp->selectPanel->SetActive(true);
    Pump([] { return false; }, 0.05);
    ASSERT_TRUE(list->buttons[c.button]->Press());
    EXPECT_TRUE(Pump([&] { return Shown("lang") == c.stored; }, 10)) << c.stored << " got " << Shown("lang");
  }
}

TEST_F(MenuScreensIT, LogOutAndLogInWithTheShownIdAndPasswordRestoresEverything) {
  service->Admin({"mail", "send", "--to", Pid(), "--subject", "Gift", "--message", "m", "--coins", "250"});
  bool done = false;
  MailPanel::CollectAll([&](const std::string&, int, int) { done = true; });
  ASSERT_TRUE(Pump([&] { return done; }));
  // Read from the service after the collect, so the total includes the gift and differs from that
  // of an untouched account.
  const std::string coins = Shown("coin");

  Popup("SettingPanel")->SetActive(true);
  Pump([] { return false; }, 0.1);
  SettingPanel* sp = SettingPanel::instance;
  ASSERT_TRUE(sp->accountInfoButton->Press());
  Pump([] { return false; }, 0.05);
  auto* info = sp->accountInfoPanel->GetComponent<AccountInfoPanel>();
  const std::string id = info->IDText->text;
  // The password is masked until this press; the comparison with kMask below makes sure the real
  // text was read.
  ASSERT_TRUE(info->RevealButton->Press());
  const std::string pass = info->PassText->text;
  ASSERT_EQ(id, Pid());
  ASSERT_FALSE(pass.empty());
  ASSERT_NE(pass, AccountInfoPanel::kMask);

  // Checked before the log-out, so that its absence afterwards proves the log-out removed it.
  ASSERT_TRUE(engine::PlayerPrefs::HasKey("log"));
  ASSERT_TRUE(sp->LogOut->Press());
  ASSERT_TRUE(sp->logOutConfirmButton->Press());
  ASSERT_TRUE(Pump([] { return engine::SceneManager::GetActiveSceneName() == "Login"; }));
  Pump([] { return false; }, 0.2);
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("log")) << "the stored login is wiped";
  EXPECT_FALSE(engine::SaveFile::Exists(SaveManager::kSaveFile)) << "the local save is wiped";

  // A fresh client logs in with what the account screen showed, as on another device.
  GameServer::Clear();
  GameServer::_accessToken.clear();
  std::string err = "no answer";
  // The id digits and the password are joined without a separator, just as the account screen
  // showed them.
  GameServer::instance().rlogin(id + pass, "en", [&](const std::string& e, const std::string&) { err = e; });
  ASSERT_TRUE(Pump([&] { return err != "no answer"; }));
  ASSERT_EQ(err, "");
  EXPECT_EQ(QuorvelLogin::UndottedPid(GameServer::instance().playerInfo().pid), id);
  EXPECT_EQ(QuorvelLogin::reply::Int(GameServer::instance().playerStats(), "coin"), std::stoi(coins));
  // The same SaveManager is used after the change of scene, so it has to outlive the menu.
  EXPECT_EQ(save->saveData.coin, std::stoi(coins)) << "the local save takes the service's coins again";
}

}  // namespace client_it
