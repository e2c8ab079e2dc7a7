// The login screen, the entry sequence and the menu start, in-process on the real scenes with
// a stand-in for the service underneath the client.
#include <gtest/gtest.h>

#include "tests/app/headless_game.h"
#include <stdlib.h>

#include <filesystem>

#include "app/inter_panel.h"
#include "app/login_manager.h"
#include "app/options.h"
#include "app/startup.h"
#include "battle/game_play_manager.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/storage.h"
#include "engine/time.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "platform/device.h"
#include "platform/remote_config.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "progression/class_planel.h"
#include "progression/main_manager.h"
#include "progression/menu_panel.h"
#include "tests/account_client/fake_service.h"
#include "ui/scene_load_manager.h"

namespace shell_flow_test {
namespace fs = std::filesystem;
using sandrift_test::FakeService;
using QuorvelLogin::Json;

// One successful login as the service would send it. The nick carries a "|" on purpose: the tests
// expect the part before it as the player's name.
Json LoginReply() {
  return Json{{"accessToken", "T"}, {"time", "12-23-2026 10:20:30"}, {"pid", "123456789"}, {"nick", "Nick|x"},
              {"id", 123456789}, {"pass", "secret"}, {"stats", {{"coin", 5}, {"Stage", 0}}}};
}

// Each test gets its own data dir and its own fake service. Time moves only when a test steps the
// engine, so delays are checked by counting frames rather than by waiting.
class ShellFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed start ends SetUp here, before the fake service is put under the client.
    ASSERT_TRUE(headless_game::Start("shell", dir));
    fake.Install();
  }
  void TearDown() override {
    headless_game::Stop(dir);
  }
  // The extra frame carries the clock past a delay of exactly s seconds: 0.1 s gives 6 + 1 = 7
  // frames.
  void Seconds(float s) {
    const int frames = static_cast<int>(s * 60.f) + 1;
    for (int i = 0; i < frames; ++i) engine::Engine::Step();
  }
  // Gives up silently after maxSeconds (300 frames by default), so a caller that depends on the
  // scene has to check its name afterwards.
  void Until(const std::string& scene, float maxSeconds = 5.f) {
    for (int i = 0; i < maxSeconds * 60 && engine::SceneManager::GetActiveSceneName() != scene; ++i)
      engine::Engine::Step();
  }
  // Counts since the start of the test, not since the last login; a test that logs in more than
  // once compares with an earlier count.
  int Sent(const std::string& url) const {
    int n = 0;
    for (const auto& s : fake.sent) n += s.url == url;
    return n;
  }
  bool MainPanelShown() const {
    LoginManager* lm = LoginManager::instance;
    return lm && lm->MainPanel && lm->MainPanel->activeSelf();
  }
  // Loading the scene again reruns the login screen's start-up, which is how tests act out a new
  // launch. The 0.1 s lets that start-up run but stays well short of the one-second automatic
  // login.
  void Login() {
    ASSERT_TRUE(engine::SceneManager::LoadScene("Login"));
    Seconds(0.1f);
  }
  fs::path dir;
  FakeService fake;
};

TEST_F(ShellFlow, LanguageCodeFollowsTheSavedLanguage) {
  Login();
  const std::pair<LanuageType, const char*> cases[] = {{LanuageType::NON, "zh-tw"},
                                                       {LanuageType::繁中, "zh-tw"},
                                                       {LanuageType::简中, "zh-tw"},
                                                       {LanuageType::日本語, "jp"},
                                                       {LanuageType::English, "en"}};
  for (auto [lang, code] : cases) {
    // The argument of SetLanguage stays 0 throughout, so the differing codes can only come from
    // the saved language. NON, where nothing was chosen yet, falls back to "zh-tw".
    SaveManager::instance->saveData.lanuageType = lang;
    EXPECT_EQ(LoginManager::SetLanguage(0), code) << static_cast<int>(lang);
  }
}

