/*
 * Runs the game's account client: it logs a player in, keeps the account state from the reply in
 * one process-wide object, and sends later requests for items, stages, coins, mail and support. A
 * login method raises loginInitiated and calls qloginWWW, whose reply HandleLoginReply turns into
 * the token, the service clock and the player lists. Later requests carry the game id from setGame
 * and the token from that login. The outside world is reached through the replaceable ServicePorts
 * table. Service errors go either to the caller's callback or to Swallow, depending on the
 * operation.
 */
#include "account_client/game_server.h"

#include <algorithm>
#include <utility>
#include <cmath>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "account_client/reply_read.h"

namespace QuorvelLogin {

namespace r = reply;

// updateMail sends these words as its action field, so they are part of the request format and
// must not change when an enumerator is renamed. A value outside the enum gives empty text.
const char* MailActionName(MailAction a) {
  switch (a) {
    case MailAction::SetRead: return "SetRead";
    case MailAction::Delete: return "Delete";
    case MailAction::CollectAttachment: return "CollectAttachment";
  }
  return "";
}

// The text goes out as the product field of IAP. A value outside the enum gives empty text.
const char* IAPProductName(IAPProduct p) {
  switch (p) {
    case IAPProduct::gem: return "gem";
    case IAPProduct::pack: return "pack";
    case IAPProduct::privilege: return "privilege";
  }
  return "";
}

const char* StatsActionName(StatsAction a) {
  switch (a) {
    case StatsAction::spend: return "spend";
    case StatsAction::set: return "set";
    case StatsAction::earn: return "earn";
  }
  return "";
}

// The enumerator's number is the index, so the names must stand in the order in which ItemAction
// declares its values. An enumerator inserted in the middle needs its name at the same place here,
// and the argument must be a declared action, because the index is used as it stands.
const char* ItemActionName(ItemAction a) {
  static const char* names[] = {"list", "listPrice", "sell", "buy", "use"};
  return names[static_cast<int>(a)];
}

const char* PetActionName(PetAction a) {
  static const char* names[] = {"list", "updateType", "updateStatus", "harvest"};
  return names[static_cast<int>(a)];
}

// Indexed by number like ItemActionName. The ten names cover the values 0 to 9, so value 7, for
// example, gives cxltask.
const char* BuildActionName(BuildAction a) {
  static const char* names[] = {"list", "listReq", "upgrade", "destroy", "cancel",
                                "complete", "task", "cxltask", "comtask", "collect"};
  return names[static_cast<int>(a)];
}

const char* FriendActionName(FriendAction a) {
  static const char* names[] = {"suggest", "search", "add", "cxlAdd", "confirm", "delete"};
  return names[static_cast<int>(a)];
}

// Fifteen names for the values 0 to 14, in the order of GuildAction.
const char* GuildActionName(GuildAction a) {
  static const char* names[] = {"list", "search", "create", "memberList", "disband", "join", "cxlJoin", "leave",
                                "transfer", "approve", "reject", "promote", "demote", "kick", "motto"};
  return names[static_cast<int>(a)];
}

// ---------------------------------------------------------------- process-wide object

namespace detail_game_server {
engine::Ref<GameServer>& Slot() {
  static engine::Ref<GameServer> slot;
  return slot;
}
// DefaultPorts runs once, when the ports are first touched. SetPorts replaces the table after
// that.
ServicePorts& PortSlot() {
  static ServicePorts ports = DefaultPorts();
  return ports;
}
}  // namespace detail_game_server

// Creates the client on first use and again once Clear or OnDestroy has set needInit. The object
// is kept across scene loads because the session belongs to the whole run. A rebuild destroys the
// old object, so callers should ask for the instance each time instead of storing the reference.
GameServer& GameServer::instance() {
  auto& slot = detail_game_server::Slot();
  if (needInit || !slot) {
    if (GameServer* old = slot.get()) engine::DestroyImmediate(old->gameObject());
    engine::GameObject* go = engine::GameObject::Create(kObjectName);
    engine::DontDestroyOnLoad(go);
    slot = go->AddComponent<GameServer>();
    // Cleared after the old object is gone, because its destruction may run OnDestroy, which sets
    // the flag again.
    needInit = false;
  }
  return *slot.get();
}

// Destroys the client without making a new one; the next instance() call does that. The game id
// and the access token are static members and keep their values.
void GameServer::Clear() {
  auto& slot = detail_game_server::Slot();
  if (GameServer* old = slot.get()) engine::DestroyImmediate(old->gameObject());
  slot = nullptr;
  needInit = true;
}

void GameServer::Update() {
  Tick(engine::Time::deltaTime, engine::Time::unscaledDeltaTime);
}

void GameServer::OnDestroy() {
  // Only the object in the slot may ask for a rebuild. Without this test, a replaced object that
  // is destroyed late would make instance() throw away its successor.
  if (detail_game_server::Slot().get() == this) needInit = true;
}

// Replaces the whole table, so a port left empty counts as absent. The methods here test a port
// before they call it and fall back to a default, an error or doing nothing.
void GameServer::SetPorts(ServicePorts ports) { detail_game_server::PortSlot() = std::move(ports); }
ServicePorts& GameServer::Ports() { return detail_game_server::PortSlot(); }

GameServer::GameServer() : _secondsPassed(std::make_unique<LogTime>(1.0f, 1.0f)) {
  auto& p = Ports();
  // The value stored under push is sent as the gcm field of each login.
  if (p.prefsHas && p.prefsHas("push") && p.prefsGet) gcm = p.prefsGet("push");
  imei = "";
}

GameServer::~GameServer() = default;

void GameServer::Log(const std::string& text) const {
  auto& p = Ports();
  if (p.log) p.log(text);
}

// Splits a nine-character id into threes, so 123456789 becomes 123.456.789. Other lengths come
// back unchanged, which also keeps an id that already has its dots, eleven characters long, from
// being split again.
std::string DottedPid(const std::string& pid) {
  if (pid.size() != 9) return pid;
  return pid.substr(0, 3) + "." + pid.substr(3, 3) + "." + pid.substr(6, 3);
}

// Reverses DottedPid, and leaves an id without dots as it is.
std::string UndottedPid(const std::string& pid) {
  std::string s = pid;
  std::erase(s, '.');
  return s;
}

// The fields that the later requests have in common; each caller adds its own. The token is read
// at the time of the call, so a request carries the one from the latest login.
Json GameServer::Head() const {
  Json j = Json::object();
  j["game"] = gameID;
  j["accessToken"] = _accessToken;
  return j;
}

// Prefers the id held by the profile store and takes the login's id only if that port is absent.
// An empty id from the port is passed on and not replaced.
std::string GameServer::ProfilePid() const {
  auto& p = Ports();
  return UndottedPid(p.profilePlayerID ? p.profilePlayerID() : _pinfo.pid);
}

// A true result means the reason has already gone to fail, so the caller only has to return. The
// game id is tested first, so when both values are missing the message speaks of the game id.
bool GameServer::GuardFails(const std::string& check, const std::function<void(const std::string&)>& fail) const {
  if (gameID.empty()) {
    fail("GameServer." + check + " : Game ID not set");
    return true;
  }
  if (_accessToken.empty()) {
    fail("GameServer." + check + " : No access token");
    return true;
  }
  return false;
}

// Without a query port the handler runs before Send returns; otherwise the port decides when.
// Callers must therefore finish their own changes before calling Send.
void GameServer::Send(const std::string& url, const Json& fields, std::function<void(const Json&)> onReply) {
  auto& p = Ports();
  if (!p.query) {
    // Without a channel the reply is the empty object, as when the service never answers.
    Log("GameServer: no query channel for " + url);
    if (onReply) onReply(Json::object());
    return;
  }
  // A reply that comes after the client object went away has nobody left to update.
  engine::Ref<GameServer> self = this;
  p.query(url, fields, [self, onReply = std::move(onReply)](const Json& reply) {
    // Handlers in this file capture a bare this pointer. This test is what keeps them from running
    // on a destroyed client.
    if (!self) return;
    if (onReply) onReply(reply);
  });
}

// Returns the number that RemoveSwallowedErrorListener needs. Numbers come from a counter and are
// not handed out again after a removal.
int GameServer::AddSwallowedErrorListener(SwallowedErrorListener listener) {
  int id = nextListenerId++;
  swallowedListeners[id] = std::move(listener);
  return id;
}

void GameServer::RemoveSwallowedErrorListener(int id) { swallowedListeners.erase(id); }

// The end point for operations that keep a service error from their callback. The error is logged,
// kept as the last one and told to the listeners, who are then the only ones to hear of it as it
// happens.
void GameServer::Swallow(const std::string& operation, const std::string& err) {
  Log(operation + " : " + err);
  lastSwallowedError = err;
  // The loop walks a copy, so a listener may add or remove listeners while it runs. One removed
  // during this pass can still be called in it.
  auto listeners = swallowedListeners;
  for (auto& [id, f] : listeners)
    if (f) f(operation, err);
}

// ---------------------------------------------------------------- login

void GameServer::setGame(const std::string& id, const std::string& version) {
  // The login methods refuse to start while this id is empty.
  gameID = id;
  gameVersion = version;
  auto& p = Ports();
  if (p.log) p.log(id + " : " + version);
}

// Fetches the public key, deciphers it and installs it. The reply handler and the keyWaits entry
// share one settled flag, so after either side has settled the wait, a late reply is ignored and
// the callback is not called a second time from here.
void GameServer::updatePKey(QuorvelProfileCallback callback) {
  auto& p = Ports();
  auto settled = std::make_shared<bool>(false);
  keyWaits.push_back(KeyWait{0, callback, settled});
  if (!p.getPublicKey) {
    *settled = true;
    if (callback) callback("No key channel", "");
    return;
  }
  p.getPublicKey([settled, callback](const std::string& err, const std::string& body) {
    if (*settled) return;
    *settled = true;
    if (!err.empty()) {
      if (callback) callback(err, "");
      return;
    }
    // Looked up again at reply time, so a table set in the meantime is the one used.
    auto& ports = GameServer::Ports();
    std::optional<std::string> key = ports.postDecrypt ? ports.postDecrypt(body) : std::nullopt;
    // A key that does not decipher or install would end the fetch without an answer; say so instead.
    if (!key || !ports.rsaInit || !ports.rsaInit(*key)) {
      if (callback) callback("Invalid public key", "");
      return;
    }
    if (callback) callback("", "");
  });
}

// Logs in with an id and password joined in one string, which qloginWWW takes apart.
void GameServer::rlogin(const std::string& pass, const std::string& language, QuorvelProfileCallback callback) {
  if (gameID.empty()) {
    if (callback) callback("GameServer.login : Game ID not set", "");
    return;
  }
  lang = language;
  // qloginWWW sends nothing unless this flag is up, and it lowers the flag itself. Each login
  // method must therefore raise it just before the call.
  loginInitiated = true;
  qloginWWW("", "", "Player", language, pass, std::move(callback));
}

// With neither a password nor a device request, qloginWWW takes the player id from the stored
// login entry, if there is one.
void GameServer::qlogin(const std::string& nick, const std::string& language, QuorvelProfileCallback callback) {
  if (gameID.empty()) {
    if (callback) callback("GameServer.login : Game ID not set", "");
    return;
  }
  lang = language;
  loginInitiated = true;
  qloginWWW("", "", nick, language, "", std::move(callback));
}

void GameServer::loginGoogle(const std::string& language, const std::string& idToken, const std::string& displayName,
                             QuorvelProfileCallback callback) {
  if (gameID.empty()) {
    if (callback) callback("GameServer.login : Game ID not set", "");
    return;
  }
  lang = language;
  loginInitiated = true;
  _choice = -1;
  loginCB = callback;
  // The e-mail address is known once the service has read it from the token (the reply's "googleID").
  _pGpgInfo = PlayerGooglePlayGameInfo{"", displayName, ""};
  // HandleLoginReply fills _pinfo before it calls back, so googleID is ready when this wrapper
  // copies it, and the caller's callback already sees the complete Google data.
  qloginWWW("", "", displayName, language, "",
            [this, callback](const std::string& err, const std::string& message) {
              if (err.empty()) _pGpgInfo.id = _pinfo.googleID;
              if (callback) callback(err, message);
            },
            idToken);
}

// Logs in by this device's identifier. The known id and the request for this mode travel to
// qloginWWW in two members, because its parameters have no place for them.
void GameServer::deviceLogin(const std::string& knownId, const std::string& language, QuorvelProfileCallback callback) {
  if (gameID.empty()) {
    if (callback) callback("GameServer.login : Game ID not set", "");
    return;
  }
  lang = language;
  loginInitiated = true;
  deviceLoginNext_ = true;
  deviceLoginId_ = knownId;
  qloginWWW("", "", "Player", language, "", std::move(callback));
}

// Builds and sends the login request. The account comes from the first source that applies: the
// password string, then a device login, then the stored entry. If none applies, the request has no
// id field at all, which differs from the id 0 sent for an unreadable entry.
void GameServer::qloginWWW(const std::string& fb, const std::string& google, const std::string& nick,
                           const std::string& language, const std::string& pass, QuorvelProfileCallback callback,
                           const std::string& idToken) {
  if (!loginInitiated) return;
  loginInitiated = false;
  auto& p = Ports();
  Json f = Json::object();
  f["game"] = gameID;
  f["gameVer"] = gameVersion;
  f["lang"] = language;
  f["model"] = p.deviceModel ? p.deviceModel() : std::string();
  // Read and cleared in one step before the branches, so the device mode cannot carry over into a
  // later login, even when this one goes by password.
  const bool byDevice = std::exchange(deviceLoginNext_, false);
  if (!pass.empty()) {
    // The first nine characters are the id and the rest is the password, so 123456789abc gives the
    // id 123456789 and the password abc. With nine characters or fewer the password is empty.
    f["id"] = pass.substr(0, 9);
    f["pass"] = pass.size() > 9 ? pass.substr(9) : std::string();
  } else if (byDevice) {
    const std::string id = UndottedPid(deviceLoginId_);
    const bool digits = id.size() == 9 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Nine digits are at most 999999999, which fits in 32 bits. Leading zeros disappear, so
    // 000012345 is sent as 12345. An id that is not nine digits asks for recovery instead.
    if (digits) f["id"] = r::ToInt32(std::stod(id));
    else f["recover"] = 1;
  } else if (p.prefsHas && p.prefsHas("log")) {
    std::string entry;
    if (p.postDecrypt && p.prefsGet) entry = p.postDecrypt(p.prefsGet("log")).value_or("");
    // A usable entry starts with nine id characters, so a shorter one is treated like an entry
    // that did not decipher, and the id becomes 0.
    if (entry.size() < 9) entry.clear();
    std::string head = entry.substr(0, std::min<size_t>(9, entry.size()));
    bool digits = !head.empty() && std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; });
    f["id"] = digits ? r::ToInt32(std::stod(head)) : 0;
  }
  f["nick"] = nick;
  f["device"] = p.deviceId ? p.deviceId() : std::string();
  // The old identifier goes along only if there is one and it differs from the one just set as
  // device.
  if (std::string old = p.legacyDeviceId ? p.legacyDeviceId() : std::string(); !old.empty() && old != f["device"])
    f["oldDevice"] = old;
  f["gcm"] = gcm;
  // At most one of the two is sent, and fb wins if both are given. The identity token below does
  // not depend on either.
  if (!fb.empty())
    f["fb"] = fb;
  else if (!google.empty())
    f["google"] = google;
  if (!idToken.empty()) f["idToken"] = idToken;
  Send("qlogin", f, [this, callback](const Json& reply) { HandleLoginReply(reply, callback); });
}

