// The gacha screen and the coin shop against the real account service on loopback: the real
// pool cards from their prefab files, the real client, the service's own records.
#include <gtest/gtest.h>

#include "tests/integration/common/game_client.h"

#include "platform/advert_standin.h"
#include "platform/iap_manager.h"
#include "platform/standin_keys.h"
#include "platform/store_standin.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/system_object.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "engine/time.h"
#include "net/tcp_network.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "progression/draw_chance_panel.h"
#include "progression/draw_pool_panel.h"
#include "progression/draw_reveal.h"
#include "progression/menu_panel.h"
#include "progression/affordance.h"
#include "progression/shop_panel.h"
#include "progression/spend_confirm.h"
#include "security/crypto.h"
#include "accountd/app.h"
#include "accountd/draw.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "account_client/service_config.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"

namespace gacha_it {

namespace fs = std::filesystem;
using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
namespace r = QuorvelLogin::reply;

// Each test gets a service of its own inside the test process and a game engine beside it, with
// their files under one temporary folder. SetUp ends with a player logged in and the catalogues
// cached, so a test body can open a panel at once. Much of the client is static state, which is
// why SetUp and TearDown both put it back.
class GachaTest : public ::testing::Test {
 protected:
  // The order matters: the storage folder comes before the store key, the running service before
  // its ports and keys.json can be read, the client's configuration before the login, and
  // SaveManager before Login writes the coins into it.
  void SetUp() override {
    // The counter separates tests run in one process and the process id separates processes, so
    // the second test of a process gets a name ending in "-2". A folder left behind under the same
    // name is removed first.
    static int n = 0;
    root = fs::temp_directory_path() / ("sandrift-gacha-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::remove_all(root);
    fs::create_directories(root / "svc");
    fs::create_directories(root / "game");
    sandrift::server::AccountdOptions opt;
    opt.data_dir = (root / "svc").string();
    opt.content_dir = SANDRIFT_CONTENT_DIR;
    opt.tcp_port = 0;
    opt.http_port = 0;
    // The largest sum a test here asks for is 9500 * 30 = 285000, well under this ceiling.
    opt.max_stage_reward = 10'000'000;  // lets a test give itself coins in one report
    // The store stand-in keeps its key pair in the game's data dir.
    engine::Storage::SetDataDir(root / "game");
    opt.store_public_key_pem = platform::StoreStandInPublicKeyPem();
    std::string err;
    service = sandrift::server::Accountd::Start(opt, &err);
    ASSERT_TRUE(service) << err;

    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Realtime);
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
    engine::Storage::SetDataDir(root / "game");
    engine::PlayerPrefs::Reload();
    QuorvelLogin::ServiceConfig cfg;
    // The options asked for port 0, so the ports actually in use are known only from the started
    // service.
    cfg.host = "127.0.0.1";
    cfg.tcpPort = service->tcp_port();
    cfg.httpPort = service->http_port();
    // The game's settings carry the secrets as the service writes them into keys.json.
    std::ifstream in(root / "svc" / "keys.json");
    const auto keys = nlohmann::json::parse(in);
    cfg.security.post_data_key = keys["post_data_key"].get<std::string>();
    cfg.security.post_data_iv = keys["post_data_iv"].get<std::string>();
    cfg.security.hash_key = keys["hash_key"].get<std::string>();
    cfg.security.device_id = [] { return std::string("gacha-device"); };
    QuorvelLogin::ApplyServiceConfig(cfg);
    GameServer::SetPorts(QuorvelLogin::DefaultPorts());
    // The token and the server object's data are static and would carry over from the previous
    // test in the process, so they are dropped before this test logs in.
    GameServer::Clear();
    GameServer::_accessToken.clear();
    GameServer::setGame("SandriftTest", "0.1.0");
    MjSave::Reset();
    app::EnsureSystemObject();
    engine::GameObject::Create("UI")->AddComponent<MainUIManager>();
    ASSERT_NE(SaveManager::instance, nullptr);
    SaveManager::instance->Load();
    if (LanguageManager::Instance()) LanguageManager::Instance()->SetLanguage(4);  // English: the texts below
    Login();
  }

  // Also runs when SetUp stopped halfway, hence the check for a null service. The results hook has
  // to go because it captures locals of the finished test by reference, and the service is stopped
  // before the folder holding its data is deleted.
  void TearDown() override {
    GameServer::Clear();
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
    GameSecurity::Configure({});
    DrawPoolPanel::onResultsShown = nullptr;
    if (service) service->Stop();
    service.reset();
    fs::remove_all(root);
  }

