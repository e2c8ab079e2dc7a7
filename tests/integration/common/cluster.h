#pragma once
// The deployment of deploy/ on loopback: sandrift-accountd processes on fixed ports sharing one
// data folder and one database, and HAProxy with the shipped configuration in front of them.
// Shared by the failover test and the service benchmark.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/common/accountd_process.h"

namespace sandrift::it_common {

// The children started here die with their parent, even when it is killed.
inline const char* const kWithParent[] = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};

inline int FreePort() {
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

// A connection to `port` on loopback; -1 when nothing answered.
inline int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The status line of a plain HTTP GET on loopback ("" when nothing answered).
inline std::string Get(int port, const std::string& path, std::string* body = nullptr) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return "";
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return "";
  }
  std::string text;
  char buf[8192];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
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

// /healthz answers with `status` within about three seconds (its answer is kept for a second).
inline bool HealthBecomes(int port, const std::string& status) {
  for (int i = 0; i < 30; ++i) {
    if (Get(port, "/healthz") == status) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// One service process on fixed ports, so that HAProxy finds it again after a restart.
class ServiceProcess {
 public:
  ServiceProcess(std::string dir, std::string db, std::vector<std::string> extra = {})
      : dir_(std::move(dir)), db_(std::move(db)), extra_(std::move(extra)), tcp_(FreePort()), http_(FreePort()) {}
  ~ServiceProcess() { Kill(); }
  void Start() {
    std::vector<std::string> args = {kWithParent[0], kWithParent[1], kWithParent[2], kWithParent[3], AccountdBinary(),
                                     "--data", dir_, "--db", db_, "--bind", "127.0.0.1", "--tcp-port",
                                     std::to_string(tcp_), "--http-port", std::to_string(http_), "--content",
                                     SANDRIFT_CONTENT_DIR, "--log-level", "error", "--idle-ms", "5000",
                                     // HAProxy names each client in a PROXY header; on loopback they all
                                     // share one address, so the per-address limits are off.
                                     "--trusted-proxy", "127.0.0.1", "--max-conn-per-addr", "20000", "--http-max-conn-per-addr", "20000",
                                     "--new-accounts-per-addr", "0", "--handshakes-per-addr-minute", "0"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    auto child = Spawn(std::move(args));
    pid_ = child.pid;
    out_ = child.out;
    int t = 0, h = 0;
    if (!WaitForPorts(out_, t, h, 30000)) {
      Kill();
      throw std::runtime_error("sandrift-accountd did not start");
    }
  }
  void Kill() {
    KillProcess(pid_);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }
  int tcp() const { return tcp_; }
  int http() const { return http_; }

 private:
  std::string dir_, db_;
  std::vector<std::string> extra_;
  int tcp_, http_;
  pid_t pid_ = -1;
  int out_ = -1;
};

// HAProxy with deploy/haproxy.cfg, its addresses from the environment as on a real machine.
// The configuration names three processes; those not given point at a closed port and are
// soon marked down.
class Balancer {
 public:
  explicit Balancer(const std::vector<ServiceProcess*>& procs) : tcp_(FreePort()), http_(FreePort()), stats_(FreePort()) {
    auto set = [](const std::string& k, const std::string& v) { ::setenv(k.c_str(), v.c_str(), 1); };
    set("SANDRIFT_LB_TCP", "127.0.0.1:" + std::to_string(tcp_));
    set("SANDRIFT_LB_HTTP", "127.0.0.1:" + std::to_string(http_));
    set("SANDRIFT_LB_STATS", "127.0.0.1:" + std::to_string(stats_));
    set("SANDRIFT_LB_CONN_PER_ADDR", "1000");
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string n = "SANDRIFT_ACCOUNTD" + std::to_string(i + 1);
      const int tcp = i < procs.size() ? procs[i]->tcp() : FreePort();
      const int http = i < procs.size() ? procs[i]->http() : FreePort();
      set(n + "_TCP", "127.0.0.1:" + std::to_string(tcp));
      set(n + "_HTTP", "127.0.0.1:" + std::to_string(http));
      set(n + "_HTTP_PORT", std::to_string(http));
    }
    auto child = Spawn({kWithParent[0], kWithParent[1], kWithParent[2], kWithParent[3], "/usr/sbin/haproxy", "-db", "-f",
                        std::string(SANDRIFT_SOURCE_DIR) + "/deploy/haproxy.cfg"});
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
    KillProcess(pid_);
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

}  // namespace sandrift::it_common