void GameServer::RestartCounter() {
  // This is LogTime's own release, not that of the unique_ptr, so the assignment below still frees
  // the old object.
  if (_secondsPassed) _secondsPassed->release();
  _secondsPassed = std::make_unique<LogTime>(1.0f, 1.0f);
}

// Adds the whole seconds counted since the login to the time the service gave. A login at 12:00:00
// with 90.7 on the counter gives 12:01:30. RestartCounter therefore has to go together with each
// new _serverTime.
DateTime GameServer::ServerTime() const {
  int secs = _secondsPassed ? static_cast<int>(_secondsPassed->time()) : 0;
  return _serverTime + std::chrono::seconds(secs);
}

// Text that does not parse counts as the present moment of the service clock, so a missing
// cooldown reads as already due.
DateTime GameServer::GameTime(const std::string& text) const {
  auto t = r::ParseRecordTime(text);
  return t ? *t : ServerTime();
}

Reward ParseCheckinReward(const std::string& text) {
  Reward rw;
  r::ParseRewardText(text, rw, false);
  return rw;
}

Trophy ParseTrophy(const Json& j) {
  Trophy t;
  t.TrophyName = r::Text(j, "name");
  t.category = r::Int(j, "category");
  t.field = r::Text(j, "field");
  t.count = r::Int(j, "count");
  t.collected = r::Double(j, "collected") > 0;
  // Stands until ParseRewardText finds a type, so a trophy without a readable reward is not taken
  // for one of a real type.
  t.reward.rewardType = -1;
  r::ParseRewardText(r::Text(j, "reward"), t.reward, true);
  return t;
}

