/*
 * Runs the client side of the room channel: commands go out as short text lines, while replies are
 * parsed on the reader thread, queued in resBuffer and handled in Update, one per frame. While
 * roomID is 0, room lists, server addresses and join answers are recognised first; after that,
 * messages are events or acknowledgements. A query stays in queryDict until it is acknowledged,
 * grows too old or the socket is gone. Callbacks may start new commands at once, so the flags
 * guarding a reply are cleared before the call.
 */
#include "net/multiplayer_network.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/settings.h"

namespace QuorvelConnection {

namespace detail_multiplayer {
// Accepts numbers sent as text, so "12" and 12 both give 12. Text that does not start with a
// number gives 0 through atoi, not the fallback, which covers a missing member and other JSON
// types.
int IntMember(const JsonObject& j, const char* key, int fallback = 0) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if (it->is_number()) return it->get<int>();
  if (it->is_string()) return std::atoi(it->get<std::string>().c_str());
  return fallback;
}
}  // namespace detail_multiplayer

MultiplayerNetwork::MultiplayerNetwork()
    : TIMEOUT({{"error", "Time out"}}), DC({{"error", "Disconnected"}}), NULL_({{"error", "Null"}}) {}

// Copies settings and canned replies only. The copy starts without a socket, queries or callbacks,
// so two objects do not share one connection.
MultiplayerNetwork::MultiplayerNetwork(const MultiplayerNetwork& o)
    : engine::Singleton<MultiplayerNetwork>(o),
      Host(o.Host),
      lobbyPort(o.lobbyPort),
      TimeOutLimit(o.TimeOutLimit),
      RetryInterval(o.RetryInterval),
      ListTimeOut(o.ListTimeOut),
      ConnectTimeoutMs(o.ConnectTimeoutMs),
      TIMEOUT(o.TIMEOUT),
      DC(o.DC),
      NULL_(o.NULL_) {}

MultiplayerNetwork::~MultiplayerNetwork() {
  // The reader callback holds raw pointers to the splitter and resBuffer. Members are destroyed in
  // reverse order, which would free splitter_ before connection_, so the connection is closed
  // first.
  if (connection_) connection_->Close();
}

// An object already being destroyed counts as absent, which lets instance() build a new channel
// right after Disconnect.
MultiplayerNetwork* MultiplayerNetwork::existing() {
  auto* current = engine::Singleton<MultiplayerNetwork>::instance();
  return current && !current->isDestroying() ? current : nullptr;
}

MultiplayerNetwork* MultiplayerNetwork::instance() {
  if (auto* current = existing()) return current;
  auto* go = engine::GameObject::Create("MultiplayerNetwork");
  engine::DontDestroyOnLoad(go);
  return go->AddComponent<MultiplayerNetwork>();
}

// Drops the dots and reads the rest as one number: "12.34.5" becomes 12345. An absent, non-numeric
// or out-of-range id gives pid 0; only a non-empty one is logged.
void MultiplayerNetwork::storePid() {
  std::string dotted = PlayerIdSource ? PlayerIdSource() : std::string();
  std::string digits;
  for (char c : dotted)
    if (c != '.') digits += c;
  // strtoll sets errno on overflow but does not reset it on success, so an old value would make a
  // good id look bad.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(digits.c_str(), &end, 10);
  if (digits.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
    if (!dotted.empty()) engine::Debug::Log("MultiplayerNetwork: player id is not a 32-bit number: " + dotted);
    pid = 0;
    return;
  }
  pid = static_cast<std::int32_t>(v);
}

bool MultiplayerNetwork::connectTo(int port, bool fresh) {
  // With `fresh` false an open socket to the same port is reused; lobby commands and queries rely
  // on this. Room joins pass true and start on a new connection.
  if (!fresh && socketReady && lastPort == port) return true;
  closeSocket();
  if (Host.empty()) {
    engine::Debug::Log("MultiplayerNetwork: missing setting room_host");
    return false;
  }
  connection_ = std::make_unique<StreamConnection>();
  splitter_ = std::make_unique<JsonPieceSplitter>();
  JsonPieceSplitter* splitter = splitter_.get();
  LineQueue<JsonObject>* queue = &resBuffer;
  auto errors = parseErrors_;
  std::string error;
  bool ok = connection_->Open(
      Host, port, ConnectTimeoutMs, ReadBufferSize,
      [splitter, queue, errors](std::string_view bytes) {
        // Runs on the reader thread, so it touches only the splitter, the locked queue and the
        // shared error counter. Logging and handling are left to Update.
        std::vector<JsonObject> messages;
        *errors += splitter->Feed(bytes, messages);
        for (auto& m : messages) queue->Push(std::move(m));
      },
      error);
  lastPort = port;
  if (!ok) {
    engine::Debug::Log("MultiplayerNetwork: cannot connect to " + Host + ":" + std::to_string(port) + " (" + error + ")");
    connection_.reset();
    return false;
  }
  socketReady = true;
  return true;
}

