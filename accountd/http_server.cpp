/*
 * Serves HTTP requests with one loop thread for the socket work and thread pools for the handlers
 * that are not inline. Each accepted connection is counted by address and becomes a Session, which
 * goes from head to body, handler and reply, and back to the head while the connection is kept
 * alive. One timer per session is set anew for each phase. Sessions draw on shared connection
 * counts and a shared body budget, and give their part back when destroyed. Routes are read
 * without a lock, so register them before run().
 */
#include "accountd/http_server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <future>

namespace sandrift::server {

namespace detail_http {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hex digits after it is kept as it stands, so malformed text is not an
// error: "%2B" gives 2 * 16 + 11 = 43, a plus sign, while "100%" stays "100%".
std::string Decode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace detail_http

// Splits before it decodes, so an escaped "%26" or "%3D" stays part of its name or value.
void ParseUrlEncoded(const std::string& text, std::map<std::string, std::string>& out) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      // Only the first "=" separates: "k=a=b" gives k the value "a=b", and a bare "k" gets an
      // empty one.
      std::size_t eq = pair.find('=');
      std::string k = detail_http::Decode(pair.substr(0, eq));
      std::string v = eq == std::string::npos ? std::string() : detail_http::Decode(pair.substr(eq + 1));
      out.emplace(std::move(k), std::move(v));
    }
    pos = amp + 1;
  }
}

// One connection, kept alive by the shared_ptr that its pending callbacks capture. Once none holds
// it, the destructor frees the slot, so a new asynchronous step must capture `self` too.
class HttpServer::Session : public std::enable_shared_from_this<HttpServer::Session> {
 public:
  Session(HttpServer& owner, asio::ip::tcp::socket sock, std::string addr)
      : owner_(owner), sock_(std::move(sock)), timer_(sock_.get_executor()), addr_(std::move(addr)),
        buf_(owner.limits_.max_header) {}
  // Returns what a body cut off midway still held, and the slot taken by admit(). The last
  // reference may be dropped on a pool thread, which is why release() locks.
  ~Session() {
    owner_.body_bytes_.fetch_sub(held_);
    owner_.release(addr_);
  }

  void start() { read_head(); }

 private:
  // A new expiry cancels the earlier wait, whose callback then gets an error and does nothing.
  // When the time does run out, closing the socket makes the pending read or write fail, and that
  // callback ends the session.
  void deadline(int ms) {
    timer_.expires_after(std::chrono::milliseconds(ms));
    auto self = shared_from_this();
    timer_.async_wait([self](const asio::error_code& ec) {
      if (!ec) {
        asio::error_code ignored;
        self->sock_.close(ignored);
      }
    });
  }

  void read_head() {
    deadline(owner_.limits_.header_ms);
    auto self = shared_from_this();
    asio::async_read_until(sock_, buf_, "\r\n\r\n", [self](const asio::error_code& ec, std::size_t n) {
      if (ec) {
        self->timer_.cancel();
        // buf_ is capped at max_header, so a head that fills it without a blank line ends in
        // not_found and is answered. On other errors, such as a closed peer or a passed deadline,
        // the session just ends.
        if (ec == asio::error::not_found) self->fail(431);
        return;
      }
      if (n > self->owner_.limits_.max_header) {
        self->timer_.cancel();
        self->fail(431);
        return;
      }
      // `n` counts up to and including the blank line; buf_ may hold more, which is the body or
      // the next request.
      std::string head(asio::buffers_begin(self->buf_.data()), asio::buffers_begin(self->buf_.data()) + n);
      self->buf_.consume(n);
      self->parse_head(head);
    });
  }

