// The deployment of deploy/ on loopback: HAProxy with the shipped configuration in front of three
// sandrift-accountd processes, PostgreSQL as a primary and a synchronous standby. A hundred
// clients play through HAProxy while one process is killed and restarted, and then the primary
// is killed and the standby promoted with the shipped failover script.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "accountd/sql.h"
#include "tests/integration/accountd/wire.h"
#include "tests/integration/common/ledger_check.h"

namespace sandrift::wiretest {
namespace {

using Clock = std::chrono::steady_clock;

// The children the test starts die with it, even when it is killed.
const char* const kWithTest[] = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The status line of a plain HTTP GET ("" when nothing answered).
std::string Get(int port, const std::string& path, std::string* body = nullptr) {
  int fd = Connect(port);
  if (fd < 0) return "";
  SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string text;
  char buf[8192];
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (body) {
    auto at = text.find("\r\n\r\n");
    *body = at == std::string::npos ? "" : text.substr(at + 4);
  }
  return text.substr(0, text.find("\r\n"));
}

// One service process on fixed ports, so that HAProxy finds it again after a restart.
class Process {
 public:
  Process(std::string dir, std::string db) : dir_(std::move(dir)), db_(std::move(db)), tcp_(FreePort()), http_(FreePort()) {}
  ~Process() { Kill(); }
  void Start() {
    auto child = it_common::Spawn({kWithTest[0], kWithTest[1], kWithTest[2], kWithTest[3], Binary(), "--data", dir_, "--db", db_, "--bind", "127.0.0.1", "--tcp-port",
                                   std::to_string(tcp_), "--http-port", std::to_string(http_), "--content",
                                   SANDRIFT_CONTENT_DIR, "--log-level", "error", "--threads", "4", "--idle-ms", "5000",
                                   // HAProxy names the clients in PROXY headers; on loopback they all share
                                   // one address, so the per-address limits are off.
                                   "--trusted-proxy", "127.0.0.1", "--max-conn-per-addr", "20000",
                                   "--http-max-conn-per-addr", "20000", "--new-accounts-per-addr", "0",
                                   "--handshakes-per-addr-minute", "0"});
    pid_ = child.pid;
    out_ = child.out;
    int t = 0, h = 0;
    if (!it_common::WaitForPorts(out_, t, h, 30000)) {
      Kill();
      throw std::runtime_error("sandrift-accountd did not start");
    }
  }
  void Kill() {
    it_common::KillProcess(pid_);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }
  int tcp() const { return tcp_; }
  int http() const { return http_; }