void MultiplayerNetwork::closeSocket() {
  if (connection_) {
    connection_->Close();
    // ReadFailed must be read before connection_ is reset. Setting the flag here lets Update raise
    // DisconnectCallback later instead of from within whichever call closed the socket.
    if (connection_->ReadFailed()) disconnected = true;
  }
  connection_.reset();
  if (splitter_) splitter_->Clear();
  socketReady = false;
}

// Does nothing without a socket. A failed write closes the socket, so a caller that goes on
// sending must check socketReady again.
void MultiplayerNetwork::writeLine(const std::string& line) {
  if (!socketReady || !connection_) return;
  std::string error;
  if (!connection_->Write(line, error)) {
    engine::Debug::Log("MultiplayerNetwork: write failed (" + error + ")");
    disconnected = true;
    closeSocket();
  }
}

// Tells the sender that its message `number` arrived. It bypasses Query, so it takes no idx and is
// not resent.
void MultiplayerNetwork::sendClear(int number) {
  TcpFormPlain clear;
  clear.AddField("clear", number);
  writeLine(clear.FinalizeD());
}

void MultiplayerNetwork::startListing() {
  waitingForAnswer = false;  // the list has its own, shorter time-out
  listingRoom = true;
  listTimeOut = RealTimeNow() + ListTimeOut;
}

void MultiplayerNetwork::expectAnswer(bool connected) {
  if (connected) {
    waitingForAnswer = true;
    answerDeadline = RealTimeNow() + JoinTimeOut;
  } else {
    // The failure is only noted here; Update delivers DC, so the callback does not run inside the
    // command that registered it.
    waitingForAnswer = false;
    connectFailed_ = true;
  }
}

void MultiplayerNetwork::answerJoin(const JsonObject& reply) {
  waitingForAnswer = false;
  // Calls a copy, because the callback may start another command that replaces joinRoomCallback.
  // Clearing waitingForAnswer beforehand keeps the new command's deadline intact.
  if (auto cb = joinRoomCallback) cb(reply);
}

void MultiplayerNetwork::JoinCreateRoom(GenericCallback<JsonObject> callback, int roomType) {
  storePid();
  checkingUnfinishedRoom = false;
  roomID = 0;
  joinRoomCallback = std::move(callback);
  // For pid 42 and roomType 3 the line is "@42@3"; a roomType of 0 or less leaves the second part
  // out.
  std::string line = "@" + std::to_string(pid);
  if (roomType > 0) line += "@" + std::to_string(roomType);
  bool ok = connectTo(lobbyPort, false);
  if (ok) writeLine(line + "\n");
  expectAnswer(ok);
}

void MultiplayerNetwork::CreateRoom(GenericCallback<JsonObject> callback, int roomType, int timeLimit, int mode,
                                    bool friendOnly) {
  storePid();
  checkingUnfinishedRoom = false;
  roomID = 0;
  // For pid 42, type 2, limit 30 and mode 1 this gives "@42@2@30@1@42" when friendOnly is set, and
  // "@42@2@30@1@1" otherwise.
  std::string line = "@" + std::to_string(pid) + "@" + std::to_string(roomType) + "@" + std::to_string(timeLimit) +
                     "@" + std::to_string(mode) + "@" + (friendOnly ? std::to_string(pid) : std::string("1")) + "\n";
  if (serverPort == 0) {
    // The lobby names the room server first; the room is created once its answer came.
    CheckForUnfinishedRoom([this, line, callback](JsonObject answer) {
      // handleMessage stores the port before answering, so a port still 0 means the lobby gave
      // none, and the TIMEOUT, DC or other answer goes straight to the caller.
      if (serverPort == 0) {
        if (callback) callback(std::move(answer));
        return;
      }
      joinRoomCallback = callback;
      bool ok = connectTo(serverPort, true);
      if (ok) writeLine(line);
      expectAnswer(ok);
    });
    return;
  }
  joinRoomCallback = std::move(callback);
  bool ok = connectTo(serverPort, true);
  if (ok) writeLine(line);
  expectAnswer(ok);
}