// Needs the client for its clock, since unreadable cooldowns become the current service time. The
// clock must therefore be set before pets are parsed.
Pet ParsePet(const Json& j, const GameServer& gs) {
  Pet p;
  p.id = r::Int(j, "petID");
  p.type = r::Text(j, "type");
  p.rank = r::Int(j, "rank");
  p.gender = r::Int(j, "gender");
  p.status = r::Int(j, "status");
  p.name = r::Text(j, "name");
  p.level = r::Int(j, "level");
  p.xp = r::Int(j, "xp");
  p.cooldown1 = gs.GameTime(r::Text(j, "cooldown1"));
  p.cooldown2 = gs.GameTime(r::Text(j, "cooldown2"));
  return p;
}

Pet GameServer::PetFrom(const Json& j) const { return ParsePet(j, *this); }

// Reads both friends and invitations. For an invitation the level is playerLvl plus one, so 4
// becomes 5, while friendship and cooldown are not read and keep their defaults.
Friend ParseFriend(const Json& j, const GameServer& gs, bool invite) {
  Friend f;
  f.id = r::Int(j, "pid");
  f.fbid = r::Text(j, "fbid");
  f.nick = r::Text(j, "nick");
  f.level = r::Int(j, "playerLvl") + (invite ? 1 : 0);
  if (!invite) {
    f.friendship = r::Int(j, "friendship");
    f.cooldown = gs.GameTime(r::Text(j, "cooldown"));
  }
  f.lastSeen = gs.GameTime(r::Text(j, "loginTime"));
  if (r::Has(j, "type")) {
    f.hero.type = r::Text(j, "type");
    f.hero.level = r::Int(j, "level");
  }
  // The keys p1 to p6 carry pet types and p1l to p6l their levels, with key 1 going to index 0. A
  // key that is absent leaves its slot at the default, so gaps do not shift the others.
  for (int k = 1; k <= 6; ++k) {
    std::string key = "p" + std::to_string(k);
    if (r::Has(j, key)) f.pets[k - 1].type = r::Text(j, key);
    if (r::Has(j, key + "l")) f.pets[k - 1].level = r::Int(j, key + "l");
  }
  return f;
}

