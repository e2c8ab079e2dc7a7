#pragma once
// Client of the room service: a lobby that lists, creates and joins rooms and names the room
// server's port, and a room server that relays plain JSON messages between a room's players.
// Not enciphered: commands are short text lines, messages plain JSON lines.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/singleton.h"
#include "net/line_queue.h"
#include "net/line_splitter.h"
#include "net/net_types.h"
#include "net/stream_connection.h"
#include "net/tcp_form.h"
#include "net/tcp_query.h"

namespace QuorvelConnection {

class MultiplayerNetwork : public engine::Singleton<MultiplayerNetwork> {
 public:
  // Numbers of handled messages remembered for de-duplication. Senders count 1–999 and start
  // over, so only recent numbers may be refused.
  static constexpr std::size_t ClearListWindow = 500;

  MultiplayerNetwork();
  MultiplayerNetwork(const MultiplayerNetwork& o);
  ~MultiplayerNetwork() override;

  static MultiplayerNetwork* instance();
  // Address from the settings file (room_host, room_lobby_port); tests may overwrite the fields afterwards.
  void Awake() override;
  static MultiplayerNetwork* existing();
  // The dotted player id of the logged-in player; the account-service client installs it.
  static inline std::function<std::string()> PlayerIdSource;

  void JoinCreateRoom(GenericCallback<JsonObject> callback, int roomType);
  void CreateRoom(GenericCallback<JsonObject> callback, int roomType, int timeLimit, int mode, bool friendOnly);
  void CheckForUnfinishedRoom(GenericCallback<JsonObject> callback);
  void JoinCustomRoom(GenericCallback<JsonObject> callback, int room, int port);
  void ListRoom(GenericCallback<JsonObject> callback);
  void ListRoom(int roomType, int timeLimit, int gameMode, GenericCallback<JsonObject> callback);
  void ConnectToServer(const JsonObject& serverData);

  void QuickMsg(const std::string& key, const std::string& value);
  void QuickMsg(const std::string& key, int value);
  std::shared_ptr<TcpQuery> Query(TcpFormPlain form);

  void RegisterEventReceiver(GenericCallback<JsonObject> cb) { eventReceiver = std::move(cb); }
  void UnregisterEventReceiver() { eventReceiver = nullptr; }
  void RegisterDisconnectCB(GenericTrigger cb);
  void UnregisterDisconnectCB();
  void RegisterErrorEvent(const std::string& error, GenericTrigger cb) { eventDict[error] = std::move(cb); }
  void UnregisterErrorEvent(const std::string& error) { eventDict.erase(error); }
  // Closes and destroys the channel; the next instance() is a new one.
  void Disconnect();

  void Update() override;
  void OnDestroy() override;

  bool socketReady = false;
  std::string Host;  // setting room_host
  int lobbyPort = 440;
  int serverPort = 0;
  double TimeOutLimit = 13.0;
  double RetryInterval = 4.5;
  double ListTimeOut = 5.0;
  int ConnectTimeoutMs = 3000;
  int idx = 1;
  int roomID = 0;
  std::map<int, std::shared_ptr<TcpQuery>> queryDict;
  JsonObject TIMEOUT, DC, NULL_;
  std::map<std::string, GenericTrigger> eventDict;
  std::deque<int> clearList;
  JsonObject tempResponse;
  static constexpr std::size_t ReadBufferSize = 2048;
  LineQueue<JsonObject> resBuffer;
  GenericCallback<JsonObject> joinRoomCallback;
  GenericCallback<JsonObject> eventReceiver;
  GenericTrigger DisconnectCallback;
  std::atomic<bool> disconnected{false};
  std::int32_t pid = 0;
  static inline const std::string keyIndex;  // room lines carry no prefix
  // A lobby or room server that never answers a command must not leave joinRoomCallback
  // waiting for ever: after JoinTimeOut it gets TIMEOUT, and a command that cannot connect
  // gets DC on the next frame.
  double JoinTimeOut = 13.0;
  bool waitingForAnswer = false;
  double answerDeadline = 0;
  bool checkingUnfinishedRoom = false;
  bool listingRoom = false;
  double listTimeOut = 0;
  int lastPort = 0;

 private:
  void storePid();
  bool connectTo(int port, bool fresh);
  void closeSocket();
  void writeLine(const std::string& line);
  void sendClear(int number);
  void startListing();
  void expectAnswer(bool connected);
  void answerJoin(const JsonObject& reply);
  void handleMessage(const JsonObject& msg);

  std::unique_ptr<StreamConnection> connection_;
  std::unique_ptr<JsonPieceSplitter> splitter_;
  bool connectFailed_ = false;
  std::shared_ptr<std::atomic<int>> parseErrors_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace QuorvelConnection
