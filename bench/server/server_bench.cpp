// Queries per second of the account service on loopback, beside a bare TCP
// connect-send-receive-close on the same machine in the same run. The service runs with one
// worker thread; "per_core" divides by the CPU seconds the service process used.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "wire.h"

namespace sw = sandrift::wiretest;

namespace {

// CPU seconds (user + system) a process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name in field 2 is wrapped in parentheses and may itself hold spaces or a ")", so
  // fields are counted from after the last one. Skipping that ")" and the space behind it makes
  // the first word read field 3.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string f;
  unsigned long long ut = 0, st = 0;
  for (int i = 3; i <= 15 && rest >> f; ++i) {
    if (i == 14) ut = std::stoull(f);
    if (i == 15) st = std::stoull(f);
  }
  // Fields 14 and 15 count clock ticks: at 100 ticks a second, 150 user and 50 system ticks give
  // 2.0 seconds. An unreadable stat file has already returned 0.
  return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The baseline: accept, read one line, answer it, close.
class BareServer {
 public:
  BareServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back for
    // port().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 128);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Serves one connection at a time and looks at stop_ only between connections, so a thread
    // blocked in accept needs one more connection to notice it.
    thread_ = std::thread([this] {
      while (!stop_) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        std::string buf, line;
        if (sw::ReadLine(c, buf, line, 2000)) sw::SendAll(c, line + "\n");
        ::close(c);
      }
    });
  }
  ~BareServer() {
    // The flag must be set before the connection that wakes accept, and the line sent lets the
    // pending read finish. The listening socket is closed only after the join, when the thread no
    // longer uses it.
    stop_ = true;
    int c = sw::Connect(port_);
    if (c >= 0) { sw::SendAll(c, "x\n"); ::close(c); }
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Service {
  std::string dir = sw::TempDir("bench");
  std::unique_ptr<sw::Accountd> proc;
  Service() { proc = std::make_unique<sw::Accountd>(dir); }
  ~Service() {
    // The service goes first, so its data directory is not deleted while the process still runs.
    proc.reset();
    std::filesystem::remove_all(dir);
  }
};

Service& Svc() {
  // Built on the first call and shared by both query benchmarks, so the process starts once and
  // ends at program exit.
  static Service s;
  return s;
}

void BM_BareLoopbackExchange(benchmark::State& state) {
  static BareServer bare;
  const std::string line(200, 'a');
  for (auto _ : state) {
    int fd = sw::Connect(bare.port());
    std::string buf, reply;
    sw::SendAll(fd, line + "\n");
    sw::ReadLine(fd, buf, reply, 5000);
    ::close(fd);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["qps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The library may call this several times while it settles the iteration count; each call connects
// and logs in anew. That set-up, and the coins mailed for draws, come before the loop and stay out
// of both the timing and the CPU figure.
void RunQueries(benchmark::State& state, bool draw) {
  Service& s = Svc();
  sw::WireClient c(s.proc->tcp(), s.proc->http(), s.proc->KeysFile());
  c.Handshake();
  c.Login("bench-device");
  if (draw) {
    std::string cmd = sw::Binary() + " admin --data " + s.dir + " mail send --to " + c.pid() +
                      " --subject Bench --message Coins --coins 100000000 >/dev/null";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("admin mail failed");
    auto mail = c.Query("getMail");
    c.Query("updateMail", {{"mid", std::to_string(mail["array"][0]["mid"].get<long>())}, {"action", "CollectAttachment"}});
  }
  const pid_t pid = s.proc->pid();
  const double cpu0 = pid ? CpuSeconds(pid) : 0;
  // n is raised before the test, so the extra handshakes fall ahead of query 990, 1980 and so on,
  // inside the timed loop.
  long n = 0, errors = 0;
  for (auto _ : state) {
    // A fresh key index before the request numbers wrap, so no line repeats.
    if (++n % 990 == 0) c.Handshake();
    sw::Json r = draw ? c.Query("Draw", {{"targetID", "100000001"}, {"pid", c.pid()}, {"drawMax", 1},
                                         {"PoolType", "Charater"}, {"upDataCoin", 1}})
                      : c.Query("serverTime", sw::Json::object(), false);
    // A failed query still counts as an iteration, so qps only means something when errors is 0.
    if (!r.is_object() || r.contains("error")) ++errors;
  }
  const double cpu = pid ? CpuSeconds(pid) - cpu0 : 0;
  state.counters["qps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // 10,000 queries on 0.5 CPU seconds give 20,000 per core. With no pid or no measurable CPU time
  // the counter is left out.
  if (cpu > 0) state.counters["qps_per_core"] = static_cast<double>(state.iterations()) / cpu;
  state.counters["errors"] = static_cast<double>(errors);
}

void BM_ServerTime(benchmark::State& state) { RunQueries(state, false); }
void BM_PaidSingleDraw(benchmark::State& state) { RunQueries(state, true); }

}  // namespace

// The baseline is registered twice so that each service benchmark has one run just before it. Wall
// time sets the rates, because the client's own CPU time would miss the work done in the other
// process or thread.
BENCHMARK(BM_BareLoopbackExchange)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ServerTime)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareLoopbackExchange)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PaidSingleDraw)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
