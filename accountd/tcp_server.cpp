#include "accountd/tcp_server.h"

#include <spdlog/spdlog.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>

namespace sandrift::server {

class TcpServer::Session : public std::enable_shared_from_this<TcpServer::Session> {
 public:
  using Clock = std::chrono::steady_clock;
  Session(TcpServer& owner, Loop& loop, asio::ip::tcp::socket sock, std::string addr)
      : owner_(owner), loop_(&loop), sock_(std::move(sock)), addr_(std::move(addr)), buf_(owner.limits_.max_line + 1) {
    loop_->open.fetch_add(1);
    link();
  }
  ~Session() {
    unlink();
    loop_->open.fetch_sub(1);
    owner_.release(addr_);
    owner_.metrics_.connection_closed();
  }

  void start() {
    const bool trusted = owner_.limits_.trusted_proxies.Contains(addr_);
    read_header(trusted);
  }

  // On the loop's thread: ends the connection when its deadline has passed.
  void check(Clock::time_point now) {
    const auto d = deadline_.load(std::memory_order_relaxed);
    if (d != 0 && now.time_since_epoch().count() >= d) {
      deadline_ = 0;
      asio::error_code ignored;
      sock_.close(ignored);
    }
  }

 private:
  void link() {
    std::lock_guard lk(loop_->mu);
    prev_ = nullptr;
    next_ = loop_->first;
    if (next_) next_->prev_ = this;
    loop_->first = this;
  }
  void unlink() {
    std::lock_guard lk(loop_->mu);
    (prev_ ? prev_->next_ : loop_->first) = next_;
    if (next_) next_->prev_ = prev_;
  }

  // Called with no operation in flight. A connection that carries a second line is one that
  // stays open: when its loop serves two connections more than another loop, it moves there
  // once, so that the kernel's hashing of connections to acceptors does not leave loops idle
  // beside busy ones.
  bool moved() {
    if (++lines_ != 2) return false;
    Loop* to = owner_.lighter(*loop_);
    if (!to) return false;
    asio::error_code ec;
    const auto protocol = sock_.local_endpoint(ec).protocol();
    const auto fd = sock_.release(ec);  // out of this loop's reactor
    if (ec) {
      to->open.fetch_sub(1);
      loop_->open.fetch_add(1);
      return false;
    }
    asio::ip::tcp::socket there(to->io);
    there.assign(protocol, fd, ec);
    if (ec) ::close(fd);
    unlink();
    loop_ = to;
    link();
    sock_ = std::move(there);
    if (ec) return true;  // the connection ends here
    asio::post(to->io, [self = shared_from_this()] { self->read(); });
    return true;
  }

  void deadline(int ms) {
    deadline_ = (Clock::now() + std::chrono::milliseconds(ms)).time_since_epoch().count();
  }

  // The first bytes: a PROXY protocol header from a trusted balancer gives the client's
  // address; from anybody else a header is refused, as any other line that cannot be right.
  void read_header(bool trusted) {
    deadline(owner_.limits_.idle_ms);
    auto self = shared_from_this();
    sock_.async_read_some(buf_.prepare(512), [self, trusted](const asio::error_code& ec, std::size_t n) {
      self->deadline_ = 0;
      if (ec) return;
      self->buf_.commit(n);
      const std::string_view have(static_cast<const char*>(self->buf_.data().data()), self->buf_.size());
      const ProxyHeader h = ParseProxyHeader(have);
      switch (h.state) {
        case ProxyHeader::State::NeedMore:
          if (self->buf_.size() < 4096 + 16) return self->read_header(trusted);
          [[fallthrough]];
        case ProxyHeader::State::Bad:
          return self->refuse();
        case ProxyHeader::State::Absent:
          return self->read();
        case ProxyHeader::State::Ok:
          if (!trusted) {
            spdlog::warn("PROXY header from {}, which is not a trusted proxy: connection refused", self->addr_);
            return self->refuse();
          }
          self->buf_.consume(h.length);
          if (!h.client.empty() && h.client != self->addr_) {
            // The per-address limits count the client from here on, not the balancer.
            if (!self->owner_.admit(h.client)) return self->refuse();
            self->owner_.release(self->addr_);
            self->addr_ = h.client;
          }
          return self->read();
      }
    });
  }

  void refuse() {
    owner_.metrics_.line_rejected();
    asio::error_code ignored;
    sock_.close(ignored);
  }

  void read() {
    deadline(owner_.limits_.idle_ms);
    auto self = shared_from_this();
    asio::async_read_until(sock_, buf_, '\n', [self](const asio::error_code& ec, std::size_t n) {
      self->deadline_ = 0;
      if (ec) {
        // EOF, the idle deadline, or a line longer than the limit: the connection ends.
        if (ec == asio::error::not_found) self->owner_.metrics_.line_rejected();
        return;
      }
      std::string line(asio::buffers_begin(self->buf_.data()), asio::buffers_begin(self->buf_.data()) + n - 1);
      self->buf_.consume(n);
      self->handle(line);
    });
  }

