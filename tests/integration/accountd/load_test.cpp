// The service keeps answering while one client floods it: store-free requests beside slow
// account creation, the public key beside stalled HTTP clients, writes across a database restart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "backend.h"
#include "tests/integration/common/cluster.h"

namespace sandrift::wiretest {
namespace {

class Load : public BackendTest {
 protected:
  void SetUp() override {
    extra_ = {"--new-accounts-per-addr", "0", "--handshakes-per-addr-minute", "0", "--threads", "4"};
    BackendTest::SetUp();
  }
};

// Sixteen clients create accounts (each a slow password hash) as fast as they can; serverTime
// from another client is answered all along.
TEST_P(Load, ServerTimeAnswersWhileAccountsAreCreated) {
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  const Json keys = svc_->KeysFile();
  const int tcp = svc_->tcp(), http = svc_->http();
  std::vector<std::thread> creators;
  for (int i = 0; i < 16; ++i)
    creators.emplace_back([&, i] {
      WireClient c(tcp, http, keys);
      c.Handshake();
      for (int n = 0; n < 200 && !stop; ++n)
        if (c.Login("load-" + std::to_string(i) + "-" + std::to_string(n)).contains("pid")) ++made;
    });
  WireClient t = NewClient();
  t.Handshake();
  int answered = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    Json r = t.Decode(t.Exchange(t.Line("serverTime", Json::object(), false), 3000));
    ASSERT_TRUE(r.is_object() && r.contains("time")) << "serverTime went unanswered after " << answered << " replies";
    ++answered;
  }
  stop = true;
  for (auto& th : creators) th.join();
  EXPECT_GT(made.load(), 0) << "no account was created meanwhile";
  EXPECT_GT(answered, 10);
}

INSTANTIATE_TEST_SUITE_P(Backends, Load, ::testing::Values("sqlite", "postgres"), BackendName);

// Forty clients from one address send their headers a byte at a time; the public key is served
// to everyone else throughout, and the stalled connections are bounded and closed.
TEST(SlowHttp, HeadersTricklingInDoNotStopThePublicKey) {
  const std::string dir = TempDir("slowhttp");
  Accountd svc(dir, "", {"--http-max-conn-per-addr", "16", "--http-header-ms", "1500"});
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    int fd = ConnectFrom("127.0.0.2", svc.http());
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /api/pkey.php HTTP/1.1\r\nHost: x\r\n");
    slow.push_back(fd);
  }
  httplib::Client h("127.0.0.1", svc.http());
  h.set_connection_timeout(2);
  h.set_read_timeout(2);
  for (int i = 0; i < 10; ++i) {
    for (int fd : slow) SendAll(fd, "X");  // keeps trickling
    auto res = h.Get("/api/pkey.php");
    ASSERT_TRUE(res) << "pkey.php went unanswered on try " << i;
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->body.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Past the header time every stalled connection has been closed by the service.
  int closed = 0;
  for (int fd : slow) {
    closed += ClosedByPeer(fd, 3000) ? 1 : 0;
    ::close(fd);
  }
  EXPECT_EQ(closed, 40);
  EXPECT_EQ(svc.Term(), 0);
  std::filesystem::remove_all(dir);
}

// The client's HTTP helper does not read status lines of refused requests; a plain exchange.
using it_common::Get;
using it_common::HealthBecomes;

// Resident memory of a process, in MiB.
long RssMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// CPU seconds a process has used.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Hundreds of HTTP clients announce 4 MiB bodies and send a few bytes: the service holds what
// arrived, not what was announced, and goes on serving.
TEST(HttpBodies, MemoryFollowsTheBytesThatArrived) {
  const std::string dir = TempDir("bodies");
  Accountd svc(dir, "", {"--http-max-conn-per-addr", "1000", "--http-max-conn", "1000", "--http-body-ms", "20000"});
  const long before = RssMiB(svc.pid());
  std::vector<int> held;
  for (int i = 0; i < 300; ++i) {
    int fd = Connect(svc.http());
    ASSERT_GE(fd, 0);
    SendAll(fd, "POST /cloudSave2.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 4194304\r\n\r\ngame=x");
    held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Get(svc.http(), "/api/pkey.php"), "HTTP/1.1 200 OK");
  const long during = RssMiB(svc.pid());
  EXPECT_LT(during - before, 150) << "300 announced bodies of 4 MiB took " << during - before << " MiB";
  for (int fd : held) ::close(fd);
  EXPECT_EQ(svc.Term(), 0);
  std::filesystem::remove_all(dir);
}

// Under the usual limit of 1,024 descriptors, five addresses hold 256 idle connections each:
// the service keeps descriptors for its store and its HTTP side, does not spin on failed
// accepts, and serves new clients once the idle ones are gone.
TEST(TcpFlood, IdleConnectionsBeyondTheDescriptorsShutNobodyOut) {
  const std::string dir = TempDir("tcpflood");
  Accountd svc(dir, "", {"--idle-ms", "4000", "--threads", "4"}, {"/usr/bin/prlimit", "--nofile=1024:1024", "--"});
  std::vector<int> flood;
  for (int a = 2; a <= 6; ++a) {
    const std::string from = "127.0.0." + std::to_string(a);
    for (int i = 0; i < 256; ++i) {
      int fd = ConnectFrom(from.c_str(), svc.tcp());
      if (fd >= 0) flood.push_back(fd);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu0 = CpuSeconds(svc.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double busy = CpuSeconds(svc.pid()) - cpu0;
  EXPECT_LT(busy, 0.5) << "the service spent " << busy << " CPU seconds in one second of idle connections";
  EXPECT_EQ(Get(svc.http(), "/healthz"), "HTTP/1.1 200 OK");
  EXPECT_EQ(Get(svc.http(), "/api/pkey.php"), "HTTP/1.1 200 OK");
  for (int fd : flood) ::close(fd);
  WireClient w(svc.tcp(), svc.http(), svc.KeysFile());
  long key = 0;
  for (int i = 0; i < 30 && key <= 0; ++i) {
    try {
      key = w.Handshake();
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  EXPECT_GT(key, 0);
  EXPECT_TRUE(w.Query("serverTime", Json::object(), false).contains("time"));
  EXPECT_EQ(svc.Term(), 0);
  std::filesystem::remove_all(dir);
}

// /healthz asked two hundred times opens no PostgreSQL session per ask.
TEST(Health, AnswersFromThePoolWithoutNewSessions) {
  if (PgBaseUrl().empty()) GTEST_SKIP() << "SANDRIFT_TEST_PG_URL is not set; start a cluster with tools/pg_cluster.sh start";
  const std::string db = FreshPgDatabase();
  const std::string dir = TempDir("health");
  Accountd svc(dir, db);
  auto sessions = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the statistics are flushed about every second
    PGconn* c = PQconnectdb(db.c_str());
    PGresult* r = PQexec(c, "SELECT sessions FROM pg_stat_database WHERE datname = current_database()");
    const long n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? std::stol(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    PQfinish(c);
    return n;
  };
  const long before = sessions();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Get(svc.http(), "/healthz"), "HTTP/1.1 200 OK");
  const long after = sessions();
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, 10) << "200 health checks opened " << after - before << " sessions";
  EXPECT_EQ(svc.Term(), 0);
  std::filesystem::remove_all(dir);
}

// Runs tools/pg_cluster.sh with `cmd` and the cluster's environment; its exit status.
int Cluster(const std::string& cmd, const std::string& env = "") {
  std::string line = env + " " + std::string(SANDRIFT_SOURCE_DIR) + "/tools/pg_cluster.sh " + cmd;
  return std::system(line.c_str());
}

// PostgreSQL restarts under a running service: health says so while it is down, a write sent
// meanwhile is answered on its resend, and the next writes succeed within seconds.
TEST(PostgresRestart, WritesResumeAndHealthFollowsTheStore) {
  if (PgBaseUrl().empty()) GTEST_SKIP() << "SANDRIFT_TEST_PG_URL is not set; start a cluster with tools/pg_cluster.sh start";
  // A cluster of its own: the shared one serves other tests meanwhile.
  FILE* p = ::popen((std::string(SANDRIFT_SOURCE_DIR) + "/tools/pg_cluster.sh start").c_str(), "r");
  ASSERT_TRUE(p);
  char buf[1024] = {0};
  std::string exports;
  while (std::fgets(buf, sizeof buf, p)) exports += buf;
  ASSERT_EQ(::pclose(p), 0);
  auto value = [&](const std::string& name) {
    auto at = exports.find(name + "=");
    if (at == std::string::npos) return std::string();
    auto end = exports.find(';', at);
    return exports.substr(at + name.size() + 1, end - at - name.size() - 1);
  };
  const std::string url = value("SANDRIFT_TEST_PG_URL");
  const std::string env = "SANDRIFT_PG_CLUSTER_DIR=" + value("SANDRIFT_PG_CLUSTER_DIR") + " SANDRIFT_PG_BIN=" + value("SANDRIFT_PG_BIN");
  ASSERT_FALSE(url.empty()) << exports;
  const std::string dir = TempDir("pgrestart");
  {
    Accountd svc(dir, url);
    WireClient c(svc.tcp(), svc.http(), svc.KeysFile());
    c.Handshake();
    ASSERT_TRUE(c.Login("dev").contains("pid"));
    EXPECT_EQ(c.Query("coinUpDate", {{"pid", c.pid()}})["coin"], 1000);
    EXPECT_EQ(Get(svc.http(), "/healthz"), "HTTP/1.1 200 OK");

    ASSERT_EQ(Cluster("pause", env), 0);
    EXPECT_TRUE(HealthBecomes(svc.http(), "HTTP/1.1 503 Service Unavailable"));
    // In flight while the store is gone: refused as busy, and nothing is lost.
    const std::string line = c.Line("coinUpDate", {{"pid", c.pid()}});
    Json during = c.Decode(c.Exchange(line, 10000));
    EXPECT_TRUE(during.is_null() || during.contains("error")) << during.dump();

    ASSERT_EQ(Cluster("resume", env), 0);
    // A handshake on a pooled connection the restart dropped gets its key index, and a
    // request on that key is answered.
    WireClient h(svc.tcp(), svc.http(), svc.KeysFile());
    long key = 0;
    EXPECT_NO_THROW(key = h.Handshake()) << "the first handshake after the restart was closed";
    EXPECT_GT(key, 0);
    h.set_token(c.token(), c.pid());
    EXPECT_EQ(h.Query("loadStage", {{"pid", c.pid()}})["Stage"], -1);
    // The client's resend of that line is answered, and counted once.
    Json resent;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
      resent = c.Decode(c.Exchange(line, 10000));
      if (resent.is_object() && resent.contains("coin")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(resent["coin"], 2000) << resent.dump();
    EXPECT_LT(took, 5.0) << "writes came back only after " << took << " s";
    EXPECT_EQ(c.Decode(c.Exchange(line))["coin"], 2000) << "a second resend runs again";
    // Every worker's connection was reset: the next writes all succeed.
    for (int i = 0; i < 12; ++i) {
      Json r = c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}});
      EXPECT_EQ(r["coin"], 2000 - 100 * (i + 1)) << r.dump();
    }
    EXPECT_TRUE(HealthBecomes(svc.http(), "HTTP/1.1 200 OK"));
    EXPECT_EQ(svc.Term(), 0);
  }
  Cluster("stop", env);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::wiretest