  void parse_head(const std::string& head) {
    using namespace detail_http;
    req_ = HttpRequest{};
    req_.peer = addr_;
    std::size_t eol = head.find("\r\n");
    std::string first = head.substr(0, eol);
    std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    // A line with a single space has the same first and last one: "GET / HTTP/1.1" has them at 3
    // and 5, "GET /" only at 3, so it is refused.
    if (sp1 == std::string::npos || sp2 == sp1) return fail(400);
    req_.method = first.substr(0, sp1);
    std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = first.substr(sp2 + 1);
    // HTTP/1.1 connections persist by default and others do not; a Connection header below can
    // change either.
    keep_alive_ = version == "HTTP/1.1";
    std::size_t q = target.find('?');
    req_.path = target.substr(0, q);
    if (q != std::string::npos) ParseUrlEncoded(target.substr(q + 1), req_.params);
    std::size_t length = 0;
    bool form = false;
    const bool trusted = owner_.limits_.trusted_proxies.Contains(addr_);
    std::string forwarded;
    for (std::size_t pos = eol + 2; pos < head.size();) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      std::string line = head.substr(pos, end - pos);
      pos = end + 2;
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = Lower(Trim(line.substr(0, colon))), value = Trim(line.substr(colon + 1));
      if (name == "content-length") {
        // At most 12 digits, so stoull cannot overflow; the size itself is judged against max_body
        // after the loop.
        if (value.empty() || value.size() > 12 || !std::all_of(value.begin(), value.end(), ::isdigit)) return fail(400);
        length = std::stoull(value);
      } else if (name == "transfer-encoding") {
        return fail(411);  // the game's client always sends a length
      } else if (name == "connection") {
        std::string v = Lower(value);
        if (v.find("close") != std::string::npos) keep_alive_ = false;
        if (v.find("keep-alive") != std::string::npos) keep_alive_ = true;
      } else if (name == "content-type") {
        form = Lower(value).rfind("application/x-www-form-urlencoded", 0) == 0;
      } else if (name == "x-forwarded-for" && trusted) {
        // Repeated headers read as one list, in order.
        forwarded += (forwarded.empty() ? "" : ",") + value;
      }
    }
    // Only the peer shown to handlers changes. addr_ stays the connection's own address, since
    // admit() counted it under that name and release() must find it again.
    if (trusted) req_.peer = ForwardedClient(forwarded, addr_, owner_.limits_.trusted_proxies);
    if (length > owner_.limits_.max_body) return fail(413);
    form_ = form;
    timer_.cancel();
    deadline(owner_.limits_.body_ms);
    length_ = length;
    // What came with the headers, then the rest as it arrives.
    const std::size_t have = std::min(buf_.size(), length);
    if (!hold(have)) return fail(503);
    req_.body.assign(asio::buffers_begin(buf_.data()), asio::buffers_begin(buf_.data()) + have);
    buf_.consume(have);
    read_body();
  }

  // Counts `n` more body bytes against the shared budget; false when it is spent.
  bool hold(std::size_t n) {
    // The bytes are counted even when the answer is false, and held_ keeps step, so drop_body() or
    // the destructor subtracts exactly what was added. With a budget of 67108864 and 67100000 in
    // use, a chunk of 16384 makes 67116384 and is refused.
    const std::size_t before = owner_.body_bytes_.fetch_add(n);
    held_ += n;
    return before + n <= owner_.limits_.body_budget;
  }
  void drop_body() {
    owner_.body_bytes_.fetch_sub(held_);
    held_ = 0;
    // The swap gives the memory back, where clear() would usually keep the capacity for as long as
    // the connection lives.
    std::string().swap(req_.body);
  }

  void read_body() {
    if (req_.body.size() >= length_) return body_done();
    if (chunk_.empty()) chunk_.resize(16 * 1024);
    // Never reads past this body, so the next request's bytes are left alone. With a length of
    // 20000 and 5000 bytes already here, it asks for 15000, not 16384.
    const std::size_t want = std::min(chunk_.size(), length_ - req_.body.size());
    auto self = shared_from_this();
    sock_.async_read_some(asio::buffer(chunk_.data(), want), [self](const asio::error_code& ec, std::size_t n) {
      if (ec) {
        self->timer_.cancel();
        return;
      }
      if (!self->hold(n)) {
        self->timer_.cancel();
        spdlog::warn("http body from {} refused: bodies in progress hold the budget of {} bytes", self->addr_,
                     self->owner_.limits_.body_budget);
        return self->fail(503);
      }
      self->req_.body.append(self->chunk_.data(), n);
      self->read_body();
    });
  }

  void body_done() {
    timer_.cancel();
    std::vector<char>().swap(chunk_);
    // The query string was parsed with the head, so its value wins over a form field of the same
    // name.
    if (form_) ParseUrlEncoded(req_.body, req_.params);
    auto pit = owner_.routes_.find(req_.path);
    if (pit == owner_.routes_.end()) return respond(HttpResponse{404, "Not Found\n"});
    auto mit = pit->second.find(req_.method);
    if (mit == pit->second.end()) return respond(HttpResponse{405, "Method Not Allowed\n"});
    // Map nodes do not move, so the pointer holds while the handler runs on another thread.
    HttpHandler* h = &mit->second;
    // An inline handler holds up every connection while it runs, as the loop waits for it.
    if (owner_.inline_.count({req_.path, req_.method})) {
      HttpResponse res;
      try {
        res = (*h)(req_);
      } catch (const std::exception& e) {
        spdlog::error("http {} from {}: {}", req_.path, addr_, e.what());
        res = HttpResponse{500, "Internal Server Error\n"};
      }
      return respond(res);
    }
    ++owner_.busy_;
    auto self = shared_from_this();
    // No read is pending while the handler uses req_ on the pool thread. The result is posted back
    // because the socket, timer and buffers belong to the loop.
    auto run = [self, h] {
      HttpResponse res;
      try {
        res = (*h)(self->req_);
      } catch (const std::exception& e) {
        spdlog::error("http {} from {}: {}", self->req_.path, self->addr_, e.what());
        res = HttpResponse{500, "Internal Server Error\n"};
      }
      asio::post(self->sock_.get_executor(), [self, res = std::move(res)] {
        --self->owner_.busy_;
        self->respond(res);
      });
    };
    if (owner_.apart_.count({req_.path, req_.method})) asio::post(owner_.apart_pool_, std::move(run));
    else asio::post(owner_.workers_, std::move(run));
  }

  // Closes after the reply: unread body bytes of the refused request could otherwise be taken for
  // the next one.
  void fail(int status) {
    keep_alive_ = false;
    respond(HttpResponse{status, std::string(detail_http::Reason(status)) + "\n"});
  }

  void respond(const HttpResponse& res) {
    // Given back before the write, so a client slow to read its reply does not keep part of the
    // body budget. req_.body is gone from here on.
    drop_body();
    out_ = "HTTP/1.1 " + std::to_string(res.status) + " " + detail_http::Reason(res.status) +
           "\r\nContent-Type: " + res.content_type + "\r\nContent-Length: " + std::to_string(res.body.size()) +
           (keep_alive_ ? "\r\nConnection: keep-alive" : "\r\nConnection: close") + "\r\n\r\n" + res.body;
    deadline(owner_.limits_.write_ms);
    auto self = shared_from_this();
    // asio::buffer only refers to the text, so out_ is a member that lives until the write
    // completes.
    asio::async_write(sock_, asio::buffer(out_), [self](const asio::error_code& ec, std::size_t) {
      self->timer_.cancel();
      asio::error_code ignored;
      if (ec || !self->keep_alive_) {
        self->sock_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        self->sock_.close(ignored);
        return;
      }
      self->read_head();
    });
  }

  HttpServer& owner_;
  asio::ip::tcp::socket sock_;
  asio::steady_timer timer_;
  std::string addr_;
  asio::streambuf buf_;
  HttpRequest req_;
  bool keep_alive_ = false, form_ = false;
  std::size_t length_ = 0, held_ = 0;
  std::vector<char> chunk_;
  std::string out_;
};