  void handle(std::string line) {
    if (!line.empty() && line[0] == '#') return handshake(std::move(line));
    std::optional<LineResult> quick;
    Json req;  // what the loop deciphered already: the worker does not do it again
    try {
      quick = owner_.svc_.QuickLine(line, addr_, &req);
    } catch (const std::exception& e) {
      spdlog::error("line from {}: {}", addr_, e.what());
    }
    if (quick) {
      finish(std::move(*quick));
      return;
    }
    ++owner_.busy_;
    auto self = shared_from_this();
    asio::post(owner_.workers_, [self, line = std::move(line), req = std::move(req)]() mutable {
      LineResult r;
      try {
        r = self->owner_.svc_.HandleLine(line, self->addr_, req.is_object() ? &req : nullptr);
      } catch (const std::exception& e) {
        spdlog::error("line from {}: {}", self->addr_, e.what());
        r.outcome = LineOutcome::Close;
      }
      --self->owner_.busy_;
      // Nothing else touches the connection while its request is in hand: the worker sends
      // the reply itself and the loop is woken only by the next line (or a slow peer).
      self->finish(std::move(r));
    });
  }

  // RSA here on the loop, sparing a worker's hand-off each way; the key's store write calls
  // back on the store writer's side, which sends the short reply itself (as a worker does), so
  // that it does not wait for the loop's turn.
  void handshake(std::string line) {
    ++owner_.busy_;
    auto self = shared_from_this();
    owner_.svc_.Handshake(line, addr_, [self](LineResult r) {
      --self->owner_.busy_;
      self->finish(std::move(r));
    });
  }

  void finish(LineResult r) {
    if (r.outcome == LineOutcome::Close) {
      owner_.metrics_.line_rejected();
      asio::error_code ignored;
      sock_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      sock_.close(ignored);
      return;
    }
    if (r.outcome == LineOutcome::NoReply) {
      read();
      return;
    }
    out_ = std::move(r.line);
    out_ += '\n';
    // A reply line nearly always fits the socket's buffer: sent at once, it costs one call and
    // no completion to queue; only the rest of a partly taken one waits for the peer.
    std::size_t sent = 0;
    for (;;) {
      const ssize_t n = ::send(sock_.native_handle(), out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) sent = static_cast<std::size_t>(n);
      else if (errno == EINTR) continue;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) return;  // the peer is gone: the connection ends
      break;
    }
    if (sent == out_.size()) {
      if (!moved()) read();
      return;
    }
    auto self = shared_from_this();
    // A peer that does not take its reply loses the connection instead of holding it.
    deadline(owner_.limits_.write_ms);
    asio::async_write(sock_, asio::buffer(out_.data() + sent, out_.size() - sent),
                      [self](const asio::error_code& ec, std::size_t) {
                        self->deadline_ = 0;
                        if (!ec) self->read();
                      });
  }

  TcpServer& owner_;
  Loop* loop_;  // changes only while no operation is in flight
  int lines_ = 0;  // replies sent, counted up to the second
  Session *prev_ = nullptr, *next_ = nullptr;  // the loop's sessions, under its mutex
  asio::ip::tcp::socket sock_;
  // Steady clock ticks after which the sweep closes the connection; 0: none (a request in hand).
  std::atomic<Clock::rep> deadline_{0};
  std::string addr_;
  asio::streambuf buf_;
  std::string out_;

  friend class TcpServer;
};