TEST_F(ShellFlow, FirstLaunchStoredLoginAndFullWipe) {
  // First launch: the three buttons, no login.
  Login();
  // Two seconds is longer than the delay of an automatic login, so a count of 0 shows that none
  // was due, not that it was still to come.
  Seconds(2.f);
  EXPECT_TRUE(MainPanelShown());
  EXPECT_EQ(Sent("qlogin"), 0);

  // A stored login logs in one second after the screen starts, with the overlay up meanwhile.
  engine::PlayerPrefs::SetString("log", "stored");
  fake.prefs["log"] = "enc:123456789abc";
  fake.Reply("qlogin", LoginReply());
  Login();
  // With the 0.1 s inside Login this is about 0.6 s after the start, before the one-second mark;
  // the next wait reaches about 1.6 s, after it.
  Seconds(0.5f);
  EXPECT_EQ(Sent("qlogin"), 0);
  Seconds(1.f);
  ASSERT_EQ(Sent("qlogin"), 1);
  Seconds(1.2f);
  EXPECT_EQ(fake.Last().url, "loadManager");  // the entry sequence began
  EXPECT_EQ(MjSave::instance().playerName, "Nick");

  // The full wipe: all preference keys and both save files go, nothing of the player stays in
  // memory to be written back; the buttons come back.
  SaveManager::instance->saveData.coin = 777;
  SaveManager::instance->saveData.ClearStage = 4;
  SaveManager::instance->Save();
  // Makes sure there is a file to delete; without this the check after the wipe would pass even if
  // nothing had been removed.
  ASSERT_TRUE(engine::SaveFile::Exists(SaveManager::kSaveFile));
  // The true asks for the wipe along with the scene change.
  SceneLoadManager::instance->Load(true, "Login");
  Until("Login");
  // Long enough for a stored login to fire if one had survived the wipe; the count of 1 at the end
  // shows that it did not.
  Seconds(2.f);
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("log"));
  EXPECT_FALSE(engine::SaveFile::Exists(SaveManager::kSaveFile));
  EXPECT_FALSE(engine::SaveFile::Exists(SaveManager::kDayFile));
  EXPECT_EQ(SaveManager::instance->saveData.coin, 0);
  EXPECT_EQ(SaveManager::instance->saveData.ClearStage, 0);
  // The reset save keeps its five equipment slots rather than an empty list, as code that indexes
  // the slots needs them.
  EXPECT_EQ(SaveManager::instance->saveData.skillItemList.size(), 5u);
  EXPECT_TRUE(MainPanelShown());
  EXPECT_EQ(Sent("qlogin"), 1);
}

