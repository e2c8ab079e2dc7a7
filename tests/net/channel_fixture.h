#pragma once
// Shared by the channel tests: a clean engine per test, a captured log, frame stepping bounded
// in frames and wall time, and the service side of the line cipher.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core.h"
#include "engine/debug.h"
#include "net/net_client.h"
#include "net/tcp_form.h"
#include "security/ciphers.h"
#include "tests/net/loopback_server.h"

namespace nettest {

using Json = nlohmann::ordered_json;

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    auto k = GameSecurity::NodeEncrypt::init();
    key = GameSecurity::Base64Decode(k.key);
    iv = GameSecurity::Base64Decode(k.IV);
    QuorvelConnection::SessionKeyIndex() = "5@";
    engine::Debug::SetStderr(false);
    engine::Debug::SetSink([this](engine::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      logs.push_back(line);
    });
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Debug::SetSink({});
    engine::Debug::SetStderr(true);
    QuorvelConnection::SessionKeyIndex().clear();
  }

  // Steps 1/60-s frames (with a short real pause for the I/O threads) until `done` or a bound.
  bool RunUntil(const std::function<bool()>& done, int max_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      engine::Engine::Step();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  // Waits in real time (no frames) for something a server thread does.
  static bool WaitFor(const std::function<bool()>& done, int max_ms = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
  }

  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    for (auto& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // The service's view of a request line: "<index>@<Base64>".
  Json Decode(const std::string& line) const {
    auto at = line.find('@');
    return Json::parse(GameSecurity::NodeEncrypt::DecryptWith(line.substr(at + 1), key, iv));
  }
  std::string Encode(const Json& reply) const {
    return GameSecurity::NodeEncrypt::EncryptWith(reply.dump(), key, iv) + "\n";
  }

  std::string key, iv;
  std::mutex logMutex;
  std::vector<std::string> logs;
};

}  // namespace nettest
