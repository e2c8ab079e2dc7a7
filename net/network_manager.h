#pragma once
// The query channel: each request goes out as one enciphered line on a fresh connection and its
// reply comes back to a callback on the main thread, with up to three attempts.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/singleton.h"
#include "net/net_client.h"
#include "net/net_types.h"
#include "net/tcp_form.h"

namespace QuorvelConnection {

class NetworkManager : public engine::Singleton<NetworkManager> {
 public:
  static constexpr int ListenerSlots = 100;
  static constexpr int Attempts = 3;

  NetworkManager();
  NetworkManager(const NetworkManager& o);

  // The one manager; created on first use as "NetworkManager", kept across scene changes.
  static NetworkManager* instance();
  // Address from the settings file (service_host, service_tcp_port); tests may overwrite the fields afterwards.
  void Awake() override;

  // Runs the query routine for action `url`; the callback gets the reply object, or TIMEOUT
  // (the empty object) when no usable reply came. Nothing is sent without a host.
  virtual void Query(std::string url, TcpForm form, GenericCallback<JsonObject> callback);
  // Sends the form once and does not wait for a reply.
  void TcpClear(TcpForm form);

  int addListener(OnSNotificationDelegate handler);
  void removeListener(int slot);
  void removeAllListener();
  void postWithoutDeleteNotification(int slot, std::any data);
  void postDeleteNotification(int slot, std::any data);

  // Deciphers and parses one reply line; nullopt (with a log line) when it is unusable.
  static std::optional<JsonObject> ReadReply(const std::string& url, const std::string& message);

  std::array<std::optional<std::vector<OnSNotificationDelegate>>, ListenerSlots> listeners;
  JsonObject TIMEOUT = JsonObject::object();
  int port = 1111;
  std::string ip_addr;  // setting service_host
  int timeout = 5000;
  int idx = 1;

 protected:
  engine::Routine _Query(std::string url, TcpForm form, GenericCallback<JsonObject> callback);
  engine::Routine processRetrySend(std::string url, std::string line, GenericCallback<JsonObject> callback);
  engine::Routine _TcpClear(TcpForm form);
  engine::Routine processRetrySendX2(std::string line);
};

}  // namespace QuorvelConnection
