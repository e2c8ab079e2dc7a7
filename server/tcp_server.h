#pragma once
// The TCP line listener: one line in, at most one line out, several lines per connection.
#include <asio.hpp>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/metrics.h"
#include "server/service.h"

namespace sandrift::server {

struct TcpLimits {
  std::size_t max_line = 64 * 1024;
  int idle_ms = 10000;
  int max_conn_per_addr = 256;
};

class TcpServer {
 public:
  TcpServer(asio::io_context& io, Service& svc, Metrics& metrics, const std::string& bind, int port, TcpLimits limits);
  int port() const { return port_; }
  void stop_accepting();
  // Requests being handled right now.
  int busy() const { return busy_.load(); }

 private:
  class Session;
  void accept();
  bool admit(const std::string& addr);
  void release(const std::string& addr);

  asio::io_context& io_;
  Service& svc_;
  Metrics& metrics_;
  asio::ip::tcp::acceptor acceptor_;
  TcpLimits limits_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, int> per_addr_;
  std::atomic<int> busy_{0};
};

}  // namespace sandrift::server
