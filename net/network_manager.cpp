/*
 * Turns a request form into one sealed line, sends it on fresh connections until a reply arrives
 * or the attempts run out, and hands the callback a JSON object. Query starts _Query, which
 * numbers and seals the form; processRetrySend then drives one client per attempt, and ReadReply
 * deciphers and checks what came back. Failures along this path end in TIMEOUT. TcpClear sends
 * without reading a result, and a separate table of listener slots delivers notifications inside
 * the program.
 */
#include "net/network_manager.h"

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "base/json_nesting.h"
#include "engine/settings.h"
#include "engine/time.h"
#include "security/crypto.h"
#include "security/ciphers.h"

namespace QuorvelConnection {

// Microseconds become seconds: 2500000 gives 2.5.
double RealTimeNow() { return static_cast<double>(engine::Time::unscaledTimeMicros) / 1e6; }

NetworkManager::NetworkManager() = default;

// Only the address and time-out are copied; listeners are not, and idx starts again at 1.
NetworkManager::NetworkManager(const NetworkManager& o)
    : engine::Singleton<NetworkManager>(o), port(o.port), ip_addr(o.ip_addr), timeout(o.timeout) {}

NetworkManager* NetworkManager::instance() {
  // A manager that is already being destroyed is passed over, and a new one is created.
  if (auto* current = engine::Singleton<NetworkManager>::instance(); current && !current->isDestroying())
    return current;
  auto* go = engine::GameObject::Create("NetworkManager");
  engine::DontDestroyOnLoad(go);
  return go->AddComponent<NetworkManager>();
}

void NetworkManager::Query(std::string url, TcpForm form, GenericCallback<JsonObject> callback) {
  StartRoutine(_Query(std::move(url), std::move(form), std::move(callback)));
}

void NetworkManager::TcpClear(TcpForm form) { StartRoutine(_TcpClear(std::move(form))); }

engine::Routine NetworkManager::_Query(std::string url, TcpForm form, GenericCallback<JsonObject> callback) {
  form.AddField("url", url);
  form.AddField("idx", idx);
  AddNonce(form);
  // Numbers run from 1 to 999 and wrap: 998 is followed by 999, then 1.
  idx = idx >= 999 ? 1 : idx + 1;
  if (ip_addr.empty()) {
    engine::Debug::Log("Query " + url + " not sent: missing setting service_host");
    co_await engine::NextFrame();  // callers get their answer later, never inside Query
    if (callback) callback(TIMEOUT);
    co_return;
  }
  std::string line;
  // co_await is not allowed inside a catch handler, so the failure is carried out of it in a flag.
  bool failed = false;
  try {
    line = form.FinalizeD();
  } catch (const GameSecurity::CryptoError& e) {
    engine::Debug::Log("Query " + url + " not sent: " + e.what());
    failed = true;
  }
  if (failed) {
    co_await engine::NextFrame();
    if (callback) callback(TIMEOUT);
    co_return;
  }
  co_await processRetrySend(std::move(url), std::move(line), std::move(callback));
}

engine::Routine NetworkManager::processRetrySend(std::string url, std::string line,
                                                 GenericCallback<JsonObject> callback) {
  NetClientStatus status = NetClientStatus::None;
  std::string message;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    // A client accepts one Send, so each attempt needs its own. The line was sealed beforehand, so
    // retries repeat the same idx and nonce.
    NetClient_S client;
    client.Send(ip_addr, port, line, timeout);
    co_await client.WaitForServer();
    status = client.Status();
    message = client.Message();
    if (message.empty() || message.back() != '\n') status = NetClientStatus::ReceiveError;
    client.Reset();
    if (status == NetClientStatus::Complete) break;
  }
  std::optional<JsonObject> reply;
  // Retries cover the transport only: a complete line that ReadReply rejects yields TIMEOUT
  // without another attempt.
  if (status == NetClientStatus::Complete) {
    reply = ReadReply(url, message);
  } else {
    engine::Debug::Log("Query " + url + ": no reply after " + std::to_string(Attempts) + " attempts");
  }
  if (callback) callback(reply ? std::move(*reply) : TIMEOUT);
}

std::optional<JsonObject> NetworkManager::ReadReply(const std::string& url, const std::string& message) {
  std::string text;
  try {
    text = GameSecurity::NodeEncrypt::Decrypt(message);
  } catch (const GameSecurity::CryptoError& e) {
    engine::Debug::Log("Query " + url + ": reply does not decipher (" + e.what() + ")");
    return std::nullopt;
  }
  if (base::JsonNestedTooDeep(text)) {
    engine::Debug::Log("Query " + url + ": reply is nested too deep");
    return std::nullopt;
  }
  try {
    auto j = JsonObject::parse(text);
    // Valid JSON such as [1] or 5 parses but is refused here, so callers can rely on an object.
    if (!j.is_object()) {
      engine::Debug::Log("Query " + url + ": reply is not a JSON object");
      return std::nullopt;
    }
    return j;
  } catch (const JsonObject::exception& e) {
    engine::Debug::Log("Query " + url + ": reply is not JSON (" + e.what() + ")");
    return std::nullopt;
  }
}

engine::Routine NetworkManager::_TcpClear(TcpForm form) {
  std::string line;
  try {
    line = form.FinalizeD();
  } catch (const GameSecurity::CryptoError& e) {
    engine::Debug::Log(std::string("Clear not sent: ") + e.what());
    co_return;
  }
  co_await processRetrySendX2(std::move(line));
  engine::Debug::Log("Clear");
}

engine::Routine NetworkManager::processRetrySendX2(std::string line) {
  NetClient_S client;
  if (!ip_addr.empty()) client.Send(ip_addr, port, line, timeout);
  // The client lives in this routine's frame, so the wait gives the worker up to 15 seconds before
  // Reset stops it. The wait runs even when no host is set.
  co_await engine::WaitRealtime(15.f);
  client.Reset();
}

// Takes the first free slot: with 0 to 2 in use it returns 3. With all 100 in use, slot stays 0
// and the handler joins the list there.
int NetworkManager::addListener(OnSNotificationDelegate handler) {
  int slot = 0;
  for (int i = 0; i < ListenerSlots; ++i) {
    if (!listeners[static_cast<std::size_t>(i)]) {
      slot = i;
      break;
    }
  }
  auto& list = listeners[static_cast<std::size_t>(slot)];
  if (!list) list.emplace();
  list->push_back(std::move(handler));
  return slot;
}

// Empties the whole slot, so all its handlers go and addListener can hand the number out again.
void NetworkManager::removeListener(int slot) {
  if (slot >= 0 && slot < ListenerSlots) listeners[static_cast<std::size_t>(slot)].reset();
}

void NetworkManager::removeAllListener() {
  for (auto& l : listeners) l.reset();
}

void NetworkManager::postWithoutDeleteNotification(int slot, std::any data) {
  if (slot < 0 || slot >= ListenerSlots || !listeners[static_cast<std::size_t>(slot)]) return;
  // A handler may add or remove listeners; the call list is fixed beforehand.
  auto handlers = *listeners[static_cast<std::size_t>(slot)];
  SNotification note{slot, std::move(data)};
  for (auto& h : handlers)
    if (h) h(note);
}

void NetworkManager::postDeleteNotification(int slot, std::any data) {
  postWithoutDeleteNotification(slot, std::move(data));
  removeListener(slot);
}

void NetworkManager::Awake() {
  ip_addr = engine::Settings::GetString("service_host");
  port = engine::Settings::GetInt("service_tcp_port", 1111);
}

}  // namespace QuorvelConnection