namespace detail_game_server {
// Returns a reference into the reply, which must outlive its use. A missing key or a value that is
// not an array gives a shared empty array, so loops over it run zero times and need no test.
const Json& ArrayOf(const Json& reply, const char* key) {
  static const Json empty = Json::array();
  if (!reply.is_object()) return empty;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return empty;
  return *it;
}

// Returns a copy. Null, an empty array and an empty object all become an empty object, so a
// collection that arrives as an empty list can still take named entries later.
Json WholeOrEmpty(const Json& reply, const char* key) {
  if (!reply.is_object()) return Json::object();
  auto it = reply.find(key);
  if (it == reply.end() || it->is_null() || (it->is_structured() && it->empty())) return Json::object();
  return *it;
}

Hero ParseHero(const Json& j) {
  Hero h;
  h.id = r::Int(j, "hid");
  h.type = r::Text(j, "type");
  h.rank = r::Int(j, "rank");
  h.status = r::Int(j, "status");
  h.level = r::Int(j, "level");
  h.xp = r::Int(j, "xp");
  // Keys count from 1 and indices from 0, so sta1 and sk1 fill index 0.
  for (int k = 0; k < 6; ++k) {
    h.stats[k] = r::Int(j, "sta" + std::to_string(k + 1));
    h.skill[k] = r::Int(j, "sk" + std::to_string(k + 1));
  }
  return h;
}
}  // namespace detail_game_server

