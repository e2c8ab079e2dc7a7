#pragma once
// The persistent socket channel to the account service. Its main job is the session-key
// handshake: a fresh AES key and IV go to the service under RSA, and the key index that comes
// back prefixes every request line of the query channel. It can also carry queries of its own,
// matched to replies by request number, with resends and time-outs.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/singleton.h"
#include "net/line_queue.h"
#include "net/line_splitter.h"
#include "net/net_types.h"
#include "net/stream_connection.h"
#include "net/tcp_form.h"
#include "net/tcp_query.h"

namespace QuorvelConnection {

class TcpNetwork : public engine::Singleton<TcpNetwork> {
 public:
  static inline const std::string TokenErr = "Invalid Token";

  TcpNetwork();
  TcpNetwork(const TcpNetwork& o);
  ~TcpNetwork() override;

  // Created on first use as a scene object kept across scene changes.
  static TcpNetwork* instance();
  // Address from the settings file (service_host, service_tcp_port); tests may overwrite the fields afterwards.
  void Awake() override;
  // The existing channel or nullptr; never creates one.
  static TcpNetwork* existing();

  void setkey();
  std::shared_ptr<TcpQuery> Query(std::string url, TcpForm form, GenericCallback<JsonObject> callback);
  bool isResponeReady(int _idx) const;
  std::optional<JsonObject> fetchResponse(int _idx);
  void RegisterErrorEvent(const std::string& error, GenericTrigger callback);
  void UnregisterErrorEvent(const std::string& error);

  void Update() override;
  void OnDestroy() override;

  bool socketReady = false;
  std::string Host;  // setting service_host
  int Port = 1111;
  double TimeOutLimit = 12.0;
  double RetryInterval = 4.8;
  double KeepAlive = 4.0;
  int ConnectTimeoutMs = 3000;
  int idx = 1;
  double aliveTimer = 0;
  std::map<int, std::shared_ptr<TcpQuery>> queryDict;
  std::map<int, JsonObject> responseDict;
  JsonObject TIMEOUT, DC, NULL_;
  std::map<std::string, GenericTrigger> eventDict;
  JsonObject tempResponse;
  bool keyDone = false;
  bool keyLoading = false;
  // Why the last handshake did not finish ("" while none failed): nobody waits on setkey, so
  // this and keyDone are what callers can look at. A handshake unanswered for TimeOutLimit
  // ends with "Time out".
  std::string keyError;
  double keyStartTime = 0;
  // Shared with the request forms: the number from the handshake followed by "@".
  static inline std::string& keyIndex = SessionKeyIndex();
  static constexpr std::size_t ReadBufferSize = 65536;
  LineQueue<std::string> resBuffer;
  const char seperator = '\n';

 private:
  bool openSocket();
  void closeSocket();
  void writeSocket(const std::string& line);
  void writeDirect(const std::string& line);
  void answer(TcpQuery& q, const JsonObject& reply);
  bool handshakeStep();
  engine::Routine keyRoutine(int queryIdx, TcpForm form);
  int nextIdx();

  std::unique_ptr<StreamConnection> connection_;
  // Only the reader thread touches the splitter while a connection is open.
  std::unique_ptr<LineSplitter> splitter_;
};

}  // namespace QuorvelConnection