// A remote-configuration service whose values are set by the test.
class SetValues : public platform::IRemoteConfigService {
 public:
  std::map<std::string, std::string> values;
  int fetches = 0;
  // Setting defaults, fetching and activating call done before they return, so the remote switch
  // needs no extra frames and its outcome depends only on values.
  void SetDefaults(std::map<std::string, std::string>, std::function<void(bool)> done) override { done(true); }
  void Fetch(int, std::function<void(bool, const std::string&)> done) override {
    ++fetches;
    done(true, "");
  }
  void Activate(std::function<void(bool)> done) override { done(true); }
  // A key the test did not set gives nullopt, which is different from a value that is set but
  // empty.
  std::optional<std::string> GetString(const std::string& key) const override {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// The returning player's start: the remote switch is fetched once as the login screen gives way,
// and a switch the service leaves unset still chooses the mode of a player who has none.
TEST_F(ShellFlow, TheRemoteSwitchRunsOnceAtStartUp) {
  // The test and the factory share this one object, so fetches keeps counting even if the factory
  // is called again.
  auto remote = std::make_shared<SetValues>();
  RemoteConfig::serviceFactory = [remote] { return remote; };
  RemoteConfig::ResetRun();
  engine::PlayerPrefs::SetString("log", "stored");
  fake.prefs["log"] = "enc:123456789abc";
  fake.Reply("qlogin", LoginReply());
  Login();
  ASSERT_NE(SaveManager::instance, nullptr);
  // Set after the scene has loaded but before the automatic login fires, so the switch finds a
  // player without a mode. As values stays empty, modeB below is the choice made when the service
  // has no answer.
  SaveManager::instance->saveData.controlleMode = ControlleMode::nothing;
  EXPECT_EQ(remote->fetches, 0) << "not before the login screen gives way";
  Seconds(2.5f);
  EXPECT_EQ(remote->fetches, 1);
  EXPECT_EQ(SaveManager::instance->saveData.controlleMode, ControlleMode::modeB);
  EXPECT_EQ(SaveManager::instance->abTestStr, "");
  // A second login in the same process passes the same point again, yet the count must stay at 1.
  Login();
  Seconds(2.5f);
  EXPECT_EQ(remote->fetches, 1) << "once per run";
  // The factory and the once-per-run state are static and outlive this test, so both are put back
  // for the tests that follow.
  RemoteConfig::serviceFactory = nullptr;
  RemoteConfig::ResetRun();
}

// A player whose system language is none of the four can switch before logging in.
TEST_F(ShellFlow, TheLoginScreenOffersTheLanguages) {
  Login();
  auto* list = engine::GameObject::Find("Canvas/Languages")->GetComponent<LoginLanguageButtons>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->buttons.size(), 4u);
  auto* label = LoginManager::instance->buttons[0]->gameObject()->GetComponentInChildren<engine::Text>();
  ASSERT_NE(label, nullptr);
  // Button i stores language i + 1, because 0 means no choice yet and has no button. Index 0 comes
  // last, so the file read back below must hold 1.
  for (int i : {3, 2, 0}) {
    ASSERT_TRUE(list->buttons[size_t(i)]->Press());
    EXPECT_EQ(static_cast<int>(SaveManager::instance->saveData.lanuageType), i + 1);
    EXPECT_EQ(label->text, LanguageManager::Text("Login_new_account")) << "the buttons read the new language";
    EXPECT_EQ(LoginManager::SetLanguage(0), i == 3 ? "en" : i == 2 ? "jp" : "zh-tw");
  }
  // A separate SaveManager reads the file itself, so the check can't be met by the value still
  // held in memory.
  SaveManager reread;
  reread.Load();
  EXPECT_EQ(static_cast<int>(reread.saveData.lanuageType), 1) << "saved at once";
}

// A new account shows its id and password once, with a copy button, until the player closes it.
TEST_F(ShellFlow, ANewAccountShowsItsIdAndPasswordOnce) {
  Login();
  fake.Reply("qlogin", LoginReply());
  LoginManager::instance->buttons[0]->Press();
  Seconds(0.3f);
  engine::GameObject* shown = engine::GameObject::Find("AccountCredentials");
  ASSERT_NE(shown, nullptr);
  // The labels are joined into one string, so the checks don't depend on which label holds the id,
  // the password or the note.
  std::string texts;
  for (auto* t : shown->GetComponentsInChildren<engine::Text>()) texts += t->text + "\n";
  EXPECT_NE(texts.find("123456789"), std::string::npos) << texts;
  EXPECT_NE(texts.find("secret"), std::string::npos) << texts;
  EXPECT_NE(texts.find(LanguageManager::Text("Login_credentials_note")), std::string::npos) << "the reminder";
  auto buttons = shown->GetComponentsInChildren<engine::Button>();
  // Looks only among the buttons of this panel and gives null for an unknown name, hence the check
  // before Copy is pressed.
  auto named = [&](const char* n) -> engine::Button* {
    for (auto* b : buttons)
      if (b->gameObject()->name == n) return b;
    return nullptr;
  };
  ASSERT_NE(named("Copy"), nullptr);
  ASSERT_TRUE(named("Copy")->Press());
  EXPECT_NE(platform::Device::LastCopied().find("123456789"), std::string::npos);
  EXPECT_NE(platform::Device::LastCopied().find("secret"), std::string::npos);
  ASSERT_TRUE(named("OK")->Press());
  // A few frames let the closed panel be destroyed before it is looked up again.
  Seconds(0.1f);
  EXPECT_EQ(engine::GameObject::Find("AccountCredentials"), nullptr);
}

TEST_F(ShellFlow, FailedAutomaticLoginShowsTheButtons) {
  engine::PlayerPrefs::SetString("log", "stored");
  fake.prefs["log"] = "enc:123456789abc";
  // The automatic login is sent but refused. The player must then get the buttons back, with the
  // service's English error turned into a notice in the chosen language.
  fake.Reply("qlogin", Json{{"error", "Device not matched"}});
  Login();
  Seconds(1.5f);
  EXPECT_TRUE(MainPanelShown());
  EXPECT_EQ(MainUIManager::instance->lastNotice, LanguageManager::Text("Login_device_not_matched"));
}

TEST_F(ShellFlow, IdLoginNeedsNineCharactersAndAPassword) {
  Login();
  LoginManager::instance->buttons[1]->Press();
  Seconds(0.1f);
  auto* panel = LoginManager::instance->LoginPanel->GetComponent<IDLoginPanel>();
  ASSERT_NE(panel, nullptr);
  struct Case {
    // Eight characters, then a missing password, are turned down on the spot; nine characters with
    // a password go to the service.
    std::string id, pass;
    bool sends;
  } cases[] = {{"12345678", "pw", false}, {"123456789", "", false}, {"123456789", "pw", true}};
  for (const Case& c : cases) {
    // The size is taken anew for each case, since the list of sent requests keeps growing.
    const size_t before = fake.sent.size();
    panel->UidInput->SetText(c.id);
    panel->PassInput->SetText(c.pass);
    // Queued for the refused inputs too, though they send nothing. The third case does use it, so
    // a local refusal and the service's refusal are both seen to give the same notice.
    fake.Reply("qlogin", Json{{"error", "Incorrect ID/Password"}});
    EXPECT_EQ(panel->TryLogin(), c.sends) << c.id << "/" << c.pass;
    EXPECT_EQ(fake.sent.size() > before, c.sends);
    if (c.sends) {
      EXPECT_EQ(fake.Last().fields.value("id", ""), c.id);
      EXPECT_EQ(fake.Last().fields.value("pass", ""), c.pass);
    }
    EXPECT_EQ(MainUIManager::instance->lastNotice, LanguageManager::Text("Login_Account_error"));
    // Drops a reply that was not used, so it can't answer a later case.
    fake.replies.clear();
  }
}

// Every way in waits for the key handshake before its login goes out.
TEST_F(ShellFlow, IdAndPlatformLoginsWaitForTheKeyHandshake) {
  struct Case {
    const char* way;
    const char* url;
    std::function<void()> start;
  };
  const Case cases[] = {
      {"id and password", "qlogin",
       [] {
         // The lambdas capture nothing and look up the login manager when they run, because each
         // case loads the scene afresh and replaces the objects of the one before.
         LoginManager::instance->buttons[1]->Press();
         auto* panel = LoginManager::instance->LoginPanel->GetComponent<IDLoginPanel>();
         panel->UidInput->SetText("123456789");
         panel->PassInput->SetText("pw");
         EXPECT_TRUE(panel->TryLogin());
       }},
      {"platform account", "qlogin", [] { LoginManager::instance->GoogleLogin("token", "Sandy"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    Login();
    Seconds(0.2f);
    // Cleared after Login, as the start of the screen may already have finished the handshake by
    // then.
    LoginManager::instance->keyUpdated = false;  // the public key has not come yet
    // Both ways use the same address, and the first case has already sent one request when the
    // second begins.
    const int before = Sent(c.url);
    c.start();
    Seconds(0.3f);
    EXPECT_EQ(Sent(c.url), before) << "sent before the handshake";
    // Nothing is pressed again here: the login held back earlier has to go out by itself, and
    // exactly once.
    LoginManager::instance->keyUpdated = true;
    Seconds(0.1f);
    EXPECT_EQ(Sent(c.url), before + 1);
  }
}

TEST_F(ShellFlow, EntrySequenceLoadsInOrderAndWaitsForAReplyWithMembers) {
  Login();
  fake.Reply("qlogin", LoginReply());
  // An object without members counts as no answer. The sequence must stay on its first step, Item,
  // and send nothing more until the time runs out.
  fake.Reply("loadManager", Json::object());  // an empty reply leaves the step waiting
  LoginManager::instance->buttons[0]->Press();
  Seconds(1.5f);
  InterPanel* inter = LoginManager::instance->interPanel.get();
  ASSERT_NE(inter, nullptr);
  EXPECT_EQ(inter->step(), "Item");
  EXPECT_EQ(Sent("loadManager"), 1);
  // The wait comes from the panel's own limit, so the test still fits if that limit is changed.
  Seconds(inter->timeOut);
  // No usable reply in time: a notice and the retry button; a retry sends the step again.
  ASSERT_TRUE(inter->retryButton->gameObject()->activeSelf());
  EXPECT_EQ(MainUIManager::instance->lastNotice, LanguageManager::Text("Inter_timeout"));
  // Replies to the same address are used in the order they were queued: items for the retry, then
  // characters, then the card pool.
  fake.Reply("loadManager", Json{{"list", Json::array({{{"type", "1001"}}})}});
  fake.Reply("loadManager", Json{{"list", Json::array({{{"type", 1}}})}});
  fake.Reply("loadManager", Json{{"list", Json::array({{{"Type", "A"}}})}});
  fake.Reply("loadStage", Json{{"Stage", 0}});
  inter->retryButton->Press();
  Seconds(1.f);
  std::vector<std::string> order;
  for (const auto& s : fake.sent)
    if (s.url == "loadManager" || s.url == "loadStage")
      order.push_back(s.url + ":" + s.fields.value("type", "") + ":" + s.fields.value("pid", ""));
  // Item appears twice, once for the unanswered request and once for the retry. Items and
  // characters are asked for under 100000001, while the card pool and the stage use the player's
  // own pid from the login reply.
  const std::vector<std::string> want = {"loadManager:item:100000001", "loadManager:item:100000001",
                                         "loadManager:LoadCharater:100000001", "loadManager:CardPool:123456789",
                                         "loadStage::123456789"};
  // Once the menu starts, its character and equipment screens ask for the player's own lists.
  ASSERT_GE(order.size(), want.size());
  order.resize(want.size());
  EXPECT_EQ(order, want);
  auto& cache = QuorvelLogin::GameServer::instance().ServerData_Json;
  EXPECT_TRUE(cache.count(QuorvelLogin::ServerData::Item));
  EXPECT_TRUE(cache.count(QuorvelLogin::ServerData::Charater));
  EXPECT_TRUE(cache.count(QuorvelLogin::ServerData::CardPool));
  Until("Menu");
  EXPECT_EQ(engine::SceneManager::GetActiveSceneName(), "Menu");
}

class MenuStart : public ShellFlow {
 protected:
  // Login comes first because it brings up the managers. The progress and slots are set before
  // Menu loads, since the menu builds its stage list and slots from them as it starts; the two
  // steps let that finish.
  void OpenMenu(int clearStage, std::vector<std::string> slots = {"箭矢", "火球", "", "", ""}) {
    Login();
    SaveManager::instance->saveData.ClearStage = clearStage;
    SaveManager::instance->saveData.skillItemList = slots;
    ASSERT_TRUE(engine::SceneManager::LoadScene("Menu"));
    engine::Engine::Step();
    engine::Engine::Step();
    ASSERT_NE(MainManager::instance, nullptr);
  }
  std::vector<engine::GameObject*> StageButtons() {
    std::vector<engine::GameObject*> out;
    engine::Transform* list = MainManager::instance->classPlanel->createTran.get();
    for (engine::Transform* t : list->children())
      if (!t->gameObject()->isDestroying()) out.push_back(t->gameObject());
    return out;
  }
};

TEST_F(MenuStart, TutorialIsTheLastStageAndHasNoButton) {
  OpenMenu(0);
  auto& stages = MainManager::instance->stagesSave;
  ASSERT_GE(stages.size(), 2u);
  // Stage number 0 marks the tutorial. It sits at the end of the list, so the button indexes of
  // the other stages match their list indexes.
  EXPECT_EQ(stages.back().steageNumber, 0);
  EXPECT_EQ(StageButtons().size(), stages.size() - 1);
}

TEST_F(MenuStart, LocksAndClearMarksFollowTheProgress) {
  for (int clear : {0, 3}) {
    OpenMenu(clear);
    auto buttons = StageButtons();
    ClassPlanel* cp = MainManager::instance->classPlanel.get();
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
      // The lock is found by its place among the button's children, so reordering them in the
      // prefab breaks this test.
      engine::GameObject* lock = buttons[i]->transform()->GetChild(3)->gameObject();
      // With ClearStage 3, stages 0 to 2 are open and marked as cleared, stage 3 is open without a
      // mark, and those from 4 on are locked.
      EXPECT_EQ(lock->activeSelf(), i > clear) << "ClearStage " << clear << " stage " << i;
      EXPECT_EQ(buttons[i]->GetComponent<engine::Button>()->interactable, i <= clear);
      cp->SetClassMessage(i);
      EXPECT_EQ(cp->ClearObj->activeSelf(), i < clear) << "ClearStage " << clear << " stage " << i;
    }
  }
}

TEST_F(MenuStart, NoStageStartsWithFiveEmptySlotsButOneSlotIsEnough) {
  OpenMenu(0, {"", "", "", "", ""});
  ClassPlanel* cp = MainManager::instance->classPlanel.get();
  EXPECT_FALSE(cp->EnterClass());
  Seconds(1.f);
  EXPECT_EQ(engine::SceneManager::GetActiveSceneName(), "Menu");

  // Only the last slot is filled, which shows that the slots are not judged by the first one
  // alone.
  OpenMenu(0, {"", "", "", "", "火球"});
  EXPECT_NE(MainManager::instance->skillIteams[4], nullptr);
  EXPECT_TRUE(MainManager::instance->classPlanel->EnterClass());
}

TEST_F(MenuStart, SlotsNamingNoRecordStayEmpty) {
  // An unknown name must leave its slot null, just like an empty one, and must not shift the
  // others.
  OpenMenu(0, {"箭矢", "火球", "", "no such item", ""});
  auto& slots = MainManager::instance->skillIteams;
  EXPECT_NE(slots[0], nullptr);
  EXPECT_NE(slots[1], nullptr);
  for (int i : {2, 3, 4}) EXPECT_EQ(slots[i], nullptr) << i;
}

TEST_F(MenuStart, NewPlayerEntersTheTutorialAndARetryItsStage) {
  OpenMenu(-1);
  const int tutorial = static_cast<int>(MainManager::instance->stagesSave.size()) - 1;
  // The menu stays up for at least half a second before it moves on to the tutorial by itself.
  Seconds(0.5f);
  EXPECT_EQ(engine::SceneManager::GetActiveSceneName(), "Menu");
  Until("GamePlay", 3.f);
  EXPECT_EQ(engine::SceneManager::GetActiveSceneName(), "GamePlay");
  EXPECT_EQ(GamePlayManager::requestedStage, tutorial);

  // A retry is left here as a stage index for the next menu start. ClearStage 5 rules out the
  // new-player path, so the stage 2 requested below can only come from this list, which is emptied
  // once used.
  SceneLoadManager::instance->saveLoadNo = {2};
  OpenMenu(5);
  Until("GamePlay", 3.f);
  EXPECT_EQ(GamePlayManager::requestedStage, 2);
  EXPECT_TRUE(SceneLoadManager::instance->saveLoadNo.empty());
}

TEST(PageViewRule, FivePagesSnapToTheNearest) {
  // Page i of n sits at i / (n - 1), which puts the first at 0 and the last at 1.
  EXPECT_EQ(PageView::Positions(5), (std::vector<float>{0.f, 0.25f, 0.5f, 0.75f, 1.f}));
  EXPECT_EQ(PageView::Positions(2), (std::vector<float>{0.f, 1.f}));
  PageView pv;
  pv.posList = PageView::Positions(5);
  pv.stageChangeLong = 0.25f;
  pv.sensitivity = 1.f;
  struct Case {
    float start, end, target;
  } cases[] = {{0.5f, 0.6f, 0.75f}, {0.5f, 0.55f, 0.5f}, {0.f, 0.9f, 1.f}, {0.3f, 0.1f, 0.f}, {0.5f, 0.5625f, 0.5f}};
  for (const Case& c : cases) {
    pv.startDragHorizontal = c.start;
    EXPECT_FLOAT_EQ(pv.EndDragAt(c.end), c.target) << c.start << " -> " << c.end;
    EXPECT_FALSE(pv.stopMove);
  }
}

}  // namespace shell_flow_test
