#pragma once
// A stand-in for the channels, ciphers and stores under the client: it records every request
// and answers with the reply a test queued for its action.

#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "account_client/game_server.h"

namespace sandrift_test {

using QuorvelLogin::Json;

struct SentRequest {
  std::string url;
  Json fields;
  std::vector<std::string> Keys() const {
    std::vector<std::string> k;
    for (auto it = fields.begin(); it != fields.end(); ++it) k.push_back(it.key());
    return k;
  }
};

class FakeService {
 public:
  std::vector<SentRequest> sent;
  std::map<std::string, std::deque<Json>> replies;  // by action; empty → the empty object
  std::map<std::string, std::string> prefs;
  std::vector<std::string> logLines;
  std::vector<std::pair<int, int>> localSaves;
  std::string playerID = "123.456.789";
  // When set, replies wait in `held` until the test releases them.
  bool hold = false;
  std::vector<std::function<void()>> held;
  int nextRandom = 42;
  // Cloud save
  bool httpFree = true;
  std::vector<std::pair<std::string, QuorvelLogin::FormPairs>> posts;
  std::vector<std::function<void(const std::string&, const std::string&)>> postDone;

  void Install() {
    sent.clear();
    replies.clear();
    hold = false;
    held.clear();
    prefs.clear();
    logLines.clear();
    localSaves.clear();
    QuorvelLogin::ServicePorts p;
    p.query = [this](const std::string& url, const Json& fields, std::function<void(const Json&)> onReply) {
      sent.push_back({url, fields});
      Json reply = Json::object();
      auto& q = replies[url];
      if (!q.empty()) {
        reply = q.front();
        q.pop_front();
      }
      if (hold) {
        held.push_back([onReply, reply] { if (onReply) onReply(reply); });
        return;
      }
      if (onReply) onReply(reply);
    };
    p.prefsHas = [this](const std::string& k) { return prefs.count(k) > 0; };
    p.prefsGet = [this](const std::string& k) { return prefs.count(k) ? prefs[k] : std::string(); };
    p.prefsSet = [this](const std::string& k, const std::string& v) { prefs[k] = v; };
    p.md5Sum = [](const std::string& s) { return "md5(" + s + ")"; };
    p.postEncrypt = [](const std::string& s) { return "enc:" + s; };
    p.postDecrypt = [](const std::string& s) -> std::optional<std::string> {
      if (s.rfind("enc:", 0) != 0) return std::nullopt;
      return s.substr(4);
    };
    p.rsaInit = [](const std::string& k) { return k == "modulus"; };
    p.randomRange = [this](int, int) { return nextRandom; };
    p.deviceId = [] { return "device-A"; };
    p.deviceModel = [] { return "TestModel"; };
    p.deviceNow = [] { return QuorvelLogin::DateTime{std::chrono::seconds{1000}}; };
    p.log = [this](const std::string& t) { logLines.push_back(t); };
    p.saveLocal = [this](int coin, int stage) { localSaves.emplace_back(coin, stage); };
    p.profilePlayerID = [this] { return playerID; };
    p.httpAvailable = [this] { return httpFree; };
    p.httpPost = [this](const std::string& path, const QuorvelLogin::FormPairs& form,
                        std::function<void(const std::string&, const std::string&)> done) {
      posts.emplace_back(path, form);
      postDone.push_back(std::move(done));
    };
    QuorvelLogin::GameServer::SetPorts(p);
    QuorvelLogin::GameServer::Clear();
    QuorvelLogin::GameServer::gameID.clear();
    QuorvelLogin::GameServer::gameVersion.clear();
    QuorvelLogin::GameServer::_accessToken.clear();
    QuorvelLogin::GameServer::gcm.clear();
  }

  void Reply(const std::string& url, Json reply) { replies[url].push_back(std::move(reply)); }
  const SentRequest& Last() const { return sent.back(); }
};

inline Json LoadFixture(const std::string& name) {
  std::ifstream in(std::string(SANDRIFT_FIXTURES_DIR) + "/account_client/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return Json::parse(ss.str());
}

}  // namespace sandrift_test