// Binds and listens at once but accepts nothing before run(); a failure throws. For port 0 the
// system picks one, so port_ is read back from the socket.
HttpServer::HttpServer(const std::string& bind, int port, HttpLimits limits, asio::thread_pool& workers)
    : limits_(limits), workers_(workers) {
  asio::ip::tcp::endpoint ep(asio::ip::make_address(bind), static_cast<unsigned short>(port));
  acceptor_.open(ep.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::route(const std::string& method, const std::string& path, HttpHandler h) {
  routes_[path][method] = std::move(h);
}

void HttpServer::route_apart(const std::string& method, const std::string& path, HttpHandler h) {
  route(method, path, std::move(h));
  apart_.insert({path, method});
}

void HttpServer::route_inline(const std::string& method, const std::string& path, HttpHandler h) {
  route(method, path, std::move(h));
  inline_.insert({path, method});
}

void HttpServer::run() {
  accept();
  thread_ = std::thread([this] {
    // Without the guard the loop would end once it had nothing pending, for instance after
    // stop_accepting() while a handler still has its answer to post.
    auto guard = asio::make_work_guard(io_);
    io_.run();
  });
}

// Closes the acceptor on the loop, where it is used, and leaves open connections running. The task
// shares the promise, so it stays valid even if the wait gives up after 2 seconds.
void HttpServer::stop_accepting() {
  auto pr = std::make_shared<std::promise<void>>();
  auto done = pr->get_future();
  asio::post(io_, [this, pr] {
    asio::error_code ec;
    acceptor_.close(ec);
    pr->set_value();
  });
  if (thread_.joinable()) done.wait_for(std::chrono::seconds(2));
}

// Drops connections in progress without a reply. The thread is joined first, so nothing else uses
// the acceptor when it is closed; a second call finds no thread to join.
void HttpServer::stop() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
  asio::error_code ec;
  acceptor_.close(ec);
}

bool HttpServer::admit(const std::string& addr) {
  std::lock_guard lk(mu_);
  int& n = per_addr_[addr];
  if (n >= limits_.max_conn_per_addr || total_ >= limits_.max_conn) {
    // The lookup above created an entry with count 0; removing it keeps refused addresses from
    // piling up in the map.
    if (n == 0) per_addr_.erase(addr);
    return false;
  }
  ++n;
  ++total_;
  return true;
}

void HttpServer::release(const std::string& addr) {
  std::lock_guard lk(mu_);
  --total_;
  auto it = per_addr_.find(addr);
  // Erased at zero, so the map holds only addresses with an open connection.
  if (it != per_addr_.end() && --it->second <= 0) per_addr_.erase(it);
}

void HttpServer::accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket sock) {
    if (ec) {
      // A closed acceptor ends the chain here; otherwise each accept starts the next, at once or
      // after the pause.
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      // Out of descriptors the next accept fails alike: pause instead of spinning.
      spdlog::warn("http accept failed: {}; pausing new connections", ec.message());
      pause_.expires_after(std::chrono::milliseconds(100));
      pause_.async_wait([this](const asio::error_code& wec) {
        if (!wec && acceptor_.is_open()) accept();
      });
      return;
    }
    asio::error_code rec;
    auto remote = sock.remote_endpoint(rec);
    // A peer that has already gone has no address; all such connections share the count of "?".
    std::string addr = rec ? std::string("?") : remote.address().to_string();
    if (!admit(addr)) {
      asio::error_code ignored;
      sock.close(ignored);
    } else {
      asio::error_code ignored;
      sock.set_option(asio::ip::tcp::no_delay(true), ignored);
      std::make_shared<Session>(*this, std::move(sock), addr)->start();
    }
    accept();
  });
}

}  // namespace sandrift::server