// Turns a login reply into session state, in an order that matters. The clock comes before the
// lists, because times that do not parse fall back to it. The player info comes before the local
// save, because the default port claims the save for that pid. The stored login entry is written
// last.
void GameServer::HandleLoginReply(const Json& reply, const QuorvelProfileCallback& callback) {
  using detail_game_server::ArrayOf;
  using detail_game_server::WholeOrEmpty;
  auto& p = Ports();
  // A failed reply returns before anything is changed, so the data of an earlier login stays.
  if (r::Failed(reply, callback, "")) return;
  _accessToken = r::Unquoted(reply, "accessToken");
  RestartCounter();
  std::string timeText = r::Text(reply, "time");
  auto t = r::ParseClock(timeText);
  if (!t) {
    // The device clock stands in so that ServerTime still works, but the login ends here with an
    // error. The token is already the new one, while the player data is still what it was before.
    _serverTime = p.deviceNow ? p.deviceNow() : std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (callback) callback("Failed to parse server time", timeText);
    return;
  }
  _serverTime = *t;

  // Reset as a whole, so fields that a reply may lack, such as those of the guild, do not survive
  // from an earlier player.
  _pinfo = PlayerInfo{};
  _pinfo.id = r::Int(reply, "pid");
  _pinfo.pid = DottedPid(r::Unquoted(reply, "pid"));
  _pinfo.nick = r::Unquoted(reply, "nick");
  _pinfo.googleID = r::Unquoted(reply, "googleID");
  _pinfo.fbID = r::Unquoted(reply, "fbID");
  _pinfo.checkinRow = r::Int(reply, "checkinRow");
  _pinfo.checkinTotal = r::Int(reply, "checkinTotal");
  // A row of 0 allows the check-in whatever canCollect says.
  _pinfo.canCheckin = _pinfo.checkinRow == 0 || r::Double(reply, "canCollect") > 0;
  _pinfo.friendCount = r::Int(reply, "frdCount");
  _pinfo.pass = r::Text(reply, "pass");
  // The row counts to seven and then starts over: 3 gives 4, while 7 or more gives 1.
  _pinfo.nextCheckin = _pinfo.checkinRow >= 7 ? 1 : _pinfo.checkinRow + 1;

  // Each list is emptied before it is filled, so a second login replaces the entries instead of
  // adding to them.
  _petList.clear();
  for (auto& e : ArrayOf(reply, "pet")) _petList.push_back(PetFrom(e));
  _exchangeRate.clear();
  for (auto& e : ArrayOf(reply, "exchange"))
    _exchangeRate.push_back(ExchangeRate{r::Text(e, "fromCur"), r::Text(e, "toCur"), r::Double(e, "pay"),
                                         r::Double(e, "receive"), r::Text(e, "remarks")});
  _checkin.clear();
  for (auto& e : ArrayOf(reply, "checkin")) _checkin.push_back(ParseCheckinReward(r::Text(e, "reward")));
  _trophy.clear();
  for (auto& e : ArrayOf(reply, "trophy")) _trophy.push_back(ParseTrophy(e));
  _daily.clear();
  for (auto& e : ArrayOf(reply, "daily")) {
    // Daily entries have the same keys as trophies, so the trophy parser reads them and the result
    // is copied over.
    Trophy t2 = ParseTrophy(e);
    _daily.push_back(DailyMission{t2.TrophyName, t2.category, t2.field, t2.count, t2.reward, t2.collected});
  }
  _heroList.clear();
  for (auto& e : ArrayOf(reply, "hero")) _heroList.push_back(detail_game_server::ParseHero(e));
  _deckList.clear();
  for (auto& e : ArrayOf(reply, "deck")) {
    Deck d;
    d.id = r::Int(e, "deckID");
    d.hero = r::Int(e, "hid");
    for (int k = 0; k < 6; ++k) d.pets[k] = r::Int(e, "pet" + std::to_string(k + 1));
    _deckList.push_back(d);
  }
  _friendList.clear();
  for (auto& e : ArrayOf(reply, "friend")) _friendList.push_back(ParseFriend(e, *this, false));
  _inviteList.clear();
  for (auto& e : ArrayOf(reply, "invite")) _inviteList.push_back(ParseFriend(e, *this, true));
  const Json& builds = ArrayOf(reply, "build");
  // There is one slot per entry, but an entry goes to the slot named by its pos and not by its
  // place in the reply. Three entries allow the positions 0 to 2, and a slot that no entry names
  // keeps a default Build.
  _buildList.assign(builds.size(), Build{});
  for (auto& e : builds) {
    int pos = r::Int(e, "pos");
    // A position outside the list would have aborted the whole login; the entry is skipped.
    if (pos < 0 || pos >= static_cast<int>(_buildList.size())) {
      Log("GameServer: build entry with position " + std::to_string(pos) + " skipped");
      continue;
    }
    Build b;
    b.id = r::Int(e, "bID");
    b.type = r::Text(e, "type");
    b.rank = r::Int(e, "rank");
    b.status = r::Int(e, "status");
    b.task = r::Int(e, "task");
    b.upgrade = r::Int(e, "upgrade");
    // The task fields are read only while a task is set, so otherwise they keep the defaults of
    // Build. The upgrade fields below follow the same rule.
    if (b.task > 0) {
      b.rID = r::Int(e, "rID");
      b.multiple = r::Int(e, "multiple");
      b.taskFinish = GameTime(r::Text(e, "taskFinish"));
    }
    if (b.upgrade > 0) {
      b.brID = r::Int(e, "brID");
      b.upgradeFinish = GameTime(r::Text(e, "upgradeFinish"));
    }
    b.cooldown = GameTime(r::Text(e, "cooldown"));
    _buildList[pos] = b;
  }

  _galleryList = WholeOrEmpty(reply, "gallery");
  _itemList = WholeOrEmpty(reply, "item");
  _priceList = WholeOrEmpty(reply, "itemprice");
  _achieve = WholeOrEmpty(reply, "achieve");
  _dailyDone = WholeOrEmpty(reply, "dailyDone");
  const Json& recipes = ArrayOf(reply, "recipes");
  // A list with entries is wrapped as the member named array and one without becomes an empty
  // object, so the holder is an object in both cases. The building requirements below are stored
  // the same way.
  _alchemyRecipes = recipes.empty() ? Json::object() : Json{{"array", recipes}};
  const Json& breq = ArrayOf(reply, "buildReq");
  _bReq = breq.empty() ? Json::object() : Json{{"array", breq}};
  if (r::Has(reply, "guild") && reply["guild"].is_object()) {
    const Json& g = reply["guild"];
    _pinfo.guildID = r::Int(g, "guildID");
    _pinfo.guildRole = r::Int(g, "role");
    _pinfo.guildName = r::Text(g, "guildName");
    _pinfo.guildLevel = r::Int(g, "level");
    _pinfo.guildWeekly = r::Int(g, "weekly");
    _pinfo.guildTime = GameTime(r::Text(g, "updateTime"));
  }

  // Anything but an object becomes an empty one, because sendMail later writes the coin balance
  // into it by name.
  _pStats = (r::Has(reply, "stats") && reply["stats"].is_object()) ? reply["stats"] : Json::object();
  if (p.saveLocal) p.saveLocal(r::Int(_pStats, "coin"), r::Int(_pStats, "Stage"));

  std::string langText = r::Text(reply, "lang");
  // Each pair of backslash and quote becomes a plain quote. The step of pos passes the quote just
  // put in, so the search always moves forward.
  for (size_t pos = 0; (pos = langText.find("\\\"", pos)) != std::string::npos; ++pos) langText.replace(pos, 2, "\"");
  // Runs before the login entry below is stored, so the callback must not count on finding the new
  // entry yet.
  if (callback) callback("", langText);

  if (!_pinfo.fbID.empty()) Log("GameServer: profile pictures are not downloaded by this game");

  // The entry's first nine characters are the player id; a shorter id is padded so that it reads back whole.
  std::string id = UndottedPid(_pinfo.pid);
  // An id of 12345 is stored as 000012345, and qloginWWW turns it back into 12345. Text with other
  // characters is not padded.
  if (id.size() < 9 && !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    id = std::string(9 - id.size(), '0') + id;
  int draw = p.randomRange ? p.randomRange(1, 999999999) : 1;
  // All three ports are needed to make and store the entry. If one is absent, an earlier entry
  // stays as it is.
  if (p.postEncrypt && p.prefsSet && p.md5Sum) {
    // A cipher that gives nothing would replace a working entry with one that reads back as no
    // player, and the next login would open a new account: the old entry stays instead.
    std::string entry = p.postEncrypt(id + p.md5Sum(std::to_string(draw)));
    if (entry.empty())
      Log("GameServer: login entry not stored, the cipher gave no text");
    else
      p.prefsSet("log", entry);
  }
}

// ---------------------------------------------------------------- player data operations

void GameServer::LoadItem_Server(const std::string& Target, QuorvelJsonCallback cb) {
  // The caller names the account here, and Target goes out exactly as given, without the removal
  // of dots that ProfilePid does.
  Json f = Head();
  f["type"] = "item";
  f["pid"] = Target;
  Send("loadManager", f, [this, cb](const Json& reply) {
    // On a service error cb is not called at all. A caller that waits for it learns of the failure
    // only through a swallowed-error listener or lastSwallowedError. The same holds for the other
    // operations that return through Swallow.
    if (r::Has(reply, "error")) return Swallow("LoadItem_Server", r::Text(reply, "error"));
    if (cb) cb("", reply);
  });
}

void GameServer::LoadCharater_Server(const std::string& Target, QuorvelJsonCallback cb) {
  Json f = Head();
  // This text goes out in the request with exactly this spelling, so it must not be tidied up with
  // the names around it.
  f["type"] = "LoadCharater";
  f["pid"] = Target;
  Send("loadManager", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("LoadCharater_Server", r::Text(reply, "error"));
    if (cb) cb("", reply);
  });
}

