#pragma once
// The real sandrift-accountd on loopback and a small client of its line format, for the tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "tests/integration/common/accountd_process.h"
#include "tests/integration/common/cluster.h"

namespace sandrift::wiretest {

using Json = nlohmann::ordered_json;
namespace gs = GameSecurity;

inline std::string Binary() { return it_common::AccountdBinary(); }

inline std::string TempDir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("sandrift-it-" + tag + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

using it_common::PgBaseUrl;
using it_common::ReadLine;

// A fresh database on the test cluster; its URL.
inline std::string FreshPgDatabase() { return it_common::FreshPgDatabase("sandrift_it_"); }

class Accountd {
 public:
  // `launcher` runs the program (a resource limit, say): its words come before the binary.
  Accountd(std::string data_dir, std::string db_url = "", std::vector<std::string> extra = {},
           std::vector<std::string> launcher = {})
      : dir_(std::move(data_dir)), db_(std::move(db_url)), extra_(std::move(extra)), launcher_(std::move(launcher)) {
    Start();
  }
  ~Accountd() { Kill(); }

  void Start() {
    std::vector<std::string> args = {Binary(), "--data", dir_, "--tcp-port", "0", "--http-port", "0",
                                     "--content", SANDRIFT_CONTENT_DIR, "--log-level", "error", "--idle-ms", "3000"};
    if (!db_.empty()) {
      args.push_back("--db");
      args.push_back(db_);
    }
    args.insert(args.end(), extra_.begin(), extra_.end());
    args.insert(args.begin(), launcher_.begin(), launcher_.end());
    auto child = it_common::Spawn(std::move(args));
    pid_ = child.pid;
    out_fd_ = child.out;
    if (it_common::WaitForPorts(out_fd_, tcp_, http_, 30000)) return;
    Kill();
    throw std::runtime_error("sandrift-accountd did not report its ports");
  }

  // SIGTERM; the exit status, or -1 when it did not stop within the bound.
  int Term(int ms = 15000) {
    if (pid_ <= 0) return -1;
    int status = it_common::TermProcess(pid_, ms);
    pid_ = -1;
    Close();
    return status;
  }

  void Kill() {
    it_common::KillProcess(pid_);
    pid_ = -1;
    Close();
  }

  int tcp() const { return tcp_; }
  pid_t pid() const { return pid_; }
  int http() const { return http_; }
  const std::string& dir() const { return dir_; }

  Json KeysFile() const {
    std::ifstream in(dir_ + "/keys.json");
    return Json::parse(in);
  }

 private:
  void Close() {
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
  }
  std::string dir_, db_;
  std::vector<std::string> extra_, launcher_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int tcp_ = 0, http_ = 0;
};

// Benchmarks close their connections with a reset: thousands of closes a second from one
// address would otherwise fill the local port range with TIME_WAIT, and every connect would
// then search it, so the figures would be the kernel's and not the service's.
inline bool g_reset_on_close = false;

inline void Close(int fd) {
  if (g_reset_on_close) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(fd);
}

// Opens a loopback connection; -1 on failure.
inline int Connect(int port) {
  const int fd = it_common::ConnectLoopback(port);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A loopback connection from the source address `from` (any of 127.0.0.0/8).
inline int ConnectFrom(const char* from, int port) {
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

inline bool SendAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// True when the peer closed the connection within `ms`.
inline bool ClosedByPeer(int fd, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char tmp[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
      if (n <= 0) return true;
    }
  }
  return false;
}

class WireClient {
 public:
  WireClient(int tcp, int http, Json keys) : tcp_(tcp), http_(http), keys_(std::move(keys)) {}

  // Fetches the public key over HTTP and runs the handshake; returns the key index.
  long Handshake() {
    httplib::Client h("127.0.0.1", http_);
    h.set_connection_timeout(5);
    h.set_read_timeout(5);
    auto res = h.Get("/api/pkey.php");
    if (!res || res->status != 200) throw std::runtime_error("pkey.php failed");
    std::string modulus_b64 = gs::postData::DecryptWith(res->body, gs::Base64Decode(keys_["post_data_key"].get<std::string>()),
                                                        gs::Base64Decode(keys_["post_data_iv"].get<std::string>()));
    key_ = gs::RandomBytes(16);
    iv_ = gs::RandomBytes(16);
    std::string msg = gs::Base64Encode(key_) + "@" + gs::Base64Encode(iv_);
    std::string line = "#" + gs::Base64Encode(gs::RsaEncryptPkcs1(msg, gs::Base64Decode(modulus_b64))) + "\n";
    std::string reply = Exchange(line);
    index_ = std::stol(reply);
    return index_;
  }

  // The line the client's query channel would send.
  std::string Line(const std::string& url, Json fields, bool head = true) {
    Json r;
    if (head) {
      r["game"] = "SandriftTest";
      r["accessToken"] = token_;
    }
    for (auto& [k, v] : fields.items()) r[k] = v;
    r["url"] = url;
    r["idx"] = idx_;
    if (nonce_) r["nonce"] = gs::Base64Encode(gs::RandomBytes(8));
    idx_ = idx_ == 999 ? 1 : idx_ + 1;
    return RawLine(r.dump());
  }
  std::string RawLine(const std::string& json) const {
    return std::to_string(index_) + "@" + gs::NodeEncrypt::EncryptWith(json, key_, iv_) + "\n";
  }

  // One connection, one line, one reply line ("" when the service closed without one).
  std::string Exchange(const std::string& line, int ms = 10000) const {
    int fd = Connect(tcp_);
    if (fd < 0) return "";
    std::string buf, reply;
    if (!SendAll(fd, line) || !ReadLine(fd, buf, reply, ms)) reply.clear();
    Close(fd);
    return reply;
  }

  Json Decode(const std::string& reply) const {
    if (reply.empty()) return Json();
    return Json::parse(gs::NodeEncrypt::DecryptWith(reply, key_, iv_));
  }

  Json Query(const std::string& url, Json fields = Json::object(), bool head = true) {
    return Decode(Exchange(Line(url, std::move(fields), head)));
  }

  // New account from this client's device; keeps the token and the player id.
  Json Login(const std::string& device) {
    Json r = Query("qlogin", {{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "it"},
                              {"nick", "Player"}, {"device", device}, {"gcm", ""}},
                   false);
    if (r.contains("accessToken")) {
      token_ = r["accessToken"];
      pid_ = r["pid"];
    }
    return r;
  }

  std::string Hash() const {
    return gs::EncryptionHash::Md5SumWithKey("SandriftTest" + token_, keys_["hash_key"].get<std::string>());
  }

  const std::string& pid() const { return pid_; }
  const std::string& token() const { return token_; }
  void set_token(std::string t, std::string pid) {
    token_ = std::move(t);
    pid_ = std::move(pid);
  }
  long index() const { return index_; }
  void use_key(const WireClient& other) {
    key_ = other.key_;
    iv_ = other.iv_;
    index_ = other.index_;
  }
  void set_ports(int tcp, int http) {
    tcp_ = tcp;
    http_ = http;
  }
  int http() const { return http_; }
  // Each line carries a fresh nonce, as the game's lines do.
  void set_nonce(bool on) { nonce_ = on; }

 private:
  int tcp_, http_;
  bool nonce_ = false;
  Json keys_;
  std::string key_, iv_, token_, pid_;
  long index_ = 0;
  int idx_ = 1;
};

}  // namespace sandrift::wiretest