 private:
  std::string dir_, db_;
  int tcp_, http_;
  pid_t pid_ = -1;
  int out_ = -1;
};

// HAProxy with deploy/haproxy.cfg, its addresses from the environment as on a real machine.
class Balancer {
 public:
  Balancer(const std::vector<Process*>& procs) : tcp_(FreePort()), http_(FreePort()), stats_(FreePort()) {
    auto set = [](const std::string& k, const std::string& v) { ::setenv(k.c_str(), v.c_str(), 1); };
    set("SANDRIFT_LB_TCP", "127.0.0.1:" + std::to_string(tcp_));
    set("SANDRIFT_LB_HTTP", "127.0.0.1:" + std::to_string(http_));
    set("SANDRIFT_LB_STATS", "127.0.0.1:" + std::to_string(stats_));
    set("SANDRIFT_LB_CONN_PER_ADDR", "1000");
    for (std::size_t i = 0; i < procs.size(); ++i) {
      const std::string n = "SANDRIFT_ACCOUNTD" + std::to_string(i + 1);
      set(n + "_TCP", "127.0.0.1:" + std::to_string(procs[i]->tcp()));
      set(n + "_HTTP", "127.0.0.1:" + std::to_string(procs[i]->http()));
      set(n + "_HTTP_PORT", std::to_string(procs[i]->http()));
    }
    auto child = it_common::Spawn({kWithTest[0], kWithTest[1], kWithTest[2], kWithTest[3], "/usr/sbin/haproxy", "-db", "-f", std::string(SANDRIFT_SOURCE_DIR) + "/deploy/haproxy.cfg"});
    pid_ = child.pid;
    out_ = child.out;
    // Its log lines are read away so that the pipe never fills.
    drain_ = std::thread([fd = out_] {
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  ~Balancer() {
    it_common::KillProcess(pid_);
    drain_.join();
    ::close(out_);
  }
  // Server name → HAProxy's status of it ("UP", "DOWN", …) in `backend`.
  std::map<std::string, std::string> Status(const std::string& backend) const {
    std::string csv;
    std::map<std::string, std::string> out;
    if (Get(stats_, "/;csv", &csv) != "HTTP/1.1 200 OK") return out;
    std::istringstream in(csv);
    std::string line;
    int status_col = -1;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ls(line);
      for (std::string cell; std::getline(ls, cell, ',');) f.push_back(cell);
      if (f.empty()) continue;
      if (f[0] == "# pxname") {
        status_col = static_cast<int>(std::find(f.begin(), f.end(), "status") - f.begin());
        continue;
      }
      if (status_col > 0 && f.size() > static_cast<std::size_t>(status_col) && f[0] == backend && f[1] != "BACKEND" && f[1] != "FRONTEND")
        out[f[1]] = f[static_cast<std::size_t>(status_col)];
    }
    return out;
  }
  std::string Dump() const {
    std::string out;
    for (const char* b : {"accountd_lines", "accountd_http"})
      for (const auto& [name, st] : Status(b)) out += std::string(b) + "/" + name + "=" + st + " ";
    return out;
  }
  // Every server of both backends shows `want`, or only `server` does when named.
  bool Shows(const std::string& want, const std::string& server = "", const std::string& only = "") const {
    for (const std::string b : {"accountd_lines", "accountd_http"}) {
      if (!only.empty() && b != only) continue;
      auto s = Status(b);
      if (s.empty()) return false;
      for (const auto& [name, st] : s)
        if ((server.empty() || name == server) && st.rfind(want, 0) != 0) return false;
    }
    return true;
  }
  int tcp() const { return tcp_; }
  int http() const { return http_; }

 private:
  int tcp_, http_, stats_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::thread drain_;
};

// Seconds until `ok` holds, polled every 50 ms; a negative number when it did not within `limit`.
template <class Fn>
double SecondsUntil(Fn ok, double limit) {
  const auto start = Clock::now();
  for (;;) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (ok()) return t;
    if (t > limit) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

struct Player {
  std::string pid;
  int credits = 0, draws = 0;     // acknowledged
  int open_credits = 0, open_draws = 0;  // given up on without an answer: stored or not
  // Answered only after a resend while a process was dying: see the ledger check.
  int crossed_credits = 0, crossed_draws = 0;
  long last_coin = -1;
  double last_write = 0;  // seconds since the start of the last acknowledged write
  std::mutex mu;
  std::vector<double> served;  // seconds since the start of every answer
};

bool Transient(const Json& r) {
  if (!r.is_object()) return true;
  if (!r.contains("error") || !r["error"].is_string()) return false;
  const std::string e = r["error"];
  return e.find("try again") != std::string::npos;
}

class Failover : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/sbin/haproxy", X_OK) != 0) GTEST_SKIP() << "haproxy is not installed (tools/deps.sh installs it)";
    auto [found, rc] = it_common::Shell("ls /usr/lib/postgresql/*/bin/pg_basebackup");
    if (rc != 0) GTEST_SKIP() << "the PostgreSQL server binaries are not installed: " << found;
    auto [exports, st] = it_common::Shell(std::string(SANDRIFT_SOURCE_DIR) + "/tools/pg_cluster.sh pair");
    ASSERT_EQ(st, 0) << exports;
    auto value = [&](const std::string& name) {
      auto at = exports.find(name + "=");
      if (at == std::string::npos) return std::string();
      auto end = exports.find_first_of(";\n", at);
      std::string v = exports.substr(at + name.size() + 1, end - at - name.size() - 1);
      if (!v.empty() && v.front() == '\'') v = v.substr(1, v.size() - 2);
      return v;
    };
    // As in deploy/common.env: a server that stops answering is given up within seconds.
    url_ = value("SANDRIFT_TEST_PG_URL") + "&keepalives_idle=2&keepalives_interval=1&keepalives_count=2&tcp_user_timeout=4000";
    cluster_ = value("SANDRIFT_PG_CLUSTER_DIR");
    bin_ = value("SANDRIFT_PG_BIN");
    standby_port_ = value("SANDRIFT_PG_STANDBY_PORT");
    ASSERT_FALSE(url_.empty()) << exports;
  }
  void TearDown() override {
    if (!cluster_.empty())
      it_common::Shell("env SANDRIFT_PG_CLUSTER_DIR=" + cluster_ + " SANDRIFT_PG_BIN=" + bin_ + " " + SANDRIFT_SOURCE_DIR +
                       "/tools/pg_cluster.sh stop");
  }
  std::string url_, cluster_, bin_, standby_port_;
};

TEST_F(Failover, ClientsComeBackAfterAProcessAndThenThePrimaryDie) {
  const std::string dir = TempDir("cluster");
  // Every process shares the data folder's keys; the first one writes them.
  std::vector<std::unique_ptr<Process>> procs;
  for (int i = 0; i < 3; ++i) {
    procs.push_back(std::make_unique<Process>(dir, url_));
    procs.back()->Start();
  }
  Balancer lb({procs[0].get(), procs[1].get(), procs[2].get()});
  ASSERT_GE(SecondsUntil([&] { return lb.Shows("UP"); }, 10), 0) << "HAProxy did not see the processes up: " << lb.Dump();

  const Json keys = Json::parse(std::ifstream(dir + "/keys.json"));
  const int kClients = 100;
  std::vector<Player> players(kClients);
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::atomic<bool> process_fault{false};
  const auto t0 = Clock::now();
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  std::vector<std::thread> threads;
  // A failed assertion leaves the test early: the clients stop first.
  struct Joiner {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~Joiner() {
      stop = true;
      for (auto& t : threads)
        if (t.joinable()) t.join();
    }
  } joiner{stop, threads};
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      Player& p = players[i];
      WireClient c(lb.tcp(), lb.http(), keys);
      // Sends one line until it gets an answer that is not "try again", as the game does.
      bool crossed = false;
      auto send = [&](const std::string& line, double give_up) -> Json {
        crossed = false;
        const auto until = Clock::now() + std::chrono::duration<double>(give_up);
        while (Clock::now() < until) {
          Json r;
          try {
            r = c.Decode(c.Exchange(line, 3000));
          } catch (const std::exception&) {
          }
          if (!Transient(r)) {
            std::lock_guard lk(p.mu);
            p.served.push_back(since());
            return r;
          }
          crossed = crossed || process_fault;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Json();
      };
      for (bool keyed = false; !keyed && !stop;) {
        try {
          c.Handshake();
          keyed = true;
        } catch (const std::exception&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
      Json login = send(c.Line("qlogin", {{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "it"},
                                          {"nick", "Player"}, {"device", "cluster-" + std::to_string(i)}, {"gcm", ""}},
                               false),
                        20);
      if (!login.contains("pid")) return;
      c.set_token(login["accessToken"].get<std::string>(), login["pid"].get<std::string>());
      p.pid = c.pid();
      long coin = 0;
      while (!stop) {
        const bool draw = coin >= 100;
        const std::string line =
            draw ? c.Line("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1}, {"PoolType", "Magic"}, {"upDataCoin", 1}})
                 : c.Line("coinUpDate", {{"pid", c.pid()}});
        Json r = send(line, 20);
        if (r.is_null()) {
          (draw ? p.open_draws : p.open_credits)++;
          continue;
        }
        ++answers;
        if (!r.contains("coin")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
        (draw ? p.draws : p.credits)++;
        if (crossed) (draw ? p.crossed_draws : p.crossed_credits)++;
        {
          std::lock_guard lk(p.mu);
          p.last_write = since();
        }
        coin = r["coin"].get<long>();
        p.last_coin = coin;
        // A player's pace: each has coins for about 33 writes, which last past both faults.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
      }
    });
  auto wait_answers = [&](int more) {
    const int target = answers + more;
    for (int i = 0; i < 1500 && answers < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return answers >= target;
  };
  // Seconds from `at` until every player that was playing before it had an answer after it.
  auto recovery = [&](double at) {
    double worst = 0;
    for (auto& p : players) {
      std::lock_guard lk(p.mu);
      if (p.served.empty() || p.served.front() > at) continue;
      auto next = std::upper_bound(p.served.begin(), p.served.end(), at);
      worst = std::max(worst, next == p.served.end() ? 1e9 : *next - at);
    }
    return worst;
  };

  EXPECT_TRUE(wait_answers(500)) << "the clients did not get going";

  // A process dies: HAProxy stops sending to it, its clients move on, and it comes back.
  const double kill_at = since();
  process_fault = true;
  procs[1]->Kill();
  const double marked_down = SecondsUntil([&] { return lb.Shows("DOWN", "accountd2"); }, 5);
  EXPECT_GE(marked_down, 0) << "HAProxy still sends to the dead process";
  EXPECT_TRUE(wait_answers(300)) << "no answers with one process gone";
  procs[1]->Start();
  const double marked_up = SecondsUntil([&] { return lb.Shows("UP", "accountd2"); }, 5);
  EXPECT_GE(marked_up, 0) << "HAProxy did not take the restarted process back";
  EXPECT_TRUE(wait_answers(300));
  process_fault = false;
  const double process_recovery = recovery(kill_at);

  // The primary dies: every /healthz says so and HAProxy sends nobody until the standby takes over.
  std::string pm_pid;
  std::ifstream(cluster_ + "/data/postmaster.pid") >> pm_pid;
  ASSERT_FALSE(pm_pid.empty());
  const double primary_at = since();
  // As when its machine dies: the server and all its backends at once, frozen first so that
  // none is forked meanwhile.
  const pid_t pm = std::stoi(pm_pid);
  ASSERT_EQ(::kill(pm, SIGSTOP), 0);
  std::vector<pid_t> backends{pm};
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream st(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == pm) backends.push_back(std::stoi(name));
  }
  for (pid_t b : backends) ::kill(b, SIGKILL);
  std::string said;
  const double unhealthy = SecondsUntil(
      [&] {
        said.clear();
        bool all = true;
        for (auto& pr : procs) {
          const std::string s = Get(pr->http(), "/healthz");
          said += "[" + s + "] ";
          all = all && s == "HTTP/1.1 503 Service Unavailable";
        }
        return all;
      },
      8);
  EXPECT_GE(unhealthy, 0) << "/healthz kept saying ok without a primary: " << said;
  // The HTTP side is taken out; the line side stays with its processes, which answer "try again".
  EXPECT_GE(SecondsUntil([&] { return lb.Shows("DOWN", "", "accountd_http"); }, 5), 0)
      << "HAProxy kept sending HTTP requests without a primary";
  const double promote_at = since();
  auto [promoted, prc] = it_common::Shell("env PGHOST=127.0.0.1 PGPORT=" + standby_port_ + " PGUSER=sandrift SANDRIFT_PG_BIN=" + bin_ +
                                          " " + SANDRIFT_SOURCE_DIR + "/deploy/postgres/failover.sh " + cluster_ + "/standby");
  ASSERT_EQ(prc, 0) << promoted;
  const double healthy = SecondsUntil([&] { return lb.Shows("UP"); }, 10);
  EXPECT_GE(healthy, 0) << "HAProxy did not take the processes back after the promotion";
  EXPECT_TRUE(wait_answers(500)) << "no answers after the promotion";
  const double db_recovery = recovery(promote_at);
  int writing_after = 0;
  for (auto& p : players) {
    std::lock_guard lk(p.mu);
    writing_after += p.last_write > promote_at ? 1 : 0;
  }
  EXPECT_GT(writing_after, kClients / 2) << "the players had stopped writing before the failover";
  stop = true;
  for (auto& t : threads) t.join();
  std::fflush(stdout);

  std::printf("process killed: HAProxy marked it down in %.2f s, up %.2f s after its restart; every client "
              "answered again within %.2f s of the kill\n",
              marked_down, marked_up, process_recovery);
  std::printf("primary killed: /healthz said 503 everywhere after %.2f s; promoted %.2f s after the kill; every "
              "client answered again within %.2f s of the promotion (%.2f s of the kill)\n",
              unhealthy, promote_at - primary_at, db_recovery, db_recovery + promote_at - primary_at);
  EXPECT_LT(process_recovery, 5.0);
  EXPECT_LT(db_recovery, 5.0);

  // The ledgers, read from the promoted standby: every acknowledged change is there, none twice.
  server::SqlPool pool(url_, 1);
  auto l = pool.acquire();
  int playing = 0, twice_after_process_kill = 0;
  for (const auto& a : players) {
    if (a.pid.empty()) continue;
    ++playing;
    SCOPED_TRACE(a.pid);
    const std::int64_t pid = std::stoll(a.pid);
    const auto stored = sandrift::it_common::ReadStoredChanges(*l, pid);
    ASSERT_TRUE(stored.found);
    const std::int64_t coin = stored.coin;
    const int credits = stored.credits;
    const std::int64_t draws = stored.draws;
    EXPECT_GE(credits, a.credits) << "an acknowledged coin grant is lost";
    EXPECT_GE(draws, a.draws) << "an acknowledged draw is lost";
    // KNOWN FAULT, left visible: a process keeps the order of a key's request numbers in its
    // memory only, and a line resent while its process dies may be taken by another process as
    // the key's next request and run again. Counted and printed; a failover of the store must not.
    const int extra = std::max(0, credits - a.credits - a.open_credits) + static_cast<int>(std::max<std::int64_t>(0, draws - a.draws - a.open_draws));
    twice_after_process_kill += extra;
    EXPECT_LE(credits, a.credits + a.open_credits + a.crossed_credits) << "a coin grant counted twice";
    EXPECT_LE(draws, a.draws + a.open_draws + a.crossed_draws) << "a draw counted twice";
    if (a.open_credits + a.open_draws == 0 && extra == 0) {
      EXPECT_EQ(coin, a.last_coin);
    }
  }
  EXPECT_EQ(playing, kClients);
  std::printf("requests run twice after a resend across the process kill: %d\n", twice_after_process_kill);
  procs.clear();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::wiretest