void GameServer::LoadCardPool_Server(QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["type"] = "CardPool";
  Send("loadManager", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("LoadCardPool_Server", r::Text(reply, "error"));
    if (cb) cb("", reply);
  });
}

void GameServer::LoadStage_Server(QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  Send("loadStage", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("LoadStage_Server", r::Text(reply, "error"));
    if (cb) cb("", reply);
  });
}

// ApplyServiceConfig makes this the stage sender of SaveManager with a null callback, so errors of
// those saves show up only through Swallow.
void GameServer::SaveStage_Server(int stageNo, QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["qty"] = stageNo;
  Send("saveStage", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("SaveStage_Server", r::Text(reply, "error"));
    if (cb) cb("", reply);
  });
}

// Leaves the local stats untouched, so a caller that needs the new balance has to take it from the
// reply.
void GameServer::AddCoin_Server(int addcoin, QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["addcoin"] = addcoin;
  Send("addCoin", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("AddCoin_Server", r::Text(reply, "error"));
    if (cb) cb("", reply);
  });
}

// Unlike the operations around it, this one gives service errors to the callback, together with
// the reply.
void GameServer::BattleReward_Server(const std::string& battle, int coin, int stage, QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["battle"] = battle;
  f["coin"] = coin;
  // From -1 upwards the stage is sent. A smaller number, such as -2, leaves the field out
  // altogether.
  if (stage >= -1) f["stage"] = stage;
  Send("battleReward", f, [cb](const Json& reply) {
    if (!cb) return;
    if (r::Has(reply, "error")) return cb(r::Text(reply, "error"), reply);
    // The empty object that Send gives when there is no query port has no error member either. The
    // missing coin field is what shows that no real answer came.
    if (!r::Has(reply, "coin")) return cb("No reply", reply);
    cb("", reply);
  });
}

void GameServer::LevelUp_Server(int Cost, const std::string& type, QuorvelJsonCallback cb) {
  Json f = Head();
  f["cost"] = Cost;
  f["type"] = type;
  f["pid"] = ProfilePid();
  Send("charaLevelUp", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("LevelUp_Server", r::Text(reply, "error"));
    if (cb) cb("", reply);
  });
}

void GameServer::DrawTest(int flag, int drawMax, const std::string& poolName, QuorvelJsonCallback cb) {
  Json f = Head();
  // Two accounts travel in this request: the fixed catalogue account as targetID and the current
  // profile as pid.
  f["targetID"] = kCatalogueAccount;
  f["pid"] = ProfilePid();
  f["drawMax"] = drawMax;
  f["PoolType"] = poolName;
  f["upDataCoin"] = flag;
  Send("Draw", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("DrawTest", r::Text(reply, "error"));
    Log(reply.dump());
    if (cb) cb("", reply);
  });
}

