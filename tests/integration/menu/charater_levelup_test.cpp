// The character screen levelling through the real account service: coins and levels end up the
// same on the service as on the screen.
#include <gtest/gtest.h>

#include "tests/integration/common/game_client.h"
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/embedded_service.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/system_object.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/storage.h"
#include "engine/ui/rect_transform.h"
#include "net/tcp_network.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "progression/charater_panel.h"
#include "progression/class_planel.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "account_client/game_server.h"

namespace menu_it {
namespace fs = std::filesystem;
using QuorvelLogin::GameServer;
using QuorvelLogin::Json;

// Runs the character screen's level-up against a real account service started inside the test
// process, and compares three places after each step: the panel, the in-memory save and the
// service's own store. SetUp brings up the app, engine, service and system object on a fresh
// folder. A test then calls NewPlayer, which sets the pid the service lookups need, and
// OpenMenuWithCoins, which returns the panel to drive. Service replies arrive through callbacks,
// so each wait goes through Pump.
class CharaterLevelUp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sandrift-menu-it-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl's own buffer, so the path is copied to dataDir only
    // afterwards. The unique folder keeps one test's players and coins out of the next.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dataDir = tmpl;
    options.headless = true;
    options.contentDir = SANDRIFT_CONTENT_DIR;
    options.dataDir = dataDir.string();
    ASSERT_EQ(app::StartUp(options), 0);
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Realtime);
    engine::InstallEngineServices();
    engine::PlayerPrefs::Reload();
    ASSERT_EQ(app::StartService(options), 0);
    GameServer::Clear();
    GameServer::_accessToken.clear();
    GameServer::setGame("SandriftTest", "0.1.0");
    MjSave::Reset();
    app::EnsureSystemObject();
    // The tests dereference this pointer without checking it; a fatal failure in SetUp makes gtest
    // skip the test body.
    ASSERT_NE(SaveManager::instance, nullptr);
  }
  void TearDown() override {
    GameServer::Clear();
    GameServer::_accessToken.clear();
    app::StopEmbeddedService();
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
    app::ShutDown();
    // The folder goes last, after the service and the app that were started on it have been
    // stopped.
    fs::remove_all(dataDir);
  }

  bool Pump(const std::function<bool()>& done, double seconds = 30) { return game_client::Pump(done, seconds); }

  void NewPlayer() {
    ASSERT_TRUE(game_client::NewPlayer());
    // This value is joined unquoted into the SQL below and also names the player in
    // LoadCharater_Server, so it must be set before either is used.
    pid = QuorvelLogin::UndottedPid(MjSave::instance().playerID);
  }

  // A statement on the service's own store (its balance is what a later login hands the game).
  std::int64_t Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    std::int64_t out = -1;
    if (sqlite3_open((app::EmbeddedServiceDataDir() / "accounts.db").string().c_str(), &db) == SQLITE_OK) {
      // The running service has the same database in use, so a locked table is waited on for up to
      // five seconds instead of failing at once.
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        // Only the first column of the first row is kept. An UPDATE yields no row, so it returns
        // -1 just as a failed statement does.
        if (sqlite3_step(st) == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
      }
    }
    // SQLite wants the handle closed even when opening failed, and the statement finalized before
    // that.
    sqlite3_close(db);
    return out;
  }
  std::int64_t ServiceCoins() { return Sql("SELECT coin FROM players WHERE pid = " + pid); }
  int ServiceLevel(int no) {
    Json reply;
    bool got = false;
    GameServer::instance().LoadCharater_Server(pid, [&](const std::string&, const Json& j) {
      got = true;
      reply = j;
    });
    if (!Pump([&] { return got; })) return -1;
    // The service counts levels from 0 and the screen from 1: a stored Level of 1 comes back as 2.
    // A character not in the list gives -1, while an entry without a Level gives 0.
    for (const auto& e : reply.value("array", Json::array()))
      if (e.value("type", 0) == no) return e.value("Level", -1) + 1;
    return -1;
  }

  // Sets the balance on both sides before the menu loads, so the two start equal. Returns null if
  // the scene fails to load, the panel is absent or of another type, or no owned character shows
  // up before Pump gives up.
  CharaterPanel* OpenMenuWithCoins(int coins) {
    Sql("UPDATE players SET coin = " + std::to_string(coins) + " WHERE pid = " + pid);
    SaveManager::instance->saveData.coin = coins;  // as the next login hands it over
    SaveManager::instance->saveData.ClearStage = 1;
    if (!engine::SceneManager::LoadScene("Menu")) return nullptr;
    engine::Engine::Step();
    auto* panel = MainManager::instance ? dynamic_cast<CharaterPanel*>(MainManager::instance->charaterPanel.get()) : nullptr;
    if (!panel || !Pump([&] { return panel->OwnedCount() > 0; })) return nullptr;
    return panel;
  }

  fs::path dataDir;
  app::Options options;
  std::string pid;
};

