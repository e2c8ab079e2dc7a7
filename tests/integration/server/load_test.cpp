// The service keeps answering while one client floods it: store-free requests beside slow
// account creation, the public key beside stalled HTTP clients, writes across a database restart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "backend.h"

namespace sandrift::wiretest {
namespace {

// A loopback connection from the source address `from` (any of 127.0.0.0/8).
int ConnectFrom(const char* from, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &src.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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
std::string HttpGet(int port, const std::string& path) {
  int fd = Connect(port);
  if (fd < 0) return "";
  SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string text;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text.substr(0, text.find("\r\n"));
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
    EXPECT_EQ(HttpGet(svc.http(), "/healthz"), "HTTP/1.1 200 OK");

    ASSERT_EQ(Cluster("pause", env), 0);
    EXPECT_EQ(HttpGet(svc.http(), "/healthz"), "HTTP/1.1 503 Service Unavailable");
    // In flight while the store is gone: refused as busy, and nothing is lost.
    const std::string line = c.Line("coinUpDate", {{"pid", c.pid()}});
    Json during = c.Decode(c.Exchange(line, 10000));
    EXPECT_TRUE(during.is_null() || during.contains("error")) << during.dump();

    ASSERT_EQ(Cluster("resume", env), 0);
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
    EXPECT_EQ(HttpGet(svc.http(), "/healthz"), "HTTP/1.1 200 OK");
    EXPECT_EQ(svc.Term(), 0);
  }
  Cluster("stop", env);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::wiretest