// Sends the same request as FreeCoin_Server, but the caller gets text instead of the JSON reply.
void GameServer::GetADCoin(QuorvelProfileCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  Send("coinUpDate", f, [cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // An object has no text value of its own; only a bare text reply would carry one.
    if (cb) cb("", reply.is_string() ? reply.get<std::string>() : std::string());
  });
}

void GameServer::FreeCoin_Server(QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  Send("coinUpDate", f, [cb](const Json& reply) {
    // The reply goes along with the error, so the caller can read more than the message.
    if (r::Failed(reply, cb, reply)) return;
    if (cb) cb("", reply);
  });
}

void GameServer::GoogleIdUpdate_Server(const std::string& idToken, const std::string& GoogleNick,
                                       QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["idToken"] = idToken;
  f["googleNick"] = GoogleNick;
  Send("googleIDUpDate", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    Log(reply.dump());
    if (cb) cb("", reply);
  });
}

// Only the service is told. The lang member keeps the language given at login.
void GameServer::Languagedate_Server(const std::string& language, QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["lang"] = language;
  Send("languageUpDate", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    Log(reply.dump());
    if (cb) cb("", reply);
  });
}

void GameServer::IAP(IAPProduct product, const std::string& orderID, const std::string& sku,
                     const std::string& receipt, const std::string& signature, const std::string& reason,
                     QuorvelJsonCallback cb) {
  Json f = Head();
  f["product"] = IAPProductName(product);
  // Arguments that are empty are left out of the request instead of being sent as empty text.
  if (!sku.empty()) f["sku"] = sku;
  if (!orderID.empty()) f["orderID"] = orderID;
  if (!receipt.empty()) f["receipt"] = receipt;
  if (!signature.empty()) f["signature"] = signature;
  if (!reason.empty()) f["reason"] = reason;
  Send("newiap-gp", f, [cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    // There are three outcomes. A service error has already been reported above, Success hands
    // over the reply, and any other answer calls back without an error but with a null value.
    // Callers must therefore test the value and not only the error text.
    if (reply.is_object() && reply.contains("result") && reply["result"].is_string() &&
        reply["result"].get<std::string>() == "Success") {
      if (cb) cb("", reply);
      return;
    }
    if (cb) cb("", Json());
  });
}

// The level travels as qty. The local item list is not changed, so it shows the new item only
// after another login.
void GameServer::AddItem(const std::string& itemName, int level, QuorvelProfileCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["SaveType"] = "item";
  f["item"] = itemName;
  f["qty"] = level;
  Send("saveManager", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("AddItem", r::Text(reply, "error"));
    if (cb) cb("", "");
  });
}

void GameServer::AddItemBase(const std::string& itemName, int level, QuorvelProfileCallback cb) {
  Json f = Head();
  // Writes to the fixed catalogue account and not to the player's own, which together with
  // SaveType sets this request apart from AddItem.
  f["pid"] = kCatalogueAccount;
  f["SaveType"] = "itemBase";
  f["item"] = itemName;
  f["qty"] = level;
  Send("saveManager", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("AddItemBase", r::Text(reply, "error"));
    if (cb) cb("", "");
  });
}

void GameServer::SaveCharaterBase_Server(const std::string& charaterNo, QuorvelJsonCallback cb) {
  Json f = Head();
  f["pid"] = kCatalogueAccount;
  f["SaveType"] = "CharaterBase";
  f["qty"] = 0;
  f["type"] = charaterNo;
  Send("saveManager", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("SaveCharaterBase_Server", r::Text(reply, "error"));
    Log(reply.dump());
    if (cb) cb("", reply);
  });
}

void GameServer::Test(QuorvelProfileCallback cb) {
  Json f = Head();
  f["pid"] = ProfilePid();
  f["type"] = "players";
  // One above the level from the last login. The stats are not changed here, so with 4 in them two
  // calls in a row both send 5.
  f["playerLvl"] = r::Int(_pStats, "playerLvl") + 1;
  Send("saveManager", f, [this, cb](const Json& reply) {
    if (r::Has(reply, "error")) return Swallow("Test", r::Text(reply, "error"));
    if (cb) cb("", "");
  });
}

// ---------------------------------------------------------------- mail and support

void GameServer::getMail(QuorvelProfileCallback cb) {
  if (GuardFailsTo("getMail", cb, "")) return;
  Send("getMail", Head(), [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // Emptied only once the reply has passed the failure test, so a failed request keeps the mail
    // loaded before.
    mailCache.clear();
    for (auto& e : detail_game_server::ArrayOf(reply, "array")) {
      QuorvelLogin::Mail m;
      m.mid = r::Int(e, "mid");
      m.sender = r::Text(e, "sender");
      m.senderID = r::Int(e, "senderID");
      m.subject = r::Text(e, "subject");
      m.message = r::Text(e, "message");
      m.url = r::Text(e, "url");
      m.isRead = r::Double(e, "isRead") > 0;
      m.isCollected = r::Double(e, "isCollected") > 0;
      m.date = r::Text(e, "createTime");
      // Stays at -1 if the text yields no reward. updateMail credits the types 1 and 2 only, so
      // such a mail adds nothing when collected.
      m.reward.rewardType = -1;
      r::ParseRewardText(r::Text(e, "reward"), m.reward, false);
      mailCache.push_back(m);
    }
    if (cb) cb("", "");
  });
}