TcpServer::TcpServer(Service& svc, Metrics& metrics, const std::string& bind, int port, TcpLimits limits,
                     int threads, asio::thread_pool& workers)
    : svc_(svc), metrics_(metrics), workers_(workers), limits_(limits) {
  const auto addr = asio::ip::make_address(bind);
  if (port != 0) {
    // The shared-port acceptors below would also share the port with another process of the
    // same user; a plain bind first makes a port that is in use fail as it should.
    asio::io_context probe_io;
    asio::ip::tcp::acceptor probe(probe_io);
    asio::ip::tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    probe.open(ep.protocol());
    probe.set_option(asio::socket_base::reuse_address(true));
    probe.bind(ep);  // throws when the port is taken
    probe.close();
  }
  for (int i = 0; i < std::max(1, threads); ++i) {
    auto loop = std::make_unique<Loop>();
    asio::ip::tcp::endpoint ep(addr, static_cast<unsigned short>(i == 0 ? port : port_));
    loop->acceptor.open(ep.protocol());
    loop->acceptor.set_option(asio::socket_base::reuse_address(true));
    int one = 1;
    ::setsockopt(loop->acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    loop->acceptor.bind(ep);
    // Accepted connections inherit it: no call per connection.
    loop->acceptor.set_option(asio::ip::tcp::no_delay(true));
    loop->acceptor.listen(asio::socket_base::max_listen_connections);
    if (i == 0) port_ = loop->acceptor.local_endpoint().port();
    loops_.push_back(std::move(loop));
  }
  for (auto& l : loops_) {
    accept(*l);
    arm_sweep(*l);
  }
}

void TcpServer::arm_sweep(Loop& loop) {
  // A deadline is met within a quarter of the shortest one, at most 250 ms late.
  const int tick = std::clamp(std::min(limits_.idle_ms, limits_.write_ms) / 4, 5, 250);
  loop.sweep.expires_after(std::chrono::milliseconds(tick));
  loop.sweep.async_wait([this, &loop](const asio::error_code& ec) {
    if (ec) return;
    const auto now = Session::Clock::now();
    std::vector<std::shared_ptr<Session>> due;
    {
      std::lock_guard lk(loop.mu);
      for (Session* s = loop.first; s; s = s->next_) {
        const auto d = s->deadline_.load(std::memory_order_relaxed);
        if (d == 0 || now.time_since_epoch().count() < d) continue;
        // One already ending is left alone: its last owner is letting go of it.
        if (auto sp = s->weak_from_this().lock()) due.push_back(std::move(sp));
      }
    }
    for (auto& s : due) s->check(now);
    arm_sweep(loop);
  });
}

TcpServer::Loop* TcpServer::lighter(Loop& from) {
  std::lock_guard lk(mu_);
  Loop* best = nullptr;
  int least = from.open.load() - 1;
  for (auto& l : loops_) {
    const int n = l->open.load();
    if (n < least) {
      least = n;
      best = l.get();
    }
  }
  // Counted at once, so that connections deciding together do not all pick the same loop.
  if (best) {
    best->open.fetch_add(1);
    from.open.fetch_sub(1);
  }
  return best;
}

TcpServer::~TcpServer() {
  stop();
  loops_.clear();  // pending sessions end here, while the address counts still exist
}

void TcpServer::run() {
  for (auto& l : loops_) {
    Loop* loop = l.get();
    threads_.emplace_back([loop] {
      auto guard = asio::make_work_guard(loop->io);
      loop->io.run();
    });
  }
}

void TcpServer::stop_accepting() {
  // Waits until every loop has closed its acceptor, so that no connection is taken afterwards.
  std::vector<std::future<void>> done;
  for (auto& l : loops_) {
    Loop* loop = l.get();
    auto pr = std::make_shared<std::promise<void>>();
    done.push_back(pr->get_future());
    asio::post(loop->io, [loop, pr] {
      asio::error_code ec;
      loop->acceptor.close(ec);
      pr->set_value();
    });
  }
  for (auto& f : done) f.wait_for(std::chrono::seconds(2));
}

void TcpServer::stop() {
  for (auto& l : loops_) l->io.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  for (auto& l : loops_) {
    asio::error_code ec;
    l->acceptor.close(ec);
  }
}

bool TcpServer::admit(const std::string& addr) {
  std::lock_guard lk(mu_);
  if (total_ >= limits_.max_conn) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (now - cap_logged_ >= 10) {
      cap_logged_ = now;
      spdlog::warn("tcp connections at their cap of {}: new ones are closed", limits_.max_conn);
    }
    return false;
  }
  auto it = per_addr_.find(addr);
  if (it != per_addr_.end() && it->second >= limits_.max_conn_per_addr) return false;
  if (it == per_addr_.end()) it = per_addr_.emplace(addr, 0).first;
  ++it->second;
  ++total_;
  return true;
}

void TcpServer::release(const std::string& addr) {
  std::lock_guard lk(mu_);
  --total_;
  auto it = per_addr_.find(addr);
  if (it != per_addr_.end() && --it->second <= 0) per_addr_.erase(it);
}

void TcpServer::accept(Loop& loop) {
  // The peer's address comes with the accept, with no call to ask for it afterwards.
  loop.acceptor.async_accept(loop.peer, [this, &loop](const asio::error_code& ec, asio::ip::tcp::socket sock) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !loop.acceptor.is_open()) return;
      // Out of descriptors (or memory) the next accept fails the same way: trying again at
      // once only spins. Open connections close meanwhile and give descriptors back.
      spdlog::warn("accept failed: {}; pausing new connections", ec.message());
      loop.pause.expires_after(std::chrono::milliseconds(100));
      loop.pause.async_wait([this, &loop](const asio::error_code& wec) {
        if (!wec && loop.acceptor.is_open()) accept(loop);
      });
      return;
    }
    std::string addr = Unmapped(loop.peer.address()).to_string();
    if (!admit(addr)) {
      asio::error_code ignored;
      sock.close(ignored);
    } else {
      metrics_.connection_opened();
      std::make_shared<Session>(*this, loop, std::move(sock), addr)->start();
    }
    accept(loop);
  });
}

}  // namespace sandrift::server
