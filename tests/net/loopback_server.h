/*
 * Lets a test play the remote end of a socket. LoopbackServer wraps each accepted socket in a
 * Conn, which the handler uses to read lines, write and wait. The server's atomic stop flag is
 * polled by the accept loop and by the Conn waits in slices of 20 ms, so Stop can end them early
 * and join the threads. Whatever a handler captures must outlive the server.
 */
#pragma once
// Small TCP servers on 127.0.0.1 for the channel tests. Each accepted connection is served by
// `handler` on its own thread; every wait is bounded so a test can never hang.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

// Borrows the descriptor and the stop flag: the server's worker closes the socket once the handler
// returns. The buffer has no lock, so a Conn belongs to one thread.
class Conn {
 public:
  explicit Conn(int fd, const std::atomic<bool>* stop) : fd_(fd), stop_(stop) {}
  // Reads one line (without the line feed); false on close, stop or `timeout_ms`.
  bool ReadLine(std::string& line, int timeout_ms = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Buffered text comes first: after a read of "a\nb\n" the first call returns "a" and the
      // next returns "b" without touching the socket.
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      if (stop_->load() || std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      // 0 is an orderly close and -1 an error; both end the connection for the reader.
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
  // would end the test process.
  void Write(const std::string& s) { ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Waits until the peer closes, the server stops or `timeout_ms` passes.
  void Idle(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!stop_->load() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char tmp[4096];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return;
        // Kept so that a later ReadLine still finds what arrived during the wait.
        buf_.append(tmp, static_cast<std::size_t>(n));
      }
    }
  }
  bool Stopped() const { return stop_->load(); }
  // The close that follows sends a reset instead of an orderly end.
  void Abort() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

 private:
  int fd_;
  const std::atomic<bool>* stop_;
  std::string buf_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Conn&)>;
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname reads the choice back for port().
    addr.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the members are constructed and the socket is already listening, so
    // clients may connect as soon as the constructor returns.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~LoopbackServer() { Stop(); }

  void Stop() {
    // Makes a second call harmless, as when the destructor follows an explicit Stop.
    if (stop_.exchange(true)) return;
    // The acceptor must end first; after that no new worker can be added behind the swap below.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listen_fd_);
  }

  int port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([this, fd] {
        Conn c(fd, &stop_);
        handler_(c);
        ::close(fd);
      });
    }
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};


}  // namespace nettest
