#pragma once
// The game's client against a real service on loopback, driven as the login screen drives it:
// frames stepped until something happens, the key handshake, a new player logged in.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "net/tcp_network.h"
#include "persistence/mj_save.h"
#include "account_client/game_server.h"
#include "account_client/service_config.h"

namespace game_client {

// Points the client at a service process of the tests (its ports and the keys it made), with
// this device id.
template <class Service>
void PointAt(Service& service, std::function<std::string()> deviceId) {
  auto keys = service.Keys();
  QuorvelLogin::ServiceConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.tcpPort = service.tcp();
  cfg.httpPort = service.http();
  cfg.security.post_data_key = keys["post_data_key"].template get<std::string>();
  cfg.security.post_data_iv = keys["post_data_iv"].template get<std::string>();
  cfg.security.hash_key = keys["hash_key"].template get<std::string>();
  cfg.security.device_id = std::move(deviceId);
  QuorvelLogin::ApplyServiceConfig(cfg);
}

// Steps frames until `done` or the wall-clock bound; false when the time ran out.
inline bool Pump(const std::function<bool()>& done, double seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine::Engine::Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The service's public key over HTTP, then the session key over the persistent socket.
inline ::testing::AssertionResult Handshake(double seconds = 30) {
  bool keyed = false;
  std::string err;
  QuorvelLogin::GameServer::instance().updatePKey([&](const std::string& e, const std::string&) {
    keyed = true;
    err = e;
  });
  if (!Pump([&] { return keyed; }, seconds)) return ::testing::AssertionFailure() << "no public key";
  if (!err.empty()) return ::testing::AssertionFailure() << "public key: " << err;
  auto* tcp = QuorvelConnection::TcpNetwork::instance();
  tcp->setkey();
  if (!Pump([&] { return tcp->keyDone; }, seconds))
    return ::testing::AssertionFailure() << "the handshake did not finish: " << tcp->keyError;
  return ::testing::AssertionSuccess();
}

// A new player logged in after the handshake; the profile store holds the id, as the login
// screen leaves it.
inline ::testing::AssertionResult NewPlayer(const std::string& nick = "Sandy", double seconds = 30) {
  if (auto h = Handshake(seconds); !h) return h;
  bool in = false;
  std::string err;
  QuorvelLogin::GameServer::instance().qlogin(nick, "en", [&](const std::string& e, const std::string&) {
    in = true;
    err = e;
  });
  if (!Pump([&] { return in; }, seconds)) return ::testing::AssertionFailure() << "no login reply";
  if (!err.empty()) return ::testing::AssertionFailure() << "login: " << err;
  MjSave::instance().playerID = QuorvelLogin::GameServer::instance().playerInfo().pid;
  return ::testing::AssertionSuccess();
}

}  // namespace game_client
