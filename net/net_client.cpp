/*
 * Runs one request over a fresh connection: a worker thread connects, writes the line and collects
 * the reply while the main thread polls once a frame. The two sides meet in status_, where the
 * first outcome to replace None stays, and in the reply and error text under mutex_. Send comes
 * first, then polling until it ends, then Message and Error; Reset joins the worker and ends the
 * client's use.
 */
#include "net/net_client.h"

#include <chrono>

#include "engine/debug.h"
#include "net/in_flight.h"

std::function<std::int64_t()> NetClient::WallClockMs = [] {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
};

NetClient::NetClient() : _Buffer(Buffer_Length) {}

// Destroying a joinable std::thread terminates the program, so the worker is joined here if the
// owner did not call Reset.
NetClient::~NetClient() { Reset(); }

void NetClient::Send(std::string ip, int port, std::string msg, int timeout) {
  if (sent_ || _Reset) return;
  sent_ = true;
  std::string line = Encrypt(std::move(msg));
  _Timeout = timeout;
  QuorvelConnection::InFlight::Begin();
  _ConnThread = std::thread([this, ip = std::move(ip), port, line = std::move(line)]() mutable {
    Work(std::move(ip), port, std::move(line));
    QuorvelConnection::InFlight::End();
  });
}

// The text is stored before the status, so a poller that sees the status finds its error. After
// the watchdog has set ConnectionError, a late Complete from the worker changes nothing.
void NetClient::Finish(NetClientStatus s, std::string error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error.empty() && error_.empty()) error_ = std::move(error);
  }
  int expected = static_cast<int>(NetClientStatus::None);
  status_.compare_exchange_strong(expected, static_cast<int>(s));
}

void NetClient::Work(std::string ip, int port, std::string line) {
  std::string error;
  if (!_Socket.Connect(ip, port, _Timeout, error, &stop_)) {
    Finish(NetClientStatus::ConnectionError, "Not Connected");
    return;
  }
  _Socket.SetTimeouts(_Timeout);
  if (!_Socket.Write(line, Buffer_Length, error)) {
    Finish(NetClientStatus::SendError, error);
    _Socket.Shutdown();
    return;
  }
  // Wait for data in short slices so that Reset can stop the worker; no data for the whole
  // time-out is a read time-out.
  std::int64_t idle_ms = 0;
  for (;;) {
    if (stop_) return;
    int ready = _Socket.WaitReadable(50);
    if (ready == 0) {
      // With a time-out of 5000 ms, 100 empty slices in a row end the attempt; received data
      // starts the count again.
      idle_ms += 50;
      if (idle_ms >= _Timeout) {
        Finish(NetClientStatus::SendError, "read timed out");
        break;
      }
      continue;
    }
    idle_ms = 0;
    long n = ready < 0 ? -1 : _Socket.Read(_Buffer.data(), _Buffer.size(), error);
    if (n < 0) {
      Finish(NetClientStatus::SendError, error.empty() ? "read failed" : error);
      break;
    }
    if (n == 0) {
      // The service hung up before the line ended: no reply, not a complete one.
      Finish(NetClientStatus::ReceiveError, "connection closed before the reply ended");
      break;
    }
    // n is at least 1 here. A line feed counts only as the last byte of a read.
    bool done = _Buffer[static_cast<std::size_t>(n) - 1] == '\n';
    bool too_long = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      CompleteMessage.append(_Buffer.data(), static_cast<std::size_t>(n));
      too_long = !done && CompleteMessage.size() > MaxMessageBytes;
      if (too_long) CompleteMessage.clear();
    }
    if (too_long) {
      Finish(NetClientStatus::ReceiveError, "reply too long");
      break;
    }
    if (done) {
      Finish(NetClientStatus::Complete, "");
      break;
    }
  }
  _Socket.Shutdown();
}

bool NetClient::PollServer() {
  if (waitStart_ < 0) waitStart_ = WallClockMs();
  auto s = Status();
  if (s != NetClientStatus::None) {
    if (!reported_) {
      reported_ = true;
      if (s == NetClientStatus::ConnectionError && Error() == "Not Connected") engine::Debug::Log("Cannot connect");
      if (s == NetClientStatus::SendError) engine::Debug::Log("error in send: " + Error());
    }
    return true;
  }
  // This limit runs from the first poll and data does not extend it, unlike the read time-out. If
  // the worker finished meanwhile, the exchange fails and its result stands; either way the next
  // poll returns true.
  if (WallClockMs() - waitStart_ > WatchdogMs) {
    int expected = static_cast<int>(NetClientStatus::None);
    if (status_.compare_exchange_strong(expected, static_cast<int>(NetClientStatus::ConnectionError))) {
      reported_ = true;
      engine::Debug::Log("Error ~~~~~ timeout (10000)");
    }
  }
  return false;
}

engine::Routine NetClient::WaitForServer() {
  while (!PollServer()) co_await engine::NextFrame();
}

void NetClient::Reset() {
  if (_Reset) return;
  _Reset = true;
  // stop_ and the shutdown get the worker out of its loop; the join must precede Close and the
  // buffer refill, as the worker uses both.
  stop_ = true;
  _Socket.Shutdown();
  if (_ConnThread.joinable()) _ConnThread.join();
  _Socket.Close();
  _Buffer.assign(Buffer_Length, 0);
}

std::string NetClient::Message() const {
  std::string copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    copy = CompleteMessage;
  }
  return Decrypt(std::move(copy));
}

std::string NetClient::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}