  bool Pump(const std::function<bool()>& done, double seconds = 30) { return game_client::Pump(done, seconds); }
  // For effects with no condition to wait on, and for giving an unwanted effect a few frames in
  // which to show itself. The short sleep lets real time pass, since SetUp puts the engine on the
  // realtime clock.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine::Engine::Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Turns a callback request into a returned value: `start` gets a callback that stores the
  // answer, and frames are stepped until it has run. The error text is dropped, so a caller
  // notices a refusal only by the JSON it gets; after a timeout the test is marked failed and a
  // null value comes back.
  Json AwaitJson(const std::function<void(QuorvelLogin::QuorvelJsonCallback)>& start) {
    bool called = false;
    Json got;
    start([&](const std::string&, const Json& j) {
      called = true;
      got = j;
    });
    EXPECT_TRUE(Pump([&] { return called; })) << "no answer in time";
    return got;
  }

  // Follows the order the service needs: public key, session key over the socket, then the login.
  // An ASSERT inside a callback leaves only that callback, so its flag stays false and the Pump
  // after it runs into its time limit. A fatal failure here, during SetUp, makes GoogleTest skip
  // the test body.
  void Login() {
    auto& gs = GameServer::instance();
    bool keyed = false;
    gs.updatePKey([&](const std::string& e, const std::string&) {
      ASSERT_EQ(e, "");
      keyed = true;
    });
    ASSERT_TRUE(Pump([&] { return keyed; }));
    auto* tcp = QuorvelConnection::TcpNetwork::instance();
    tcp->setkey();
    ASSERT_TRUE(Pump([&] { return tcp->keyDone; }));
    bool in = false;
    gs.qlogin("Gacha", "en", [&](const std::string& e, const std::string&) {
      ASSERT_EQ(e, "");
      in = true;
    });
    ASSERT_TRUE(Pump([&] { return in; }));
    // The id and the stats come with the login reply, so both are read only after the callback has
    // run. From here on the balance on screen and the one on the service start out equal.
    MjSave::instance().playerID = gs.playerInfo().pid;
    SaveManager::instance->saveData.coin = r::Int(gs.playerStats(), "coin");
    // The entry sequence's cache: the catalogues and the pools.
    gs.ServerData_Json[QuorvelLogin::ServerData::Item] =
        AwaitJson([&](auto cb) { gs.LoadItem_Server(GameServer::kCatalogueAccount, cb); });
    gs.ServerData_Json[QuorvelLogin::ServerData::Charater] =
        AwaitJson([&](auto cb) { gs.LoadCharater_Server(GameServer::kCatalogueAccount, cb); });
    gs.ServerData_Json[QuorvelLogin::ServerData::CardPool] = AwaitJson([&](auto cb) { gs.LoadCardPool_Server(cb); });
    // Needs the pools fetched just above and receives its own copy of them. The tests afterwards
    // read and change the day's counters, such as freeDrawCount, through daySave.
    SaveManager::instance->DailyInit(Json::parse(gs.ServerData_Json[QuorvelLogin::ServerData::CardPool].dump()));
  }

  // Gives the player `coins` on the service and on screen.
  void SetCoins(int coins) {
    // The service goes first and has to answer with exactly `coins`. On a mismatch the assert
    // leaves this helper before the local balance is touched, while the calling test runs on with
    // a failure recorded.
    Json j = AwaitJson([&](auto cb) { GameServer::instance().AddCoin_Server(coins, cb); });
    ASSERT_EQ(r::Int(j, "coin"), coins) << j.dump();
    SaveManager::instance->SaveCoin(coins);
  }

  // A request for 0 coins serves as a read: the answer carries the balance as the service holds
  // it, independent of what the screen shows.
  int ServiceCoins() {
    Json j = AwaitJson([&](auto cb) { GameServer::instance().AddCoin_Server(0, cb); });
    return r::Int(j, "coin");
  }

  // What the player owns on the service: number → level (items) or rank (characters).
  std::map<int, int> Owned() {
    // The same two loads return the catalogues when given the catalogue account, as in Login; with
    // the player's id, written without its dots, they return what the player owns. The list is the
    // value of the answer's first member. Both kinds share one map, so a character would replace
    // an item of the same number.
    auto& gs = GameServer::instance();
    const std::string pid = QuorvelLogin::UndottedPid(gs.playerInfo().pid);
    std::map<int, int> out;
    Json items = AwaitJson([&](auto cb) { gs.LoadItem_Server(pid, cb); });
    for (const auto& e : *items.begin()) out[r::Int(e, "type")] = r::Int(e, "qty");
    Json chars = AwaitJson([&](auto cb) { gs.LoadCharater_Server(pid, cb); });
    for (const auto& e : *chars.begin()) out[r::Int(e, "type")] = r::Int(e, "qty");
    return out;
  }

