#pragma once
// Starts the real account service on loopback with a fresh data folder and stops it again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <poll.h>

namespace client_it {

inline std::string PgBaseUrl() {
  const char* u = std::getenv("SANDRIFT_TEST_PG_URL");
  return u ? u : "";
}

inline std::string AccountdBinary() { return std::string(SANDRIFT_BINARY_DIR) + "/server/sandrift-accountd"; }

inline std::filesystem::path FreshDir(const std::string& tag) {
  static int counter = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("sandrift-client-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs `args` and returns its standard output; bounded by `ms`.
inline std::string RunCommand(std::vector<std::string> args, int ms = 20000) {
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
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int st = 0;
  if (::waitpid(pid, &st, WNOHANG) != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  }
  return text;
}

class Accountd {
 public:
  // `db` empty: SQLite in the data folder; else a postgresql:// URL.
  explicit Accountd(std::filesystem::path dir, std::string db = "", std::vector<std::string> extra = {})
      : dir_(std::move(dir)), db_(std::move(db)), extra_(std::move(extra)) {
    Start();
  }
  ~Accountd() { Stop(); }
  Accountd(const Accountd&) = delete;
  Accountd& operator=(const Accountd&) = delete;

  int tcp() const { return tcp_; }
  int http() const { return http_; }
  const std::filesystem::path& dir() const { return dir_; }
  bool running() const { return pid_ > 0; }

  nlohmann::json Keys() const {
    std::ifstream in(dir_ / "keys.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str());
  }

  std::string Admin(std::vector<std::string> words) {
    std::vector<std::string> args = {AccountdBinary(), "admin", "--data", dir_.string()};
    if (!db_.empty()) args.insert(args.end(), {"--db", db_});
    args.insert(args.end(), words.begin(), words.end());
    return RunCommand(args);
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      for (int waited = 0; waited < 10000; waited += 20) {
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
      }
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  void Start() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {AccountdBinary(), "--data", dir_.string(), "--tcp-port", "0", "--http-port", "0",
                                     "--bind", "127.0.0.1", "--content", SANDRIFT_CONTENT_DIR, "--log-level", "warn"};
    if (!db_.empty()) args.insert(args.end(), {"--db", db_});
    args.insert(args.end(), extra_.begin(), extra_.end());
    pid_ = ::fork();
    if (pid_ == 0) {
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
    out_ = out[0];
    std::string buf;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(out_, &c, 1) != 1) break;
      if (c != '\n') {
        buf += c;
        continue;
      }
      if (std::sscanf(buf.c_str(), "listening tcp=%d http=%d", &tcp_, &http_) == 2) return;
      buf.clear();
    }
    Stop();
    throw std::runtime_error("sandrift-accountd did not report its ports");
  }

  std::filesystem::path dir_;
  std::string db_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  int out_ = -1;
  int tcp_ = 0, http_ = 0;
};

}  // namespace client_it
