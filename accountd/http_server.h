#pragma once
// The service's small HTTP side (public key, cloud save, health, metrics). Connections are
// bounded in number, in total and per address, and each request must arrive within its time:
// a slow or stalled client holds a little memory until its deadline, never a thread.
#include <asio.hpp>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accountd/proxy_header.h"

namespace sandrift::server {

struct HttpLimits {
  int max_conn = 1024;
  int max_conn_per_addr = 64;
  int header_ms = 10000;  // from connect (or the previous reply) to the end of the headers
  int body_ms = 30000;    // for the whole body after the headers
  int write_ms = 10000;
  std::size_t max_header = 16 * 1024;
  std::size_t max_body = 4u << 20;
  // Bodies are held as their bytes arrive, never reserved from a declared length; all bodies
  // being received together stay under this, and a body past it is answered 503.
  std::size_t body_budget = 64u << 20;
  // Peers whose X-Forwarded-For names the client (HttpRequest::peer); others' is ignored.
  TrustedProxies trusted_proxies;
};

struct HttpRequest {
  std::string method, path;
  std::string peer;  // the client: the connection's peer, or whom a trusted proxy names
  std::map<std::string, std::string> params;  // query string and url-encoded form, decoded
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string body, content_type = "text/plain";
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// "a=1&b=%20x+y" → {a: "1", b: " x y"}; later repeats of a name are ignored.
void ParseUrlEncoded(const std::string& text, std::map<std::string, std::string>& out);

class HttpServer {
 public:
  // Handlers run on `workers`; the loop thread only moves bytes.
  HttpServer(const std::string& bind, int port, HttpLimits limits, asio::thread_pool& workers);
  ~HttpServer();
  void route(const std::string& method, const std::string& path, HttpHandler h);
  // A handler that runs on a thread of its own, not behind the workers' queue: a health check
  // must answer while every worker waits on the store.
  void route_apart(const std::string& method, const std::string& path, HttpHandler h);
  // A handler that touches no store and answers at once: it runs on the loop itself.
  void route_inline(const std::string& method, const std::string& path, HttpHandler h);
  int port() const { return port_; }
  void run();
  void stop_accepting();
  void stop();
  int busy() const { return busy_.load(); }

 private:
  class Session;
  void accept();
  bool admit(const std::string& addr);
  void release(const std::string& addr);

  // Declared before the loop: sessions still queued in it use these as the loop goes.
  std::mutex mu_;
  std::map<std::string, int> per_addr_;
  int total_ = 0;
  std::atomic<int> busy_{0};
  std::atomic<std::size_t> body_bytes_{0};
  HttpLimits limits_;
  std::map<std::string, std::map<std::string, HttpHandler>> routes_;  // path → method → handler
  asio::io_context io_{1};
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::steady_timer pause_{io_};
  asio::thread_pool& workers_;
  std::set<std::pair<std::string, std::string>> apart_, inline_;  // (path, method)
  // After the loop: destroyed first, its last handler still posts its answer to the loop.
  asio::thread_pool apart_pool_{1};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace sandrift::server
