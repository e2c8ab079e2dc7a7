#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "backend.h"
#include "accountd/sql.h"
#include "tests/integration/common/cluster.h"
#include "tests/integration/common/ledger_check.h"

namespace sandrift::wiretest {
namespace {

struct Acked {
  std::string pid;
  int credits = 0;  // acknowledged coin grants
  int draws = 0;    // acknowledged paid draws
  long last_coin = -1;
};

// Hundreds of players from one address: the per-address limits are raised.
class Durability : public BackendTest {
 protected:
  void SetUp() override {
    extra_ = {"--new-accounts-per-addr", "1000", "--handshakes-per-addr-minute", "0", "--http-max-conn-per-addr", "1000"};
    BackendTest::SetUp();
  }
};

// 200 clients change coins and draw; the process dies by SIGKILL in the middle. After a restart
// every acknowledged change is there, nothing counts twice and no balance is negative.
TEST_P(Durability, KilledMidwayKeepsEveryAcknowledgedChange) {
  const int kClients = 200;
  const int kKillAfter = 1500;  // acknowledged requests before the kill
  std::vector<Acked> acked(kClients);
  std::atomic<int> total{0};
  std::atomic<bool> dead{false};
  const Json keys = svc_->KeysFile();
  const int tcp = svc_->tcp(), http = svc_->http();
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      WireClient c(tcp, http, keys);
      Acked& a = acked[i];
      try {
        c.Handshake();
        if (!c.Login("dev-" + std::to_string(i)).contains("pid")) return;
      } catch (...) {
        return;
      }
      a.pid = c.pid();
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (int step = 0; step < 40 && !dead && std::chrono::steady_clock::now() < deadline; ++step) {
        Json r;
        bool draw = step >= 3;
        try {
          r = draw ? c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}})
                   : c.Query("coinUpDate", {{"pid", c.pid()}});
        } catch (...) {
          break;
        }
        if (!r.is_object() || !r.contains("coin")) {
          if (r.is_object() && r.contains("error") && r["error"] == "Not enough coins") break;
          if (dead) break;
          continue;
        }
        (draw ? a.draws : a.credits)++;
        a.last_coin = r["coin"].get<long>();
        ++total;
      }
    });
  }
  for (int waited = 0; total < kKillAfter && waited < 90000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  dead = true;
  svc_->Kill();
  for (auto& t : threads) t.join();
  ASSERT_GE(total.load(), kKillAfter) << "the clients did not get far enough before the kill";

  svc_->Start();
  server::SqlPool pool(StoreUrl(), 1);
  auto l = pool.acquire();
  int players = 0;
  for (const auto& a : acked) {
    if (a.pid.empty()) continue;
    ++players;
    SCOPED_TRACE(a.pid);
    const std::int64_t pid = std::stoll(a.pid);
    const auto stored = sandrift::it_common::ReadStoredChanges(*l, pid);
    ASSERT_TRUE(stored.found);
    // Acknowledged is stored; at most the one request in flight at the kill is stored beyond it.
    sandrift::it_common::CheckChanges(stored, {a.credits, a.draws, 1, 1});
    EXPECT_LE(stored.credits + stored.draws, a.credits + a.draws + 1);
    EXPECT_EQ(stored.coin, stored.credits * 1000 - stored.draws * 100);
  }
  EXPECT_GT(players, kClients / 2);
  // And the service serves again.
  WireClient c = NewClient();
  c.Handshake();
  EXPECT_TRUE(c.Login("after").contains("pid"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Durability, ::testing::Values("sqlite", "postgres"), BackendName);

}  // namespace
}  // namespace sandrift::wiretest

namespace sandrift::wiretest {
namespace {

using it_common::HealthBecomes;

// A damaged page in the SQLite store: writes that meet it are told as damaged storage, to the
// player and on /healthz, and reads elsewhere in the store are still served.
TEST(DamagedStore, WritesSayDamagedAndHealthSaysSo) {
  const std::string dir = TempDir("damaged");
  Accountd svc(dir);
  WireClient c(svc.tcp(), svc.http(), svc.KeysFile());
  c.Handshake();
  ASSERT_TRUE(c.Login("dev").contains("pid"));
  ASSERT_EQ(c.Query("coinUpDate", {{"pid", c.pid()}})["coin"], 1000);
  ASSERT_EQ(svc.Term(), 0);
  // Overwrite the first page of the coin ledger, which only writes of coins read.
  std::int64_t root = 0, page = 0;
  {
    server::SqlPool pool("sqlite:" + dir + "/accounts.db", 1);
    auto l = pool.acquire();
    root = l->query("SELECT rootpage FROM sqlite_master WHERE name = 'ledger'").at(0).i64(0);
    page = l->query("PRAGMA page_size").at(0).i64(0);
  }
  {
    std::fstream db(dir + "/accounts.db", std::ios::in | std::ios::out | std::ios::binary);
    db.seekp((root - 1) * page);
    const std::string junk(static_cast<std::size_t>(page), '\xA5');
    db.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  svc.Start();
  c.set_ports(svc.tcp(), svc.http());
  Json write = c.Query("coinUpDate", {{"pid", c.pid()}});
  EXPECT_EQ(write["error"], "Server storage damaged, please try again later") << write.dump();
  EXPECT_TRUE(HealthBecomes(svc.http(), "HTTP/1.1 503 Service Unavailable"));
  EXPECT_EQ(c.Query("loadStage", {{"pid", c.pid()}})["Stage"], -1) << "reads are still served";
  svc.Kill();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::wiretest

namespace sandrift::wiretest {
namespace {

// The store's files may grow no further (the file size limit of the running process, set from
// outside, much as a full disk or a quota would): writes say so to the player and on /healthz
// instead of "busy", reads go on, and once the files may grow again the service heals by itself.
TEST(FullStore, WritesSayTheStorageCannotBeWrittenAndResumeWhenItCan) {
  const std::string dir = TempDir("full");
  Accountd svc(dir);
  WireClient c(svc.tcp(), svc.http(), svc.KeysFile());
  c.Handshake();
  ASSERT_TRUE(c.Login("dev").contains("pid"));
  ASSERT_EQ(c.Query("coinUpDate", {{"pid", c.pid()}})["coin"], 1000);
  std::error_code ec;
  const auto wal = std::filesystem::file_size(dir + "/accounts.db-wal", ec);
  const auto db = std::filesystem::file_size(dir + "/accounts.db");
  const std::string limit = std::to_string(std::max<std::uintmax_t>(ec ? 0 : wal, db));
  const std::string pid = std::to_string(svc.pid());
  ASSERT_EQ(std::system(("/usr/bin/prlimit --pid " + pid + " --fsize=" + limit + ":unlimited").c_str()), 0);

  Json refused;
  for (int i = 0; i < 20 && !refused.contains("error"); ++i) refused = c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}});
  EXPECT_EQ(refused["error"], "Server storage cannot be written, please try again later") << refused.dump();
  EXPECT_TRUE(HealthBecomes(svc.http(), "HTTP/1.1 503 Service Unavailable"));
  EXPECT_EQ(c.Query("loadStage", {{"pid", c.pid()}})["Stage"], -1) << "reads are still served";

  ASSERT_EQ(std::system(("/usr/bin/prlimit --pid " + pid + " --fsize=unlimited:unlimited").c_str()), 0);
  EXPECT_TRUE(HealthBecomes(svc.http(), "HTTP/1.1 200 OK")) << "health did not come back with the space";
  Json draw = c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}});
  EXPECT_TRUE(draw.contains("coin")) << draw.dump();
  EXPECT_EQ(svc.Term(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::wiretest