  // The gacha tab from its prefab file, shown as the tab bar shows it.
  ShopPanel* OpenGacha() {
    // The template is only a pattern, so a copy is placed under a fresh canvas and activated. The
    // two frames let the panel build its cards before a test counts or searches them. Returns null
    // when the prefab is missing, which the tests assert on.
    engine::GameObject* tmpl = engine::Resources::LoadPrefab("Perfab/Menu/DrawPoolPanel");
    EXPECT_NE(tmpl, nullptr);
    if (!tmpl) return nullptr;
    engine::GameObject* canvas = engine::GameObject::Create("Canvas");
    engine::GameObject* tab = engine::Instantiate(tmpl, canvas->transform());
    tab->SetActive(true);
    Frames(2);
    return tab->GetComponent<ShopPanel>();
  }

  // Finds a card by its pool's Type rather than by position, so the order of the pools does not
  // matter. Null when no card has that type.
  DrawPoolPanel* Card(ShopPanel* shop, const std::string& type) {
    for (auto* c : shop->CreatPoolTran->gameObject()->GetComponentsInChildren<DrawPoolPanel>())
      if (r::Text(c->pool, "Type") == type) return c;
    return nullptr;
  }

  // Holds svc for the service's data and game for the client's.
  fs::path root;
  std::unique_ptr<sandrift::server::Accountd> service;
};

// Follows one paid and one free draw through four views that must agree: the rows on screen, the
// local balance, the service's balance and the service's draw history.
TEST_F(GachaTest, PaidTenDrawAndFreeDrawChangeTheServiceExactlyAsShown) {
  ShopPanel* shop = OpenGacha();
  ASSERT_NE(shop, nullptr);
  ASSERT_EQ(shop->CreatPoolTran->childCount(), static_cast<int>(ShopPanel::Pools().size()));
  DrawPoolPanel* card = Card(shop, "Weapon");
  ASSERT_NE(card, nullptr);
  SetCoins(1500);
  // Taken before any draw, because both the NEW or duplicate marks and the gains at the end are
  // worked out against it.
  const auto before = Owned();

  std::vector<int> shown;
  DrawPoolPanel::onResultsShown = [&](const std::vector<int>& n) { shown = n; };
  // The ten-draw asks first, with its price and the balance it leaves; a cancel spends nothing.
  ASSERT_TRUE(card->draw[1]->Press());
  ASSERT_TRUE(SpendConfirm::Shown());
  EXPECT_EQ(SpendConfirm::Text(), "Price: 980 coins\nBalance after: 520 coins");
  SpendConfirm::Cancel();
  Frames(2);
  EXPECT_EQ(SaveManager::instance->saveData.coin, 1500);
  EXPECT_FALSE(GachaDraw::Outstanding());
  ASSERT_TRUE(card->draw[1]->Press());
  SpendConfirm::Confirm();
  // 1500 - 980 = 520, checked before any frame is stepped, so this is the local deduction made at
  // sending and not the service's answer.
  EXPECT_EQ(SaveManager::instance->saveData.coin, 520) << "the price is taken when the draw is sent";
  EXPECT_FALSE(card->draw[0]->interactable) << "no second draw while one is outstanding";
  EXPECT_FALSE(card->draw[1]->Press());
  ASSERT_TRUE(Pump([&] { return shown.size() == 10; }));
  EXPECT_EQ(shop->drawEndTran->childCount(), 10) << "one row per drawn number";
  {
    // Each row is marked as the service applied it: a first copy "NEW", a duplicate with the
    // level or rank it raised, from what the player owned before the draw.
    const auto marks = draw_reveal::Marks(shown, before);
    // The row count above is only an EXPECT, so the loop has its own limit of 10 to stay within
    // `marks` and `shown` if there are more rows.
    for (int i = 0; i < shop->drawEndTran->childCount() && i < 10; ++i) {
      engine::Transform* row = shop->drawEndTran->GetChild(i);
      auto* mark = row->Find("Mark/Label")->gameObject()->GetComponent<engine::Text>();
      auto* rarity = row->Find("Rarity/Label")->gameObject()->GetComponent<engine::Text>();
      EXPECT_EQ(mark->text, draw_reveal::MarkText(marks[size_t(i)])) << "row " << i << ": " << shown[size_t(i)];
      EXPECT_EQ(rarity->text, draw_reveal::RarityName(draw_reveal::RarityOf(shown[size_t(i)], shop->IteamLists)));
    }
  }
  EXPECT_EQ(shop->coinText->text, "520");
  EXPECT_EQ(ServiceCoins(), 520);

  // The free single draw of the day: no coins, once.
  ASSERT_TRUE(GachaDraw::FreeDrawLeft("Weapon"));
  // Emptied so that the wait below sees the new result and not the ten numbers of the previous
  // draw.
  shown.clear();
  ASSERT_TRUE(card->draw[0]->Press());
  // The free draw comes with its advert, which holds the game until it is watched.
  if (platform::AdvertStandIn::instance().Showing()) platform::AdvertStandIn::instance().WatchToEnd();
  ASSERT_TRUE(Pump([&] { return shown.size() == 1; }));
  EXPECT_EQ(SaveManager::instance->saveData.coin, 520);
  EXPECT_EQ(ServiceCoins(), 520);
  EXPECT_FALSE(GachaDraw::FreeDrawLeft("Weapon"));
  EXPECT_TRUE(card->OneDraw->activeSelf()) << "the price shows once the free draw is used";
  EXPECT_FALSE(card->AdCount->transform()->parent()->gameObject()->activeSelf());

  auto after = Owned();
  std::map<int, int> gained;
  // A number not owned before counts from 0: one raised from 3 to 5 gained 2, a first copy at 1
  // gained 1.
  for (auto& [no, q] : after) gained[no] = q - (before.count(no) ? before.at(no) : 0);
  std::map<int, int> drawn;
  // the ten and the one: every drawn number raised what the service holds by one
  Json history = AwaitJson([&](auto cb) { GameServer::instance().LoadDrawHistory_Server("Weapon", cb); });
  // One record per draw request and not per number: the ten-draw is a single record with ten
  // results. The newest comes first, so index 0 is the free draw at cost 0 and index 1 the
  // ten-draw at 980.
  ASSERT_EQ(history.begin()->size(), 2u);
  for (const auto& rec : *history.begin())
    for (const auto& v : rec["result"]) ++drawn[r::ValueInt(v)];
  EXPECT_EQ(r::Int(history.begin()->at(0), "cost"), 0);
  EXPECT_EQ(r::Int(history.begin()->at(1), "cost"), 980);
  // `gained` also has an entry of 0 for each thing owned but not drawn, while `drawn` lists only
  // drawn numbers, so the zeros must go before the maps can be compared.
  std::erase_if(gained, [](auto& kv) { return kv.second == 0; });
  EXPECT_EQ(gained, drawn);
}

TEST_F(GachaTest, SingleDrawAtTheEdgeOfTheCoinsAndARefusalGivesTheCoinsBack) {
  ShopPanel* shop = OpenGacha();
  ASSERT_NE(shop, nullptr);
  DrawPoolPanel* card = Card(shop, "Magic");
  ASSERT_NE(card, nullptr);
  // With the free draw used up, the single-draw button costs coins, which is what the cases below
  // measure.
  SaveManager::instance->daySave.freeDrawCount["Magic"] = 0;

  struct Case {
    int coins;
    bool draws;
    int left;
  };
  // A single draw costs 100. With 99 the button is dimmed and a press leaves the balance at 99;
  // with exactly 100 it draws and leaves 0.
  for (const Case c : {Case{99, false, 99}, Case{100, true, 0}}) {
    SetCoins(c.coins);
    MainUIManager::instance->lastNotice.clear();
    std::vector<int> shown;
    DrawPoolPanel::onResultsShown = [&](const std::vector<int>& n) { shown = n; };
    // One frame for the buttons to take up the new balance before their dimming and reasons are
    // read.
    Frames(1);
    EXPECT_EQ(affordance::Dimmed(card->draw[0]->gameObject()), !c.draws) << c.coins;
    EXPECT_EQ(affordance::ReasonOf(card->draw[0]->gameObject()), c.draws ? "" : "100 needed, 99 held") << c.coins;
    EXPECT_EQ(affordance::ReasonOf(card->draw[1]->gameObject()),
              "980 needed, " + std::to_string(c.coins) + " held");
    card->draw[0]->Press();
    // A refused press brings no result to wait for, so a few frames are stepped to show that
    // nothing follows.
    if (c.draws) ASSERT_TRUE(Pump([&] { return !shown.empty(); }));
    else Frames(5);
    EXPECT_EQ(SaveManager::instance->saveData.coin, c.left) << c.coins;
    EXPECT_EQ(MainUIManager::instance->lastNotice, c.draws ? "" : "金幣不足") << c.coins;
    EXPECT_EQ(ServiceCoins(), c.left) << c.coins;
  }

  // The screen thinks it has coins the service does not: the service refuses, the coins return
  // and the balance becomes the service's.
  SaveManager::instance->SaveCoin(5000);
  bool done = false;
  std::string err;
  ASSERT_TRUE(GachaDraw::Draw("Magic", 10, [&](const std::string& e, const std::vector<int>&) {
    done = true;
    err = e;
  }));
  // The last case left 0 coins on the service, while the screen holds 5000 and takes off 980,
  // leaving 4020. After the refusal the balance has to end at the service's 0 and not at the
  // restored 5000.
  EXPECT_EQ(SaveManager::instance->saveData.coin, 4020);
  ASSERT_TRUE(Pump([&] { return done; }));
  EXPECT_FALSE(err.empty());
  // Waited for separately because the correction to the service's balance may come after the
  // draw's own callback.
  EXPECT_TRUE(Pump([&] { return SaveManager::instance->saveData.coin == 0; })) << SaveManager::instance->saveData.coin;
  EXPECT_FALSE(GachaDraw::Outstanding());
}

// Besides dragging, the pools turn with the arrows and the arrow keys, and a dot per pool shows
// which one is in front.
TEST_F(GachaTest, PoolsTurnWithTheArrowsAndTheKeys) {
  engine::InstallEngineServices();  // the keyboard is read in the frame's input phase
  ShopPanel* shop = OpenGacha();
  ASSERT_NE(shop, nullptr);
  PageView* pages = shop->pageView.get();
  ASSERT_NE(pages, nullptr);
  const int n = static_cast<int>(ShopPanel::Pools().size());
  ASSERT_GE(n, 3);
  Frames(2);
  EXPECT_EQ(pages->Page(), 0);
  EXPECT_FALSE(pages->prevButton->gameObject()->activeSelf()) << "nothing before the first";
  ASSERT_TRUE(pages->nextButton->Press());
  EXPECT_EQ(pages->Page(), 1);
  // The tap is only recorded here; the page turns once a frame's input phase has read it, unlike
  // the buttons, whose press takes effect at once.
  engine::Input::TapKey(engine::KeyCode::RightArrow);
  Frames(3);
  EXPECT_EQ(pages->Page(), 2);
  ASSERT_TRUE(pages->prevButton->Press());
  EXPECT_EQ(pages->Page(), 1);
  // The dots are read once the page has stopped moving, with one more frame for their colours to
  // follow.
  ASSERT_TRUE(Pump([&] { return pages->stopMove; }, 5));
  Frames(1);
  int dots = 0, lit = -1;
  for (int i = 0; i < pages->dotsTran->childCount(); ++i) {
    engine::GameObject* dot = pages->dotsTran->GetChild(i)->gameObject();
    // Inactive dots are passed over, so the row may hold more dot objects than there are pools.
    // The lit one is told by its alpha, and its child index has to match page 1.
    if (!dot->activeSelf()) continue;
    ++dots;
    if (dot->GetComponent<engine::Image>()->color.a > 0.9f) lit = i;
  }
  EXPECT_EQ(dots, n);
  EXPECT_EQ(lit, 1);
}

// A free draw the service never answers comes back with its own notice; one the service refuses
// because it has given it already stays used, as the service counts it.
TEST_F(GachaTest, AnUnansweredFreeDrawIsGivenBackAndARefusedOneFollowsTheService) {
  ShopPanel* shop = OpenGacha();
  ASSERT_NE(shop, nullptr);
  DrawPoolPanel* card = Card(shop, "Charater");
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(GachaDraw::FreeDrawLeft("Charater"));
  // At zero coins a free draw wrongly charged would show, and the balance is checked again at the
  // end of the test.
  SetCoins(0);

  auto query = GameServer::Ports().query;
  // With no query port the request gets no answer. The port is static, so it is copied first and
  // put back as soon as the draw is no longer outstanding, since the second half of the test needs
  // the service again.
  GameServer::Ports().query = nullptr;
  MainUIManager::instance->lastNotice.clear();
  ASSERT_TRUE(card->draw[0]->Press());
  if (platform::AdvertStandIn::instance().Showing()) platform::AdvertStandIn::instance().WatchToEnd();
  ASSERT_TRUE(Pump([] { return !GachaDraw::Outstanding(); }));
  GameServer::Ports().query = query;
  EXPECT_TRUE(GachaDraw::FreeDrawLeft("Charater")) << "the free draw is back";
  EXPECT_EQ(MainUIManager::instance->lastNotice, LanguageManager::Text("Gacya_no_reply_free"));
  EXPECT_FALSE(card->OneDraw->activeSelf()) << "the card offers the free draw again";
  EXPECT_TRUE(card->AdCount->transform()->parent()->gameObject()->activeSelf());

  // Used on the service, still offered on screen: the service's no, and the card follows it.
  bool drawn = false;
  // Sent past the card with the paid flag false, so the service counts today's free draw as used.
  // The local counter is then set back to 1 by hand to make the screen disagree with the service.
  ASSERT_TRUE(GachaDraw::Send("Charater", 1, false, [&](const std::string& e, const std::vector<int>&) {
    EXPECT_EQ(e, "");
    drawn = true;
  }));
  ASSERT_TRUE(Pump([&] { return drawn; }));
  SaveManager::instance->daySave.freeDrawCount["Charater"] = 1;
  card->FreeDrawDisplay();
  Frames(2);
  MainUIManager::instance->lastNotice.clear();
  ASSERT_TRUE(card->draw[0]->Press());
  if (platform::AdvertStandIn::instance().Showing()) platform::AdvertStandIn::instance().WatchToEnd();
  ASSERT_TRUE(Pump([] { return !GachaDraw::Outstanding(); }));
  // This notice must differ from the one for a missing answer: here the service did decide, so the
  // free draw is not given back.
  EXPECT_EQ(MainUIManager::instance->lastNotice, GachaDraw::kNoFreeDrawLeft);
  EXPECT_FALSE(GachaDraw::FreeDrawLeft("Charater"));
  EXPECT_TRUE(card->OneDraw->activeSelf());
  EXPECT_EQ(SaveManager::instance->saveData.coin, 0);
}

TEST_F(GachaTest, ClosingTheResultsWhileRowsAppearStopsThemAndStillReloads) {
  ShopPanel* shop = OpenGacha();
  ASSERT_NE(shop, nullptr);
  DrawPoolPanel* card = Card(shop, "Invoked");
  ASSERT_NE(card, nullptr);
  // Exactly the price of one hundred-draw.
  SetCoins(9500);
  bool finished = false;
  DrawPoolPanel::onResultsShown = [&](const std::vector<int>&) { finished = true; };
  ASSERT_TRUE(card->draw[2]->Press());
  ASSERT_TRUE(SpendConfirm::Shown()) << "a hundred-draw asks first";
  SpendConfirm::Confirm();
  // Rows appear one after another, so waiting for three of them puts the close in the middle of
  // the reveal.
  ASSERT_TRUE(Pump([&] { return shop->drawEndTran->childCount() >= 3; }));
  EXPECT_TRUE(shop->CloseButton->gameObject()->activeSelf());
  ASSERT_TRUE(shop->CloseButton->Press());
  Frames(1);
  EXPECT_FALSE(shop->DrawEndPanel->activeSelf());
  // The hook has to fire even though the panel was closed early; the routine then leaves no rows
  // and no close button behind.
  ASSERT_TRUE(Pump([&] { return finished; }, 5)) << "the routine ends at its next step";
  EXPECT_EQ(shop->drawEndTran->childCount(), 0);
  EXPECT_FALSE(shop->CloseButton->gameObject()->activeSelf());
}

TEST_F(GachaTest, FreeCoinsThreeTimesADayAndARefusalOrNoAnswerAddsNothing) {
  engine::GameObject* tmpl = engine::Resources::LoadPrefab("Perfab/Menu/ShopPanel");
  ASSERT_NE(tmpl, nullptr);
  engine::GameObject* tab = engine::Instantiate(tmpl, engine::GameObject::Create("Canvas")->transform());
  Frames(2);
  auto* offer = tab->GetComponentInChildren<BuyPanel>();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->dayRewardText->text, "3 / 3");
  ASSERT_TRUE(offer->dayDoneObj);
  EXPECT_FALSE(offer->dayDoneObj->activeSelf()) << "\"all claimed\" is not shown over the offer";
  SetCoins(0);
  // Each claim is worth 1000, so with 2, 1 and 0 left the balance reads 1000, 2000 and 3000.
  for (int left : {2, 1, 0}) {
    ASSERT_TRUE(offer->dayRewardButton->Press());
    // A second claim is pressed only after the first is settled; the counter text and the balance
    // are read at that point too.
    ASSERT_TRUE(Pump([] { return !BuyPanel::ClaimOutstanding(); }));
    EXPECT_EQ(offer->dayRewardText->text, std::to_string(left) + " / 3");
    EXPECT_EQ(SaveManager::instance->saveData.coin, 1000 * (3 - left));
  }
  EXPECT_FALSE(offer->dayRewardObj->activeSelf());
  EXPECT_TRUE(offer->dayDoneObj->activeSelf()) << "in the offer's place";
  EXPECT_FALSE(BuyPanel::ClaimFreeCoins()) << "no claim left today";
  EXPECT_EQ(ServiceCoins(), 3000);

