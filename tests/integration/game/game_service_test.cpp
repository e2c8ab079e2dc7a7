// The game with its built-in account service on loopback: the end panels' coin report and its
// failures, the service's life with the game, and sandrift-accountd finding its content.
#include <gtest/gtest.h>

#include "tests/integration/common/game_client.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/embedded_service.h"
#include "app/end_panels.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/system_object.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/storage.h"
#include "net/tcp_network.h"
#include "persistence/battle_outbox.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "account_client/game_server.h"
#include "account_client/service_config.h"
#include "tests/integration/common/accountd_process.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"

namespace game_it {
namespace fs = std::filesystem;
using QuorvelLogin::GameServer;
using sandrift::it_common::Shell;
using sandrift::it_common::Spawn;
using sandrift::it_common::TermProcess;

fs::path FreshDir(const std::string& tag) { return sandrift::it_common::FreshDir("sandrift-game-" + tag); }


class BuiltInService : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir = FreshDir("data");
    options.headless = true;
    options.contentDir = SANDRIFT_CONTENT_DIR;
    options.dataDir = dataDir.string();
    ASSERT_EQ(app::StartUp(options), 0);
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Realtime);
    engine::InstallEngineServices();
    engine::PlayerPrefs::Reload();
    ASSERT_EQ(app::StartService(options), 0);
    ASSERT_TRUE(app::EmbeddedServiceRunning());
    GameServer::Clear();
    GameServer::_accessToken.clear();
    GameServer::setGame("SandriftTest", "0.1.0");
    MjSave::Reset();
    app::EnsureSystemObject();
    save = SaveManager::instance;
    ASSERT_NE(save, nullptr);
  }
  void TearDown() override {
    GameServer::Clear();
    GameServer::_accessToken.clear();
    app::StopEmbeddedService();
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
    app::ShutDown();
    fs::remove_all(dataDir);
  }

  bool Pump(const std::function<bool()>& done, double seconds = 30) { return game_client::Pump(done, seconds); }

  // A new player, logged in as the login screen does it; the save holds the service's coins.
  void NewPlayer() {
    ASSERT_TRUE(game_client::NewPlayer());
    ASSERT_FALSE(GameServer::AccessToken().empty());
  }

  // Sends a report and waits for it to settle.
  app::CoinReport Report(int reward) {
    std::shared_ptr<app::CoinReport> r = app::CoinReport::Send(reward, nullptr);
    EXPECT_TRUE(Pump([&] {
      r->CheckTimeout();
      return r->settled;
    })) << "the report never settled";
    return *r;
  }

  fs::path dataDir;
  app::Options options;
  SaveManager* save = nullptr;
};

TEST_F(BuiltInService, RunsOnLoopbackWithItsDataUnderTheGamesDataDir) {
  EXPECT_EQ(app::EmbeddedServiceDataDir(), dataDir / "service");
  EXPECT_TRUE(fs::exists(dataDir / "service" / "keys.json"));
  EXPECT_EQ(fs::status(dataDir / "service" / "keys.json").permissions() & fs::perms::group_all, fs::perms::none);
  EXPECT_GT(app::EmbeddedServiceTcpPort(), 0);
  EXPECT_EQ(QuorvelLogin::ServiceHttpBase(), "http://127.0.0.1:" + std::to_string(app::EmbeddedServiceHttpPort()) + "/");
  app::StopEmbeddedService();
  EXPECT_FALSE(app::EmbeddedServiceRunning());
  app::StopEmbeddedService();  // a second stop is harmless
}

// The local balance keeps only coins the service accepted: its reply's total, or on any failure
// the balance from before the reward.
TEST_F(BuiltInService, CoinsTheServiceDidNotTakeAreNotKept) {
  NewPlayer();
  struct Case {
    const char* what;
    int reward;
    bool stopServiceFirst;
    bool ok;
  };
  for (const Case& c : {Case{"a stage's coins", 150, false, true},
                        Case{"more than any stage pays", 10'000'000, false, false},
                        Case{"another stage's coins", 40, false, true},
                        Case{"the service has gone away", 60, true, false}}) {
    SCOPED_TRACE(c.what);
    if (c.stopServiceFirst) app::StopEmbeddedService();
    const int before = save->saveData.coin;
    app::CoinReport r = Report(c.reward);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    EXPECT_EQ(r.before, before);
    if (c.ok) {
      EXPECT_EQ(r.coin, before + c.reward) << "the service's total is the new balance";
      EXPECT_EQ(save->saveData.coin, before + c.reward);
    } else {
      EXPECT_FALSE(r.error.empty());
      EXPECT_EQ(save->saveData.coin, before) << "refused coins are taken back";
    }
    // What the save file holds, not only memory.
    save->Load();
    EXPECT_EQ(save->saveData.coin, c.ok ? before + c.reward : before);
  }
}

