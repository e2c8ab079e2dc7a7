#pragma once
// A blocking TCP client socket with time-outs, shared by the three channels. Reads and writes
// may run on different threads; Shutdown wakes a blocked reader so that its thread can be joined.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace QuorvelConnection {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket() { Close(); }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Bounded by timeout_ms and abandoned soon after *cancel turns true; on failure false and
  // `error` says why.
  bool Connect(const std::string& host, int port, int timeout_ms, std::string& error,
               const std::atomic<bool>* cancel = nullptr);
  void SetTimeouts(int ms);
  // Only writes: a reader may wait on a quiet connection as long as it likes.
  void SetSendTimeout(int ms);
  void SetNoDelay(bool on);
  // Writes all of `data` in pieces of at most `piece` bytes.
  bool Write(std::string_view data, std::size_t piece, std::string& error);
  // > 0: bytes read; 0: the peer closed; -1: error or time-out (`error` says which).
  long Read(char* buf, std::size_t len, std::string& error);
  // Waits up to timeout_ms for data: 1 readable (or closed), 0 nothing yet, -1 error.
  int WaitReadable(int timeout_ms);
  void Shutdown();
  // Only once no other thread uses the socket.
  void Close();
  bool IsOpen() const { return fd_.load() >= 0; }
  // False once a read or write failed or the peer closed.
  bool Connected() const { return IsOpen() && healthy_.load(); }
  void MarkBroken() { healthy_ = false; }

 private:
  std::atomic<int> fd_{-1};
  std::atomic<bool> healthy_{false};
};

}  // namespace QuorvelConnection
