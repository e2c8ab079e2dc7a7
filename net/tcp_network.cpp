#include "net/tcp_network.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "base/json_nesting.h"
#include "engine/settings.h"
#include "security/ciphers.h"

namespace QuorvelConnection {

namespace detail_tcp_network {
// Accepts an optional sign and digits within 32 bits: "17" and "-5" pass, while "17 " with a space
// and "2147483648" fail. errno catches values too long even for strtoll.
bool IsDecimalInteger(const std::string& s) {
  if (s.empty()) return false;
  std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  return errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
}

// Overlong unfinished lines seen by the reader thread; the main thread logs them.
std::atomic<int> g_dropped_lines{0};
}  // namespace detail_tcp_network

TcpNetwork::TcpNetwork()
    : TIMEOUT({{"error", "Time out"}}), DC({{"error", "Disconnected"}}), NULL_({{"error", "Null"}}) {}

// Copies the settings and the fixed replies; the connection and the pending queries stay with the
// source.
TcpNetwork::TcpNetwork(const TcpNetwork& o)
    : engine::Singleton<TcpNetwork>(o),
      Host(o.Host),
      Port(o.Port),
      TimeOutLimit(o.TimeOutLimit),
      RetryInterval(o.RetryInterval),
      KeepAlive(o.KeepAlive),
      ConnectTimeoutMs(o.ConnectTimeoutMs),
      TIMEOUT(o.TIMEOUT),
      DC(o.DC),
      NULL_(o.NULL_) {}

TcpNetwork::~TcpNetwork() {
  // The reader's callback holds raw pointers to the splitter and the queue, so the thread must be
  // joined before those members are destroyed.
  if (connection_) connection_->Close();
}

// Unlike instance(), this does not create a network, so asking a query for its result cannot bring
// one back during shutdown.
TcpNetwork* TcpNetwork::existing() {
  auto* current = engine::Singleton<TcpNetwork>::instance();
  return current && !current->isDestroying() ? current : nullptr;
}

TcpNetwork* TcpNetwork::instance() {
  if (auto* current = existing()) return current;
  auto* go = engine::GameObject::Create("TcpNetwork");
  engine::DontDestroyOnLoad(go);
  return go->AddComponent<TcpNetwork>();
}

int TcpNetwork::nextIdx() {
  int current = idx;
  idx = idx >= 999 ? 1 : idx + 1;
  return current;
}

bool TcpNetwork::openSocket() {
  // Joins the previous reader before the splitter it feeds is replaced below.
  closeSocket();
  if (Host.empty()) {
    engine::Debug::Log("TcpNetwork: missing setting service_host");
    return false;
  }
  connection_ = std::make_unique<StreamConnection>();
  splitter_ = std::make_unique<LineSplitter>();
  LineSplitter* splitter = splitter_.get();
  LineQueue<std::string>* queue = &resBuffer;
  std::string error;
  bool ok = connection_->Open(
      Host, Port, ConnectTimeoutMs, ReadBufferSize,
      [splitter, queue](std::string_view bytes) {
        // Runs on the reader thread, so it logs nothing itself and only raises an atomic count
        // that Update reports.
        std::vector<std::string> lines;
        if (!splitter->Feed(bytes, lines)) ++detail_tcp_network::g_dropped_lines;
        for (auto& l : lines) queue->Push(std::move(l));
      },
      error);
  if (!ok) {
    engine::Debug::Log("TcpNetwork: cannot connect to " + Host + ":" + std::to_string(Port) + " (" + error + ")");
    connection_.reset();
    return false;
  }
  socketReady = true;
  aliveTimer = RealTimeNow();
  return true;
}

void TcpNetwork::closeSocket() {
  if (connection_) connection_->Close();
  connection_.reset();
  // Cleared after the reader has been joined, because the reader feeds it without a lock here.
  // Lines already in resBuffer stay queued.
  if (splitter_) splitter_->Clear();
  socketReady = false;
}

void TcpNetwork::writeDirect(const std::string& line) {
  std::string error;
  if (!connection_ || !connection_->Write(line, error)) {
    engine::Debug::Log("TcpNetwork: write failed (" + error + ")");
    aliveTimer = RealTimeNow();
    // Closing clears socketReady, which is how callers learn that the write failed; Update then
    // ends the sealed queries with DC.
    closeSocket();
    return;
  }
  aliveTimer = RealTimeNow();
}

void TcpNetwork::writeSocket(const std::string& line) {
  // A line refused here is not queued. Its query stays in queryDict, where Update can resend it or
  // end it.
  if (!keyDone || !socketReady || line.empty()) return;
  writeDirect(line);
}

// Starts one handshake attempt on a fresh connection and returns without waiting for the answer,
// which handshakeStep picks up from Update. Success is shown by keyDone, failure by keyError.
void TcpNetwork::setkey() {
  keyDone = false;
  keyLoading = true;
  keyError.clear();
  keyStartTime = RealTimeNow();
  resBuffer.Clear();  // lines of an earlier connection must not pass for the key index
  openSocket();
  if (!socketReady) {
    keyLoading = false;
    keyError = Host.empty() ? "missing setting service_host" : "Not Connected";
    return;
  }
  std::string hello;
  try {
    auto k = GameSecurity::NodeEncrypt::init();
    hello = "#" + GameSecurity::RSAEncrypt::Encrypt(k.key + "@" + k.IV) + "\n";
  } catch (const GameSecurity::CryptoError& e) {
    engine::Debug::Log(std::string("TcpNetwork: handshake not sent: ") + e.what());
    keyError = e.what();
    keyLoading = false;
    closeSocket();
    return;
  }
  // Goes past writeSocket, which refuses lines until the key is agreed.
  writeDirect(hello);
  if (!socketReady) {
    keyLoading = false;
    keyError = "Not Connected";
  }
}

bool TcpNetwork::handshakeStep() {
  auto line = resBuffer.TryPop();
  if (!line) return false;
  // An answer of "17" becomes "17@", the prefix of later request lines.
  keyIndex = *line + "@";
  if (detail_tcp_network::IsDecimalInteger(*line)) {
    keyDone = true;
    keyLoading = false;
  } else {
    engine::Debug::Log("TcpNetwork: handshake answer is not a key index");
    // keyLoading stays set, so the attempt ends through the timeout in Update or a restart by
    // keyRoutine.
    keyError = "Invalid key index";
  }
  return true;
}

std::shared_ptr<TcpQuery> TcpNetwork::Query(std::string url, TcpForm form, GenericCallback<JsonObject> callback) {
  form.AddField("url", url);
  form.AddField("idx", idx);
  AddNonce(form);
  auto q = std::make_shared<TcpQuery>();
  q->idx = idx;
  q->callback = std::move(callback);
  q->startTime = RealTimeNow();
  if (keyDone) {
    if (!socketReady) openSocket();
    try {
      q->query = form.FinalizeD();
    } catch (const GameSecurity::CryptoError& e) {
      engine::Debug::Log(std::string("TcpNetwork: query not sent: ") + e.what());
    }
    queryDict[q->idx] = q;
    writeSocket(q->query);
    nextIdx();
  } else {
    queryDict[q->idx] = q;
    int n = nextIdx();
    StartRoutine(keyRoutine(n, std::move(form)));
  }
  return q;
}

engine::Routine TcpNetwork::keyRoutine(int queryIdx, TcpForm form) {
  // Joins a handshake already under way. Otherwise the first attempt starts now, with restarts
  // after 3 and 6 seconds if the key is still missing, and the query gives up after 9.
  if (!keyLoading) setkey();
  for (int step = 0; step < 3 && !keyDone; ++step) {
    co_await engine::WaitRealtime(3.f);
    if (!keyDone && step < 2) setkey();
  }
  // Looked up only after the waits, since Update may have erased the entry in the meantime.
  auto it = queryDict.find(queryIdx);
  if (it == queryDict.end()) co_return;  // answered meanwhile (disconnect)
  auto q = it->second;
  if (!keyDone) {
    // Removed before answering, because the callback may start a new query and change queryDict.
    queryDict.erase(it);
    answer(*q, TIMEOUT);
    co_return;
  }
  if (!socketReady) openSocket();
  try {
    q->query = form.FinalizeD();
  } catch (const GameSecurity::CryptoError& e) {
    engine::Debug::Log(std::string("TcpNetwork: query not sent: ") + e.what());
    co_return;
  }
  writeSocket(q->query);
}

void TcpNetwork::answer(TcpQuery& q, const JsonObject& reply) {
  if (q.callback) {
    // Without a callback the reply is stored for fetchResponse, and the first one stored for an
    // idx is kept.
    auto cb = q.callback;
    cb(reply);
  } else if (!responseDict.count(q.idx)) {
    responseDict[q.idx] = reply;
  }
}

bool TcpNetwork::isResponeReady(int _idx) const { return responseDict.count(_idx) > 0; }

// Hands a stored reply out once. If it has an error text, the handler registered for that text
// runs first: TIMEOUT triggers the one for "Time out". Replies delivered by callback do not pass
// through here.
std::optional<JsonObject> TcpNetwork::fetchResponse(int _idx) {
  auto it = responseDict.find(_idx);
  if (it == responseDict.end()) return std::nullopt;
  JsonObject reply = std::move(it->second);
  responseDict.erase(it);
  if (reply.is_object() && reply.contains("error") && reply["error"].is_string()) {
    auto handler = eventDict.find(reply["error"].get<std::string>());
    if (handler != eventDict.end() && handler->second) {
      // Called through a copy, so a handler can unregister itself while running.
      auto h = handler->second;
      h();
    }
  }
  return reply;
}

void TcpNetwork::RegisterErrorEvent(const std::string& error, GenericTrigger callback) {
  // A second registration for the same text replaces the first.
  eventDict[error] = std::move(callback);
}

void TcpNetwork::UnregisterErrorEvent(const std::string& error) { eventDict.erase(error); }

void TcpNetwork::Update() {
  // Reads and resets the count in one step, so drops reported by the reader in between are not
  // lost; several drops give one log line.
  if (int dropped = detail_tcp_network::g_dropped_lines.exchange(0); dropped > 0)
    engine::Debug::Log("msg parse error");
  const double now = RealTimeNow();
  if (socketReady && !(connection_ && connection_->Connected())) closeSocket();

  if (socketReady && !keyDone) {
    handshakeStep();
    if (keyLoading && now - keyStartTime > TimeOutLimit) {
      // With the flag down, the next keyRoutine may begin a new handshake.
      keyLoading = false;
      keyError = "Time out";
      engine::Debug::Log("TcpNetwork: handshake not answered");
    }
  } else if (socketReady && keyDone) {
    std::optional<JsonObject> reply;
    if (auto line = resBuffer.TryPop()) {
      try {
        const std::string text = GameSecurity::NodeEncrypt::Decrypt(*line);
        // Text nested too deep is replaced by a null value, which the object check below then
        // drops.
        auto j = base::JsonNestedTooDeep(text) ? JsonObject() : JsonObject::parse(text);
        if (j.is_object()) {
          reply = std::move(j);
          aliveTimer = now;
        } else {
          engine::Debug::Log("TcpNetwork: reply is not a JSON object, dropped");
        }
      } catch (const std::exception& e) {
        engine::Debug::Log(std::string("TcpNetwork: unreadable reply dropped (") + e.what() + ")");
      }
    }
    if (reply) {
      tempResponse = *reply;
      int n = 0;
      // The idx may come back as 17 or "17"; without a usable one n stays 0.
      if (auto it = reply->find("idx"); it != reply->end()) {
        if (it->is_number_integer()) n = it->get<int>();
        else if (it->is_string()) n = std::atoi(it->get<std::string>().c_str());
      }
      auto pending = queryDict.find(n);
      if (pending != queryDict.end() && pending->second->callback) {
        // The shared pointer keeps the query alive after its entry is erased, which happens first
        // so that the callback can issue queries freely.
        auto q = pending->second;
        queryDict.erase(pending);
        q->callback(*reply);
      } else {
        if (!responseDict.count(n)) responseDict[n] = *reply;
        queryDict.erase(n);
      }
      // Each reply that could be read is followed by a sealed form such as {"clear":17}, sent
      // after the callback has run.
      TcpForm clear;
      clear.AddField("clear", n);
      try {
        writeSocket(clear.FinalizeD());
      } catch (const GameSecurity::CryptoError&) {
      }
    } else {
      // Timed-out queries are collected and answered after the loop, because a callback that
      // changes queryDict would upset the iteration.
      std::vector<std::shared_ptr<TcpQuery>> timed_out;
      for (auto it = queryDict.begin(); it != queryDict.end();) {
        auto& q = *it->second;
        double age = now - q.startTime;
        if (age > TimeOutLimit) {
          timed_out.push_back(it->second);
          it = queryDict.erase(it);
          continue;
        }
        // Resends the line as first sealed, with the same idx. If the write fails, the connection
        // closes and the block at the end of Update answers the rest.
        if (!q.query.empty() && q.takeResend(age, RetryInterval)) writeSocket(q.query);
        ++it;
      }
      for (auto& q : timed_out) answer(*q, TIMEOUT);
    }
    // Idle time counts from the last opening, write or readable reply. keyDone stays set, so the
    // next Query reopens the connection without a new handshake.
    if (socketReady && now - aliveTimer > KeepAlive) {
      aliveTimer = now;
      closeSocket();
    }
  }

  // Checked separately from the branches above, so a connection closed earlier in this same call
  // is dealt with at once.
  if (!socketReady && !queryDict.empty()) {
    // Queries still waiting for the session key stay with their key routine.
    std::vector<std::shared_ptr<TcpQuery>> dropped;
    for (auto it = queryDict.begin(); it != queryDict.end();) {
      if (it->second->query.empty() && !keyDone) {
        ++it;
        continue;
      }
      dropped.push_back(it->second);
      it = queryDict.erase(it);
    }
    for (auto& q : dropped) answer(*q, DC);
  }
}

void TcpNetwork::OnDestroy() { closeSocket(); }

bool TcpQuery::isDone() const {
  auto* net = TcpNetwork::existing();
  // True while a reply is stored, and false again once result() has taken it.
  return net && net->isResponeReady(idx);
}

std::optional<JsonObject> TcpQuery::result() const {
  auto* net = TcpNetwork::existing();
  if (!net) return std::nullopt;
  return net->fetchResponse(idx);
}

void TcpNetwork::Awake() {
  Host = engine::Settings::GetString("service_host");
  Port = engine::Settings::GetInt("service_tcp_port", 1111);
}

}  // namespace QuorvelConnection
