#pragma once
// The one-shot line client of the query channel: one connection, one line out, one line back.
// Connect, send and receive run on a worker thread; the main thread polls Status once a frame.
// These two classes live outside the channel namespace.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/routine.h"
#include "net/tcp_socket.h"

enum class NetClientStatus : int {
  None = 0,
  ConnectionError = 1,
  SendError = 2,
  ReceiveError = 3,
  Complete = 4,
  UnknownError = 5,
};

class NetClient {
 public:
  static constexpr int Buffer_Length = 2000;
  static constexpr int WatchdogMs = 10000;
  // A reply that grows past this without a line feed is abandoned rather than filling memory.
  static constexpr std::size_t MaxMessageBytes = 8u << 20;

  NetClient();
  virtual ~NetClient();
  NetClient(const NetClient&) = delete;
  NetClient& operator=(const NetClient&) = delete;

  // Starts the attempt; the worker does the rest. A second Send on one client is refused.
  void Send(std::string ip, int port, std::string msg, int timeout);
  // Ends once Status is no longer None, or after the watchdog (one step per frame).
  engine::Routine WaitForServer();
  // One step of WaitForServer; true when it has ended.
  bool PollServer();
  // Tears the client down once; later calls do nothing.
  void Reset();

  std::string Message() const;
  NetClientStatus Status() const { return static_cast<NetClientStatus>(status_.load()); }
  void SetStatus(NetClientStatus s) { status_ = static_cast<int>(s); }
  std::string Error() const;

  // Wall clock of the watchdog in milliseconds; tests may drive it.
  static std::function<std::int64_t()> WallClockMs;

 protected:
  virtual std::string Encrypt(std::string msg) const { return msg; }
  virtual std::string Decrypt(std::string msg) const { return msg; }

 private:
  void Work(std::string ip, int port, std::string line);
  void Finish(NetClientStatus s, std::string error);

  int _Timeout = 30000;
  QuorvelConnection::TcpSocket _Socket;
  std::thread _ConnThread;
  std::vector<char> _Buffer;
  std::atomic<int> status_{0};
  mutable std::mutex mutex_;  // guards CompleteMessage and error_
  std::string CompleteMessage;
  std::string error_;
  std::atomic<bool> stop_{false};
  bool _Reset = false;
  bool sent_ = false;
  bool reported_ = false;
  std::int64_t waitStart_ = -1;
};

// The client the query channel uses; it leaves the lines as they are as well (the form already
// enciphered the request, and the channel deciphers the reply).
class NetClient_S : public NetClient {
 protected:
  std::string Encrypt(std::string msg) const override { return msg; }
  std::string Decrypt(std::string msg) const override { return msg; }
};