void MultiplayerNetwork::CheckForUnfinishedRoom(GenericCallback<JsonObject> callback) {
  storePid();
  roomID = 0;
  // Makes handleMessage pass the "action" reply to the callback and keep its port, instead of
  // following it into ConnectToServer.
  checkingUnfinishedRoom = true;
  joinRoomCallback = std::move(callback);
  bool ok = connectTo(lobbyPort, false);
  if (ok) writeLine("#" + std::to_string(pid) + "\n");
  expectAnswer(ok);
}

void MultiplayerNetwork::JoinCustomRoom(GenericCallback<JsonObject> callback, int room, int port) {
  storePid();
  checkingUnfinishedRoom = false;
  roomID = 0;
  joinRoomCallback = std::move(callback);
  serverPort = port;
  std::string line = "~" + std::to_string(pid) + "~" + std::to_string(room);
  engine::Debug::Log(line);
  bool ok = connectTo(port, true);
  if (ok) writeLine(line + "\n");
  expectAnswer(ok);
}

void MultiplayerNetwork::ListRoom(GenericCallback<JsonObject> callback) {
  storePid();
  checkingUnfinishedRoom = false;
  roomID = 0;
  joinRoomCallback = std::move(callback);
  // No expectAnswer here: if the connection fails, the list time-out still answers, with an empty
  // room list.
  startListing();
  if (connectTo(lobbyPort, false)) writeLine("~" + std::to_string(pid) + "\n");
}

void MultiplayerNetwork::ListRoom(int roomType, int timeLimit, int gameMode, GenericCallback<JsonObject> callback) {
  storePid();
  checkingUnfinishedRoom = false;
  roomID = 0;
  joinRoomCallback = std::move(callback);
  startListing();
  if (connectTo(lobbyPort, false))
    writeLine("~" + std::to_string(pid) + "~" + std::to_string(roomType) + "~" + std::to_string(timeLimit) + "~" +
              std::to_string(gameMode) + "\n");
}

// Follows the lobby to the room server it named. joinRoomCallback is left as it was, so the
// original caller gets the room server's answer. With pid 42, action 1, roomType 2 and roomID 7
// the line is "#42#2#7". An unknown action changes neither serverPort nor the connection.
void MultiplayerNetwork::ConnectToServer(const JsonObject& serverData) {
  storePid();
  checkingUnfinishedRoom = false;
  int port = detail_multiplayer::IntMember(serverData, "port");
  int action = detail_multiplayer::IntMember(serverData, "action");
  int roomType = detail_multiplayer::IntMember(serverData, "roomType");
  int room = detail_multiplayer::IntMember(serverData, "roomID", detail_multiplayer::IntMember(serverData, "room"));
  roomID = 0;
  std::string p = std::to_string(pid);
  std::string line;
  switch (action) {
    case 3: line = "@" + p + "@" + std::to_string(roomType); break;
    case 2: line = "$" + p + "$" + std::to_string(roomType) + "$" + std::to_string(room); break;
    case 1: line = "#" + p + "#" + std::to_string(roomType) + "#" + std::to_string(room); break;
    default: return;
  }
  serverPort = port;
  bool ok = connectTo(port, true);
  if (ok) writeLine(line + "\n");
  expectAnswer(ok);
}

void MultiplayerNetwork::QuickMsg(const std::string& key, const std::string& value) {
  TcpFormPlain form;
  form.AddField(key, value);
  Query(std::move(form));
}

void MultiplayerNetwork::QuickMsg(const std::string& key, int value) {
  TcpFormPlain form;
  form.AddField(key, value);
  Query(std::move(form));
}

std::shared_ptr<TcpQuery> MultiplayerNetwork::Query(TcpFormPlain form) {
  if (!socketReady || lastPort != serverPort) connectTo(serverPort, false);
  form.AddField("idx", idx);
  form.AddField("pid", pid);
  form.AddField("rm", roomID);
  auto q = std::make_shared<TcpQuery>();
  q->idx = idx;
  q->query = form.FinalizeD();
  q->startTime = RealTimeNow();
  // Kept under its number so that an "ack" can remove it and Update can resend it.
  queryDict[q->idx] = q;
  writeLine(q->query);
  // Numbers run from 1 to 999 and start over, so 0 stays free to mean no number.
  idx = idx >= 999 ? 1 : idx + 1;
  return q;
}