// Back to the menu after a report the service could not be asked about: a notice in the
// player's language that the coins wait on the device, the balance as the service last gave
// it, the result kept in the outbox, and the game goes on to the next scene instead of waiting.
TEST_F(BuiltInService, GameOverGoesOnToTheMenuWithANoticeWhenTheCoinsFail) {
  NewPlayer();
  ASSERT_TRUE(engine::SceneManager::LoadScene("Empty"));
  const int before = save->saveData.coin;
  app::StopEmbeddedService();
  for (bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry" : "back to menu");
    engine::GameObject* panelObject = engine::GameObject::Create("GameOver");
    auto* panel = panelObject->AddComponent<app::GameOverPanel>();
    panel->tmpGetCoin = 37.9f;
    engine::Engine::Step();
    if (retry) panel->Retry();
    else panel->LoadMenu();
    EXPECT_TRUE(MainUIManager::instance->loadingPanel_menu->gameObject()->activeSelf());
    ASSERT_TRUE(Pump([&] { return MainUIManager::instance->noticPanel->activeSelf(); })) << "no notice";
    EXPECT_EQ(MainUIManager::instance->mainText->text, LanguageManager::Text("EndPanel_coin_pending"));
    EXPECT_NE(MainUIManager::instance->mainText->text, "EndPanel_coin_pending") << "the key is in the text table";
    EXPECT_EQ(save->saveData.coin, before);
    EXPECT_EQ(BattleOutbox::instance().For(QuorvelLogin::UndottedPid(GameServer::instance().playerInfo().pid)).size(),
              retry ? 2u : 1u);
    ASSERT_TRUE(Pump([&] { return engine::GameObject::Find("GameOver") == nullptr; })) << "the scene did not change";
    EXPECT_TRUE(Pump([&] { return !MainUIManager::instance->loadingPanel_menu->gameObject()->activeSelf(); }))
        << "the menu loading screen stays up";
    MainUIManager::instance->noticPanel->SetActive(false);
  }
}

// A clear whose coins the service refuses is still a clear: recorded here and on the service.
TEST_F(BuiltInService, AClearWhoseCoinsAreRefusedKeepsItsProgress) {
  NewPlayer();
  save->saveData.ClearStage = 2;
  const int before = save->saveData.coin;
  std::shared_ptr<app::CoinReport> r = app::CoinReport::Send(10'000'000, [](app::CoinReport& rep) {
    app::GameClearPanel::CoinsSettled(2, rep);
  });
  ASSERT_TRUE(Pump([&] {
    r->CheckTimeout();
    return r->settled;
  }));
  EXPECT_FALSE(r->ok) << "more than any stage pays";
  EXPECT_EQ(save->saveData.coin, before);
  EXPECT_EQ(save->saveData.ClearStage, 3) << "the clear is kept";
  EXPECT_EQ(MainUIManager::instance->mainText->text, LanguageManager::Text("EndPanel_coin_failed"));
  // The progress goes to the service on its own request; read back until it has landed.
  int stage = -2;
  for (int tries = 0; tries < 20 && stage != 3; ++tries) {
    stage = -2;
    GameServer::instance().LoadStage_Server([&](const std::string&, const QuorvelLogin::Json& j) {
      stage = j.is_object() && j.contains("Stage") ? j["Stage"].get<int>() : -3;
    });
    ASSERT_TRUE(Pump([&] { return stage != -2; }));
  }
  EXPECT_EQ(stage, 3) << "and recorded on the service";
}

TEST(GameProcess, SigtermStopsTheGameAndItsServiceCleanly) {
  const fs::path dir = FreshDir("term");
  auto child = Spawn({SANDRIFT_EXE, "--headless", "--realtime", "--data-dir", dir.string(), "--content",
                      SANDRIFT_CONTENT_DIR});
  // The service is up once the game's log says so.
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    std::ifstream log(dir / "sandrift.log");
    std::stringstream ss;
    ss << log.rdbuf();
    up = ss.str().find("built-in account service on 127.0.0.1") != std::string::npos;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up) << "the built-in service did not start";
  EXPECT_EQ(TermProcess(child.pid, 15000), 0) << "the game did not end cleanly on SIGTERM";
  ::close(child.out);
  // The store closed cleanly: no write-ahead log left to replay.
  EXPECT_FALSE(fs::exists(dir / "service" / "accounts.db-wal") && fs::file_size(dir / "service" / "accounts.db-wal") > 0);
  fs::remove_all(dir);
}

TEST(AccountdContent, WithoutContentItSeedsFromTheShippedContentAndAMissingFolderIsOneLine) {
  const std::string accountd = sandrift::it_common::AccountdBinary();
  const fs::path dir = FreshDir("svc");
  // Started away from the source tree, with no --content.
  auto child = Spawn({accountd, "--data", dir.string(), "--tcp-port", "0", "--http-port", "0", "--log-level", "warn"});
  int tcp = 0, http = 0;
  EXPECT_TRUE(sandrift::it_common::WaitForPorts(child.out, tcp, http, 30000));
  EXPECT_EQ(TermProcess(child.pid, 10000), 0);
  ::close(child.out);
  auto [pools, rc] = Shell(accountd + " admin --data " + dir.string() + " pools list");
  EXPECT_EQ(rc, 0) << pools;
  EXPECT_FALSE(pools.empty()) << "the gacha pools were not seeded from the content";

  auto [out, code] = Shell(accountd + " --data " + dir.string() + " --content " + (dir / "nowhere").string());
  EXPECT_NE(code, 0);
  EXPECT_EQ(out, "sandrift-accountd: content folder not found: " + (dir / "nowhere").string() + "\n");
  fs::remove_all(dir);
}

}  // namespace game_it
