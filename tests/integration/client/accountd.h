/*
 * Runs the account service as a child process and reaches it through its ports, its data folder
 * and its admin commands. Constructing Accountd spawns the process and blocks until WaitForPorts
 * has filled in both port numbers, so a constructed object is ready for clients. Admin starts the
 * same binary again on the same folder and database, beside the running service. Stop ends the
 * process but leaves the folder for the caller to delete.
 */
#pragma once
// Starts the real account service on loopback with a fresh data folder and stops it again.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/common/accountd_process.h"

namespace client_it {

using sandrift::it_common::AccountdBinary;
using sandrift::it_common::PgBaseUrl;

// The process id keeps parallel runs apart and the counter keeps calls apart: tags svc and game
// give names ending in -1 and -2 when called in that order.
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
  auto child = sandrift::it_common::Spawn(std::move(args));
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{child.out, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop recheck the deadline while the child is silent; at
    // end of output read returns 0 and the loop ends.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(child.out);
  int st = 0;
  if (::waitpid(child.pid, &st, WNOHANG) != child.pid) sandrift::it_common::KillProcess(child.pid);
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
    sandrift::it_common::TermProcess(pid_, 10000);
    // Both members go back to -1, so running() turns false and the destructor does not close the
    // descriptor again after an explicit Stop.
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  void Start() {
    // Port 0 lets the system pick free ports, so the real numbers must be read back from the
    // output.
    std::vector<std::string> args = {AccountdBinary(), "--data", dir_.string(), "--tcp-port", "0", "--http-port", "0",
                                     "--bind", "127.0.0.1", "--content", SANDRIFT_CONTENT_DIR, "--log-level", "warn"};
    if (!db_.empty()) args.insert(args.end(), {"--db", db_});
    args.insert(args.end(), extra_.begin(), extra_.end());
    auto child = sandrift::it_common::Spawn(std::move(args));
    pid_ = child.pid;
    out_ = child.out;
    if (sandrift::it_common::WaitForPorts(out_, tcp_, http_, 30000)) return;
    // The destructor does not run when the constructor throws, so the child has to be ended here.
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
