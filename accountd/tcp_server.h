#pragma once
// The TCP line listener: one line in, at most one line out, several lines per connection.
#include <asio.hpp>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accountd/metrics.h"
#include "accountd/proxy_header.h"
#include "accountd/service.h"

namespace sandrift::server {

struct TcpLimits {
  std::size_t max_line = 64 * 1024;
  int idle_ms = 10000;
  int max_conn_per_addr = 256;
  int max_conn = 4096;  // from all addresses; kept below the descriptor limit by the caller
  int write_ms = 10000;  // a reply not taken by the peer within this closes the connection
  // Peers whose PROXY protocol header names the client; from any other peer a header is refused.
  TrustedProxies trusted_proxies;
};

// A few event loops, each with its own acceptor on the shared port (SO_REUSEPORT), only move
// bytes; requests that need the store run on the worker pool, so a slow one never holds up
// the others, and store-free ones are answered on the loop at once. A worker sends its reply
// itself: the connection has no other operation in flight while its request is in hand.
class TcpServer {
 public:
  TcpServer(Service& svc, Metrics& metrics, const std::string& bind, int port, TcpLimits limits, int io_threads,
            asio::thread_pool& workers);
  ~TcpServer();
  int port() const { return port_; }
  void run();             // starts the threads
  void stop_accepting();  // new connections are refused; open ones go on
  void stop();            // ends the loops and joins the threads
  // Requests being handled right now.
  int busy() const { return busy_.load(); }

 private:
  class Session;
  struct Loop {
    // Before the loop: sessions still queued in it leave this list as the loop is destroyed.
    std::mutex mu;  // sessions may end on a worker thread
    Session* first = nullptr;
    asio::io_context io{1};
    asio::ip::tcp::acceptor acceptor{io};
    asio::steady_timer pause{io};  // after an accept error, instead of trying again at once
    // Deadlines are checked by one sweep per loop, not a timer per connection: arming and
    // cancelling a timer around every line costs a system call each.
    asio::steady_timer sweep{io};
    asio::ip::tcp::endpoint peer;  // of the connection being accepted
    std::atomic<int> open{0};      // connections served by this loop
  };
  void accept(Loop& loop);
  // A loop with at least two connections fewer than `from`, with one counted moved to it from
  // `from`; nullptr: none.
  Loop* lighter(Loop& from);
  void arm_sweep(Loop& loop);
  bool admit(const std::string& addr);
  void release(const std::string& addr);

  Service& svc_;
  Metrics& metrics_;
  asio::thread_pool& workers_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::thread> threads_;
  TcpLimits limits_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, int> per_addr_;
  int total_ = 0;
  std::int64_t cap_logged_ = 0;  // when the full cap was last logged (steady seconds)
  std::atomic<int> busy_{0};
};

}  // namespace sandrift::server