  // A local counter that still says one claim is left meets the service's no.
  SaveManager::instance->daySave.coinGetCount = 1;
  std::string err = "unset";
  ASSERT_TRUE(BuyPanel::ClaimFreeCoins([&](const std::string& e) { err = e; }));
  ASSERT_TRUE(Pump([] { return !BuyPanel::ClaimOutstanding(); }));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(MainUIManager::instance->lastNotice, err);
  EXPECT_EQ(SaveManager::instance->daySave.coinGetCount, 0) << "the counter shows the service's count";
  EXPECT_EQ(offer->dayRewardText->text, "0 / 3");
  EXPECT_EQ(SaveManager::instance->saveData.coin, 3000);
  ASSERT_TRUE(offer->nextClaimText->gameObject()->activeSelf()) << "when the next claims open";
  EXPECT_EQ(offer->nextClaimText->text, BuyPanel::NextClaimText());
  // Seconds from now to the next opening. The upper bound is 90000 seconds, an hour more than a
  // plain day.
  const auto wait = BuyPanel::NextClaimAt() - std::time(nullptr);
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 25 * 3600);

  // A claim that gets no answer adds nothing and spends nothing.
  SaveManager::instance->daySave.coinGetCount = 2;
  auto query = GameServer::Ports().query;
  GameServer::Ports().query = nullptr;
  err = "unset";
  ASSERT_TRUE(BuyPanel::ClaimFreeCoins([&](const std::string& e) { err = e; }));
  ASSERT_TRUE(Pump([] { return !BuyPanel::ClaimOutstanding(); }));
  GameServer::Ports().query = query;
  EXPECT_EQ(err, LanguageManager::Text("shop_free_no_reply"));
  EXPECT_EQ(SaveManager::instance->saveData.coin, 3000) << "nothing the service did not give";
  EXPECT_EQ(SaveManager::instance->daySave.coinGetCount, 2);
  EXPECT_EQ(ServiceCoins(), 3000);

  auto* buy = tab->GetComponentInChildren<BuyButton>();
  ASSERT_NE(buy, nullptr);
  // The product buttons sell through the store (the menu scene's purchase manager): its price,
  // and its purchase sheet.
  engine::GameObject::Create("IAP")->AddComponent<IAPManager>();
  engine::Engine::Step();
  EXPECT_FALSE(buy->PriceText().empty());
  EXPECT_TRUE(buy->Buy());
  auto& store = platform::StoreStandIn::instance();
  ASSERT_TRUE(Pump([&] { return store.SheetShown(); })) << "no purchase sheet";
  // The sheet is only opened to show that the button reaches the store, and is dismissed without
  // buying.
  store.CancelSheet();
}