void MultiplayerNetwork::RegisterDisconnectCB(GenericTrigger cb) {
  DisconnectCallback = std::move(cb);
  // Forgets an earlier loss, which would otherwise fire the new callback on the next Update.
  disconnected = false;
}

void MultiplayerNetwork::UnregisterDisconnectCB() {
  DisconnectCallback = nullptr;
  disconnected = false;
}

void MultiplayerNetwork::Disconnect() {
  closeSocket();
  engine::Destroy(gameObject());
}

void MultiplayerNetwork::handleMessage(const JsonObject& msg) {
  tempResponse = msg;
  if (roomID == 0) {
    if (msg.contains("rooms")) {
      listingRoom = false;
      // Closed before the callback runs, so a connection the callback opens is not the one being
      // closed.
      closeSocket();
      answerJoin(msg);
      return;
    }
    if (msg.contains("action")) {
      if (checkingUnfinishedRoom) {
        checkingUnfinishedRoom = false;
        serverPort = detail_multiplayer::IntMember(msg, "port");
        closeSocket();
        answerJoin(msg);
      } else {
        ConnectToServer(msg);
      }
      return;
    }
    if (msg.contains("room")) {
      // Set before the callback, so queries it sends already carry the right "rm".
      roomID = detail_multiplayer::IntMember(msg, "room");
      answerJoin(msg);
      sendClear(detail_multiplayer::IntMember(msg, "idx"));
      return;
    }
  }
  if (msg.contains("idx")) {
    int n = detail_multiplayer::IntMember(msg, "idx");
    // A repeated number is dropped here, so eventReceiver does not see the same event twice.
    if (std::find(clearList.begin(), clearList.end(), n) != clearList.end()) return;
    clearList.push_back(n);
    if (clearList.size() > ClearListWindow) clearList.pop_front();
    sendClear(n);
    if (auto cb = eventReceiver) cb(msg);
    return;
  }
  // Without "ack" the key is 0, which Query does not hand out, so nothing is erased.
  queryDict.erase(detail_multiplayer::IntMember(msg, "ack"));
}

void MultiplayerNetwork::Update() {
  if (int errors = parseErrors_->exchange(0); errors > 0) engine::Debug::Log("msg parse error");
  const double now = RealTimeNow();
  // An unanswered list request ends as an empty list, not an error. The return leaves anything the
  // callback started to the next frame.
  if (listingRoom && now > listTimeOut) {
    listingRoom = false;
    closeSocket();
    if (auto cb = joinRoomCallback) cb(JsonObject{{"rooms", JsonObject::array()}});
    return;
  }
  if (connectFailed_) {
    connectFailed_ = false;
    answerJoin(DC);
  }
  // If the DC callback above has just started a new command, its deadline lies after `now`, so it
  // is not timed out here.
  if (waitingForAnswer && now > answerDeadline) {
    closeSocket();
    engine::Debug::Log("MultiplayerNetwork: no answer from the room service");
    answerJoin(TIMEOUT);
  }
  if (socketReady && !(connection_ && connection_->Connected())) closeSocket();
  // The exchange comes first, so the flag is used up even with no callback set. The callback fires
  // once and is taken out before the call, which lets it register a successor.
  if (disconnected.exchange(false) && DisconnectCallback) {
    auto cb = std::move(DisconnectCallback);
    DisconnectCallback = nullptr;
    cb();
  }
  if (socketReady) {
    if (auto msg = resBuffer.TryPop()) {
      handleMessage(*msg);
    } else {
      // Resends wait until the queue is empty, as a queued message may be the acknowledgement that
      // makes one needless. With TimeOutLimit 13, a query aged 13.1 seconds is dropped without
      // notice to its sender.
      for (auto it = queryDict.begin(); it != queryDict.end();) {
        auto& q = *it->second;
        double age = now - q.startTime;
        if (age > TimeOutLimit) {
          it = queryDict.erase(it);
          continue;
        }
        if (q.takeResend(age, RetryInterval)) writeLine(q.query);
        // A failed resend has closed the socket; the remaining queries are cleared below.
        if (!socketReady) break;
        ++it;
      }
    }
  }
  if (!socketReady) queryDict.clear();
}

void MultiplayerNetwork::OnDestroy() { closeSocket(); }

void MultiplayerNetwork::Awake() {
  Host = engine::Settings::GetString("room_host");
  lobbyPort = engine::Settings::GetInt("room_lobby_port", 440);
}

}  // namespace QuorvelConnection
