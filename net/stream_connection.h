#pragma once
// A long-lived connection with a reader thread. The reader only moves bytes: it hands each read
// to `on_bytes` (on the reader thread) and stops at a close or an error; the main thread opens,
// writes and closes.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "net/tcp_socket.h"

namespace QuorvelConnection {

class StreamConnection {
 public:
  using OnBytes = std::function<void(std::string_view bytes)>;

  StreamConnection() = default;
  ~StreamConnection() { Close(); }
  StreamConnection(const StreamConnection&) = delete;
  StreamConnection& operator=(const StreamConnection&) = delete;

  bool Open(const std::string& host, int port, int connect_timeout_ms, std::size_t buffer_size,
            OnBytes on_bytes, std::string& error);
  bool Write(std::string_view data, std::string& error);
  void Close();
  bool IsOpen() const { return socket_.IsOpen(); }
  // Open, and neither the peer nor an error ended it.
  bool Connected() const { return socket_.Connected(); }
  // The reader stopped on an error rather than an orderly close.
  bool ReadFailed() const { return read_failed_.load(); }

 private:
  TcpSocket socket_;
  std::thread reader_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> read_failed_{false};
};

}  // namespace QuorvelConnection
