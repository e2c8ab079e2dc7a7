#pragma once
// Shared by the integration tests: the real sandrift-accountd as a child process on loopback,
// bounded reads of its output, fresh databases on the test cluster, fresh directories and
// bounded shell commands.
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sandrift::it_common {

inline std::string PgBaseUrl() {
  const char* u = std::getenv("SANDRIFT_TEST_PG_URL");
  return u ? u : "";
}

// SANDRIFT_ACCOUNTD names another build of the service (a benchmark held against an older one).
inline std::string AccountdBinary() {
  if (const char* other = std::getenv("SANDRIFT_ACCOUNTD"); other && *other) return other;
  return std::string(SANDRIFT_BINARY_DIR) + "/accountd/sandrift-accountd";
}

// A fresh database on the test cluster, named `prefix` and a random number; its URL.
inline std::string FreshPgDatabase(const std::string& prefix) {
  std::string base = PgBaseUrl();
  PGconn* c = PQconnectdb(base.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string m = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot reach the test cluster: " + m);
  }
  std::random_device rd;
  std::string name = prefix + std::to_string(rd()) + std::to_string(rd() % 1000);
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("cannot create database " + name);
  return base.substr(0, base.rfind('/') + 1) + name;
}

// Reads one line from fd within `ms` milliseconds; false on timeout, EOF or error.
inline bool ReadLine(int fd, std::string& buf, std::string& line, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto nl = buf.find('\n');
    if (nl != std::string::npos) {
      line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      return true;
    }
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::read(fd, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's standard output
};

// Starts args[0] with `args`, its standard output on a pipe.
inline Child Spawn(std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  return Child{pid, out[0]};
}

inline void KillProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
}

// SIGTERM and up to `ms` for the exit; its status, or -1 when it had to be killed.
inline int TermProcess(pid_t pid, int ms) {
  if (pid <= 0) return -1;
  ::kill(pid, SIGTERM);
  for (int waited = 0; waited < ms; waited += 20) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  KillProcess(pid);
  return -1;
}

// Waits for the service's "listening tcp=… http=…" line; false when it did not come within `ms`.
inline bool WaitForPorts(int fd, int& tcp, int& http, int ms) {
  std::string buf, line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || !ReadLine(fd, buf, line, left)) return false;
    if (std::sscanf(line.c_str(), "listening tcp=%d http=%d", &tcp, &http) == 2) return true;
  }
}

// A new empty directory in the temporary folder, named `prefix` and a unique suffix.
inline std::filesystem::path FreshDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// Output and exit status of a shell command, ended after 30 s.
inline std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(("timeout 30 " + command + " 2>&1").c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int st = ::pclose(p);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

}  // namespace sandrift::it_common