// SetRead and Delete change the cache before the service answers and are not taken back if it
// refuses; the next successful getMail brings the service's view again. CollectAttachment waits
// for a reply without error, because it credits goods to the player.
void GameServer::updateMail(int MailID, MailAction action, QuorvelProfileCallback cb) {
  if (GuardFailsTo("updateMail", cb, "")) return;
  if (action == MailAction::SetRead) {
    for (auto& m : mailCache)
      if (m.mid == MailID) m.isRead = true;
  } else if (action == MailAction::Delete) {
    std::erase_if(mailCache, [MailID](const QuorvelLogin::Mail& m) { return m.mid == MailID; });
  }
  Json f = Head();
  f["mid"] = std::to_string(MailID);
  f["action"] = MailActionName(action);
  Send("updateMail", f, [this, cb, MailID, action](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (action == MailAction::CollectAttachment) {
      // The mail is looked up again by its id, since the cache may have been reloaded or the mail
      // deleted while the request was under way.
      auto it = std::find_if(mailCache.begin(), mailCache.end(),
                             [MailID](const QuorvelLogin::Mail& m) { return m.mid == MailID; });
      if (it != mailCache.end()) {
        it->isCollected = true;
        // Type 1 adds the amount to the count already held, so 3 held and 2 received give 5. Type
        // 2 reads a pet from the reply itself and puts it at the front of the list.
        if (it->reward.rewardType == 1) {
          if (!_itemList.is_object()) _itemList = Json::object();
          int have = _itemList.contains(it->reward.item) ? r::ValueInt(_itemList[it->reward.item]) : 0;
          _itemList[it->reward.item] = have + r::ToInt32(it->reward.amount);
        } else if (it->reward.rewardType == 2) {
          _petList.insert(_petList.begin(), PetFrom(reply));
        }
      }
    }
    if (cb) cb("", "");
  });
}

void GameServer::getQnA(QuorvelProfileCallback cb) {
  if (GuardFailsTo("getQnA", cb, "")) return;
  // Without a message field this request fetches the entries. sendQnA uses the same address with a
  // message to add one.
  Send("QnAquery", Head(), [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    QnACache.clear();
    // The flag of an entry is true when its QnA value is 0.
    for (auto& e : detail_game_server::ArrayOf(reply, "array"))
      QnACache.push_back(QuorvelLogin::QnA{r::Text(e, "message"), r::Int(e, "QnA") == 0});
    if (cb) cb("", "");
  });
}

void GameServer::sendQnA(const std::string& message, QuorvelProfileCallback cb) {
  if (GuardFailsTo("sendQnA", cb, "")) return;
  auto& p = Ports();
  Json f = Head();
  // The digest covers the game id and the token joined without a separator. Without a digest port
  // the field is empty.
  f["hash"] = p.md5Sum ? p.md5Sum(gameID + _accessToken) : std::string();
  f["message"] = message;
  Send("QnAquery", f, [cb](const Json& reply) {
    // One call serves both outcomes, as the error text of the reply is itself the first argument.
    if (cb) cb(r::Text(reply, "error"), "");
  });
}

namespace detail_game_server {
// The shared body of both sendMail overloads. The amount comes twice: as Json, so that either
// integer width is sent unchanged, and as a float for the fee. The send function given by the
// overloads leads to Send, which drops replies once the client is gone, and that keeps the
// captured reference valid.
void SendMailImpl(GameServer& gs, int receiver, const std::string& subject, const std::string& message, Json coin,
                  float coinAmount, QuorvelProfileCallback cb, const std::function<void(const std::string&, const Json&, std::function<void(const Json&)>)>& send) {
  Json f = Json::object();
  f["game"] = GameServer::gameID;
  f["accessToken"] = GameServer::_accessToken;
  f["receiver"] = receiver;
  f["subject"] = subject;
  f["message"] = message;
  f["coin"] = coin;
  send("sendMail", f, [&gs, cb, coinAmount](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // The fee is computed in single precision, as the service does.
    float charged = std::ceil(coinAmount * 1.05f);
    double have = r::Double(gs._pStats, "coin");
    double left = have - static_cast<double>(charged);
    // A whole result goes back as an integer, so the balance keeps its integer form in the JSON.
    // The limit lies just under 2 to the power of 53, up to which a double holds each whole number
    // exactly.
    if (std::floor(left) == left && std::fabs(left) < 9e15)
      gs._pStats["coin"] = static_cast<int64_t>(left);
    else
      gs._pStats["coin"] = left;
    if (cb) cb("", r::Text(reply, "receiver"));
  });
}
}  // namespace detail_game_server

void GameServer::sendMail(int receiver, const std::string& subject, const std::string& message, int32_t coin,
                          QuorvelProfileCallback cb) {
  if (GuardFailsTo("updateMail", cb, "")) return;
  detail_game_server::SendMailImpl(*this, receiver, subject, message, coin, static_cast<float>(coin), cb,
                                   [this](const std::string& u, const Json& f, std::function<void(const Json&)> h) {
                                     Send(u, f, std::move(h));
                                   });
}

void GameServer::sendMail(int receiver, const std::string& subject, const std::string& message, int64_t coin,
                          QuorvelProfileCallback cb) {
  if (GuardFailsTo("updateMail", cb, "")) return;
  // A float is exact for whole numbers only up to 16777216, so the fee on a larger amount is
  // worked out from a rounded value, while the amount sent stays exact.
  detail_game_server::SendMailImpl(*this, receiver, subject, message, coin, static_cast<float>(coin), cb,
                                   [this](const std::string& u, const Json& f, std::function<void(const Json&)> h) {
                                     Send(u, f, std::move(h));
                                   });
}

}  // namespace QuorvelLogin
