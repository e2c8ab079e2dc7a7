#include "accountd/tcp_server.h"

#include <spdlog/spdlog.h>

#include <future>
#include <optional>

namespace sandrift::server {

class TcpServer::Session : public std::enable_shared_from_this<TcpServer::Session> {
 public:
  Session(TcpServer& owner, asio::ip::tcp::socket sock, std::string addr)
      : owner_(owner), sock_(std::move(sock)), timer_(sock_.get_executor()), addr_(std::move(addr)),
        buf_(owner.limits_.max_line + 1) {}
  ~Session() {
    owner_.release(addr_);
    owner_.metrics_.connection_closed();
  }

  void start() {
    asio::error_code ec;
    sock_.set_option(asio::ip::tcp::no_delay(true), ec);
    read();
  }

 private:
  void arm_timer() {
    timer_.expires_after(std::chrono::milliseconds(owner_.limits_.idle_ms));
    auto self = shared_from_this();
    timer_.async_wait([self](const asio::error_code& ec) {
      if (!ec) {
        asio::error_code ignored;
        self->sock_.close(ignored);
      }
    });
  }

  void read() {
    arm_timer();
    auto self = shared_from_this();
    asio::async_read_until(sock_, buf_, '\n', [self](const asio::error_code& ec, std::size_t n) {
      self->timer_.cancel();
      if (ec) {
        // EOF, the idle timer, or a line longer than the limit: the connection ends.
        if (ec == asio::error::not_found) self->owner_.metrics_.line_rejected();
        return;
      }
      std::string line(asio::buffers_begin(self->buf_.data()), asio::buffers_begin(self->buf_.data()) + n - 1);
      self->buf_.consume(n);
      self->handle(line);
    });
  }

  void handle(std::string line) {
    std::optional<LineResult> quick;
    try {
      quick = owner_.svc_.QuickLine(line, addr_);
    } catch (const std::exception& e) {
      spdlog::error("line from {}: {}", addr_, e.what());
    }
    if (quick) {
      finish(std::move(*quick));
      return;
    }
    ++owner_.busy_;
    auto self = shared_from_this();
    asio::post(owner_.workers_, [self, line = std::move(line)] {
      LineResult r;
      try {
        r = self->owner_.svc_.HandleLine(line, self->addr_);
      } catch (const std::exception& e) {
        spdlog::error("line from {}: {}", self->addr_, e.what());
        r.outcome = LineOutcome::Close;
      }
      asio::post(self->sock_.get_executor(), [self, r = std::move(r)]() mutable {
        --self->owner_.busy_;
        self->finish(std::move(r));
      });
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
    auto self = shared_from_this();
    // A peer that does not take its reply loses the connection instead of holding it.
    timer_.expires_after(std::chrono::milliseconds(owner_.limits_.write_ms));
    timer_.async_wait([self](const asio::error_code& ec) {
      if (!ec) {
        asio::error_code ignored;
        self->sock_.close(ignored);
      }
    });
    asio::async_write(sock_, asio::buffer(out_), [self](const asio::error_code& ec, std::size_t) {
      self->timer_.cancel();
      if (!ec) self->read();
    });
  }

  TcpServer& owner_;
  asio::ip::tcp::socket sock_;
  asio::steady_timer timer_;
  std::string addr_;
  asio::streambuf buf_;
  std::string out_;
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
    loop->acceptor.listen(asio::socket_base::max_listen_connections);
    if (i == 0) port_ = loop->acceptor.local_endpoint().port();
    loops_.push_back(std::move(loop));
  }
  for (auto& l : loops_) accept(*l);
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
  loop.acceptor.async_accept([this, &loop](const asio::error_code& ec, asio::ip::tcp::socket sock) {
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
    asio::error_code rec;
    auto remote = sock.remote_endpoint(rec);
    std::string addr = rec ? std::string("?") : remote.address().to_string();
    if (!admit(addr)) {
      asio::error_code ignored;
      sock.close(ignored);
    } else {
      metrics_.connection_opened();
      std::make_shared<Session>(*this, std::move(sock), addr)->start();
    }
    accept(loop);
  });
}

}  // namespace sandrift::server