TEST_F(CharaterLevelUp, CoinsAndLevelOnTheServiceMatchTheScreen) {
  NewPlayer();
  CharaterPanel* panel = OpenMenuWithCoins(2000);
  ASSERT_NE(panel, nullptr) << "the character list never came";
  ASSERT_EQ(panel->targetNo, 1);
  ASSERT_EQ(panel->Level->text, "1");
  // Index 1 is the price of leaving level 1, copied before the press so the later sums use the
  // price that was charged.
  const auto cost = panel->LevelUpCost[1];
  ASSERT_TRUE(panel->LevelUpButton->gameObject()->activeSelf());
  panel->LevelUpButton->Press();
  // The press only starts the request; the checks below hold once the panel has stopped waiting
  // for its answer.
  ASSERT_TRUE(Pump([&] { return !panel->LevelUpPending(); })) << "no answer to the level-up";
  EXPECT_EQ(panel->Level->text, "2");
  EXPECT_EQ(panel->CoinText->text, std::to_string(2000 - cost));
  EXPECT_EQ(SaveManager::instance->saveData.coin, 2000 - cost);
  EXPECT_EQ(ServiceCoins(), SaveManager::instance->saveData.coin);
  EXPECT_EQ(ServiceLevel(1), 2);
  // The chosen character enters the next stage at its new level without being chosen again.
  EXPECT_EQ(MainManager::instance->targetCharaterLevel, 2);
  ASSERT_TRUE(MainManager::instance->classPlanel);
  MainManager::instance->classPlanel->EnterClass();
  EXPECT_EQ(SaveManager::instance->targetCharaterLevel, 2) << "what the battle reads";
}

TEST_F(CharaterLevelUp, CoinsExactlyForEveryLevelReachTheTopAndLeaveNone) {
  NewPlayer();
  ReadCsv::LevelUpCosts costs{};
  {
    auto table = ReadCsv::MyReadCSV::Read(ReadCsv::kLevelUpCostTable);
    ASSERT_TRUE(table);
    auto read = ReadCsv::ReadLevelUpCost(*table);
    ASSERT_TRUE(read);
    costs = *read;
  }
  // Four steps lead from level 1 to level 5, and entry n pays for leaving level n. After the first
  // step the balance should be costs[2] + costs[3] + costs[4], and after the fourth 0.
  const int all = int(costs[1] + costs[2] + costs[3] + costs[4]);
  CharaterPanel* panel = OpenMenuWithCoins(all);
  ASSERT_NE(panel, nullptr) << "the character list never came";
  for (int level = 1; level <= 4; ++level) {
    SCOPED_TRACE("from level " + std::to_string(level));
    bool answered = false, ok = false;
    // The return value tells only that the request was accepted for sending; the outcome comes
    // later through the callback, hence the separate ok check.
    ASSERT_TRUE(panel->LevelUpSelected([&](bool r) {
      answered = true;
      ok = r;
    }));
    ASSERT_TRUE(Pump([&] { return answered; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ServiceCoins(), SaveManager::instance->saveData.coin);
    EXPECT_EQ(ServiceLevel(1), level + 1);
  }
  EXPECT_EQ(SaveManager::instance->saveData.coin, 0);
  EXPECT_EQ(panel->costCoinText->text, " - ");
  EXPECT_FALSE(panel->LevelUpButton->gameObject()->activeSelf());
  // At the top level the call itself is refused, so there is no reply to wait for.
  EXPECT_FALSE(panel->LevelUpSelected());
  EXPECT_EQ(MainManager::instance->targetCharaterLevel, 5);
}

}  // namespace menu_it
