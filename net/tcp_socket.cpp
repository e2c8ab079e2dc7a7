/*
 * Opens a TCP connection within a time limit and then moves bytes over it with blocking calls.
 * Connect resolves the host and tries its addresses in turn through a non-blocking helper, which
 * hands back a descriptor switched to blocking mode again. The calls share two atomics: the
 * descriptor, -1 while closed, and a health flag that a failed read or write clears without
 * closing anything. The time-out setters act on the open descriptor, so they must follow Connect
 * and be repeated after a reconnect.
 */
#include "net/tcp_socket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QuorvelConnection {

namespace detail_tcp_socket {
int ConnectOne(const addrinfo* ai, int timeout_ms, std::string& error, const std::atomic<bool>* cancel) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int left = timeout_ms;
    // Waiting in slices of at most 50 ms lets a cancel be noticed early: a limit of 120 ms is
    // polled as 50, 50 and 20.
    do {
      int slice = left < 50 ? left : 50;
      rc = ::poll(&p, 1, slice);
      left -= slice;
    } while (rc == 0 && left > 0 && !(cancel && cancel->load()));
    if (rc == 0) {
      error = (cancel && cancel->load()) ? "connect cancelled" : "connect timed out";
      ::close(fd);
      return -1;
    }
    // Poll only says that the attempt has ended; SO_ERROR tells whether it ended in a connection
    // or a refusal.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (rc < 0 || err != 0) {
      error = std::strerror(rc < 0 ? errno : err);
      ::close(fd);
      return -1;
    }
  } else if (rc != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}
}  // namespace detail_tcp_socket

bool TcpSocket::Connect(const std::string& host, int port, int timeout_ms, std::string& error,
                        const std::atomic<bool>* cancel) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    error = ::gai_strerror(rc);
    return false;
  }
  int fd = -1;
  // Stops at the first address that connects. An earlier failure may leave text in error even
  // then, so callers must go by the return value.
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = detail_tcp_socket::ConnectOne(ai, timeout_ms, error, cancel);
  ::freeaddrinfo(list);
  if (fd < 0) return false;
  fd_ = fd;
  healthy_ = true;
  return true;
}

void TcpSocket::SetTimeouts(int ms) {
  int fd = fd_.load();
  if (fd < 0) return;
  // Splits into seconds and microseconds: 4800 ms becomes 4 s and 800000 us. Zero means no limit.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TcpSocket::SetSendTimeout(int ms) {
  int fd = fd_.load();
  if (fd < 0) return;
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TcpSocket::SetNoDelay(bool on) {
  int fd = fd_.load();
  if (fd < 0) return;
  int v = on ? 1 : 0;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

bool TcpSocket::Write(std::string_view data, std::size_t piece, std::string& error) {
  int fd = fd_.load();
  if (fd < 0) {
    error = "Not Connected";
    return false;
  }
  while (!data.empty()) {
    // piece must be above 0, since an empty send makes no progress. Ten bytes with a piece of 4 go
    // out as 4, 4 and 2 when each send is taken whole.
    std::size_t n = data.size() < piece ? data.size() : piece;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
    ssize_t w = ::send(fd, data.data(), n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = (errno == EAGAIN || errno == EWOULDBLOCK) ? "write timed out" : std::strerror(errno);
      healthy_ = false;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

long TcpSocket::Read(char* buf, std::size_t len, std::string& error) {
  int fd = fd_.load();
  if (fd < 0) {
    error = "Not Connected";
    return -1;
  }
  for (;;) {
    ssize_t r = ::recv(fd, buf, len, 0);
    if (r >= 0) {
      // len must be above 0, because a zero-length recv also returns 0 and would pass for a close.
      if (r == 0) healthy_ = false;
      return static_cast<long>(r);
    }
    if (errno == EINTR) continue;
    error = (errno == EAGAIN || errno == EWOULDBLOCK) ? "read timed out" : std::strerror(errno);
    healthy_ = false;
    return -1;
  }
}

int TcpSocket::WaitReadable(int timeout_ms) {
  int fd = fd_.load();
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  int rc = ::poll(&p, 1, timeout_ms);
  if (rc < 0) return errno == EINTR ? 0 : -1;
  return rc > 0 ? 1 : 0;
}

void TcpSocket::Shutdown() {
  int fd = fd_.load();
  // The descriptor stays open here, so its number cannot be reused while a reader is still inside
  // recv.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  healthy_ = false;
}

void TcpSocket::Close() {
  // The exchange makes a second Close find -1, so a descriptor is closed once.
  int fd = fd_.exchange(-1);
  healthy_ = false;
  if (fd >= 0) ::close(fd);
}

}  // namespace QuorvelConnection