// Every pack promises on its card what the store's sheet names and what the service grants.
TEST_F(GachaTest, EachCoinPackCardSheetAndGrantAgree) {
  engine::GameObject* tmpl = engine::Resources::LoadPrefab("Perfab/Menu/ShopPanel");
  ASSERT_NE(tmpl, nullptr);
  engine::GameObject* tab = engine::Instantiate(tmpl, engine::GameObject::Create("Canvas")->transform());
  auto* iap = engine::GameObject::Create("IAP")->AddComponent<IAPManager>();
  Frames(2);
  ASSERT_TRUE(iap->IsInitialized());
  auto& store = platform::StoreStandIn::instance();
  auto buttons = tab->GetComponentsInChildren<BuyButton>();
  ASSERT_EQ(buttons.size(), 6u);
  // One pack carries the best-value tag: the one the product table gives the most coins per price.
  const std::string best = BuyButton::BestValue(ReadCsv::CoinProducts());
  EXPECT_EQ(best, "www.coin.06");
  // The tags are checked in a loop of their own, before the first purchase changes anything on
  // screen.
  for (BuyButton* buy : buttons) {
    ASSERT_TRUE(buy->bestTag) << buy->ProductId();
    EXPECT_EQ(buy->bestTag->activeSelf(), buy->ProductId() == best) << buy->ProductId();
  }
  for (BuyButton* buy : buttons) {
    // Compared as text with std::to_string of the coins gained, so the card must show bare digits:
    // a gain of 1000 matches "1000" but not "1,000".
    const std::string card = buy->amountText->text;
    ASSERT_FALSE(card.empty()) << buy->ProductId();
    EXPECT_EQ(buy->text->text, store.LocalizedPrice(buy->ProductId())) << "the card's price is the sheet's";
    const int before = SaveManager::instance->saveData.coin;
    // Screen and service are measured from separate starting balances, so a grant that reached
    // only one of them fails its own check.
    const int serviceBefore = ServiceCoins();
    ASSERT_TRUE(buy->Buy());
    ASSERT_TRUE(store.SheetShown()) << buy->ProductId();
    engine::GameObject* sheet = engine::GameObject::Find("StoreSheet");
    ASSERT_NE(sheet, nullptr);
    std::string sheetText;
    for (auto* t : sheet->GetComponentsInChildren<engine::Text>())
      if (t->gameObject()->name == "Product") sheetText = t->text;
    // The added space ends the number: without it a card of "100" would also match a sheet that
    // starts with "1000 ".
    EXPECT_EQ(sheetText.substr(0, card.size() + 1), card + " ") << "the sheet names the card's coins: " << sheetText;
    EXPECT_EQ(store.SheetProduct(), buy->ProductId());
    store.ConfirmSheet();
    ASSERT_TRUE(Pump([&] { return SaveManager::instance->saveData.coin != before; })) << "no grant";
    EXPECT_EQ(std::to_string(SaveManager::instance->saveData.coin - before), card) << buy->ProductId();
    EXPECT_EQ(std::to_string(ServiceCoins() - serviceBefore), card) << buy->ProductId();
    if (iap->rewardPanel) {
      EXPECT_EQ(iap->rewardPanel->rewardText->text, card);
      // Hidden again before the next pack is bought, so its panel is not left over the next round.
      iap->rewardPanel->Hide();
    }
  }
}

// Over many draws each section of the pool comes out as often as its published rates say: a
// chi-square statistic far below what a wrong split would give (the service draws from the
// system's random source, so the bound is loose: about seven standard deviations).
TEST_F(GachaTest, DrawsFollowThePublishedRates) {
  // Shared by the two pools that pass the filter below: 15 hundred-draws each, 1500 numbers per
  // pool, costing 9500 * 30 = 285000 coins in total. Letting another pool through needs more
  // coins.
  const int hundreds = 30;
  SetCoins(9500 * hundreds);
  auto& cache = GameServer::instance().ServerData_Json;
  const auto chars = DrawChancePanel::CatalogueNumbers(cache[QuorvelLogin::ServerData::Charater]);
  const auto items = DrawChancePanel::CatalogueNumbers(cache[QuorvelLogin::ServerData::Item]);
  for (const Json& pool : ShopPanel::Pools()) {
    const std::string type = r::Text(pool, "Type");
    if (type != "Charater" && type != "Weapon") continue;
    const auto sections = DrawChancePanel::Sections(pool, chars, items);
    std::map<int, int> sectionOf;
    std::vector<double> expected(sections.size());
    double total = 0;
    for (size_t s = 0; s < sections.size(); ++s)
      for (const auto& row : sections[s].rows) {
        sectionOf[row.number] = static_cast<int>(s);
        // A section's weight is the sum of its rows' rates. The division by `total` later turns it
        // into a share, so the rates need not add up to 1 or 100.
        expected[s] += row.rate;
        total += row.rate;
      }
    std::vector<int> seen(sections.size());
    int draws = 0;
    for (int i = 0; i < hundreds / 2; ++i) {
      bool done = false;
      // Calls Send directly, which leaves out the price question and the row-by-row reveal. Each
      // request finishes before the next one starts.
      ASSERT_TRUE(GachaDraw::Send(type, 100, true, [&](const std::string& e, const std::vector<int>& got) {
        ASSERT_EQ(e, "");
        for (int n : got) {
          // Checked before the lookup below, because indexing the map with an unknown number would
          // insert it as section 0 and skew the counts.
          ASSERT_TRUE(sectionOf.count(n)) << type << " gave " << n << ", which its rates do not list";
          ++seen[sectionOf[n]];
        }
        draws += static_cast<int>(got.size());
        done = true;
      }));
      ASSERT_TRUE(Pump([&] { return done; }));
    }
    double chi = 0;
    for (size_t s = 0; s < sections.size(); ++s) {
      // A section with 6 of 100 in weight is expected 90 times in 1500 draws; seeing it 100 times
      // adds 10 * 10 / 90, about 1.1, to the statistic.
      const double e = draws * expected[s] / total;
      chi += (seen[s] - e) * (seen[s] - e) / e;
    }
    const double df = static_cast<double>(sections.size() - 1);
    // The sections' counts add up to `draws`, so one of them is not free and df is one less than
    // their number. With three sections df is 2 and the bound is 2 + 7 * 2 = 16.
    EXPECT_LT(chi, df + 7 * std::sqrt(2 * df)) << type << " over " << draws << " draws";
  }
}

}  // namespace gacha_it
