// The operations this game never calls but the shared client carries, and the cloud save.
#include <algorithm>
#include <cmath>

#include "base/json_nesting.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"

namespace QuorvelLogin {

namespace detail_game_server_ops {
namespace r = reply;

// Hands back a reference instead of a copy, so callers can loop straight over it. A reply that is
// not an object, or a member that is missing or not an array, yields the shared empty array and
// the loop simply does nothing. The reference points into the reply, so it must not outlive it.
const Json& Arr(const Json& reply, const char* key) {
  static const Json empty = Json::array();
  if (!reply.is_object()) return empty;
  auto it = reply.find(key);
  return (it != reply.end() && it->is_array()) ? *it : empty;
}

// Stores a number the way the stats carry it: whole values as integers.
void SetNumber(Json& obj, const std::string& key, double v) {
  // Indexing an array or a plain value by a string key throws, so anything that is not an object
  // is replaced by an empty one first.
  if (!obj.is_object()) obj = Json::object();
  // 9e15 lies just below 2^53, the range where a double still holds whole numbers exactly, so the
  // cast loses nothing: 12.0 is stored as 12, while 12.5 stays a double. Infinity and NaN fail
  // this test and stay doubles too.
  if (std::floor(v) == v && std::fabs(v) < 9e15)
    obj[key] = static_cast<int64_t>(v);
  else
    obj[key] = v;
}

// Turns the number of a currency reward into the key it has in _pStats. A number outside 0 to 5,
// negative ones included, lands on "xp".
const char* CurrencyMember(int rewardEnum) {
  switch (rewardEnum) {
    case 0: return "coin";
    case 1: return "credit";
    case 2: return "gem";
    case 3: return "tickC";
    case 4: return "tickR";
    case 5: return "tickG";
    default: return "xp";
  }
}

// Builds one leaderboard row; myId is the current player's id and serves to mark the player's own
// row.
Ranking RankingFrom(const Json& e, int myId) {
  Ranking k;
  k.rank = r::Int(e, "rank");
  k.nick = r::Text(e, "nick");
  k.score = r::Double(e, "score");
  // An isMe member decides when the service sends one; otherwise the row's pid is compared with
  // myId. The Has test keeps a row without a pid from being compared at all, so it is not marked
  // as the player's.
  k.isMe = r::Has(e, "isMe") ? r::Double(e, "isMe") > 0 : (r::Has(e, "pid") && r::Int(e, "pid") == myId);
  return k;
}
}  // namespace detail_game_server_ops

namespace r = reply;
using detail_game_server_ops::Arr;
using detail_game_server_ops::SetNumber;

// Books a reward locally: type 0 adds to a currency in _pStats, type 1 adds to an item count.
// Other types change nothing, which is why the handlers below can use -1 for "no reward".
void GameServer::ApplyCurrencyReward(const Reward& rw) {
  if (rw.rewardType == 0) {
    std::string m = detail_game_server_ops::CurrencyMember(rw.rewardEnum);
    SetNumber(_pStats, m, r::Double(_pStats, m) + rw.amount);
  } else if (rw.rewardType == 1) {
    if (!_itemList.is_object()) _itemList = Json::object();
    // The contains test comes first because indexing a missing key would insert a null entry. With
    // 3 of an item held and an amount of 2, the next line stores 5; an item not yet held starts
    // from 0.
    int have = _itemList.contains(rw.item) ? r::ValueInt(_itemList[rw.item]) : 0;
    _itemList[rw.item] = have + r::ToInt32(rw.amount);
  }
}

// Copies just the level members that the reply carries. A missing one keeps its old stat instead
// of being overwritten with a default.
void GameServer::ApplyLevelReply(const Json& reply) {
  for (const char* k : {"playerLvl", "level", "xp", "xplow", "xphi"})
    if (r::Has(reply, k)) SetNumber(_pStats, k, r::Double(reply, k));
}

// ---------------------------------------------------------------- stats and trophies

void GameServer::statsQuery(const StatsQuery& query, QuorvelProfileCallback callback) {
  // A failed guard ends the method before a request is built; GuardFailsTo passes the guard's text
  // on to the callback together with the extra arguments given here.
  if (GuardFailsTo("statsQuery", callback, "")) return;
  Json f = Head();
  f["action"] = StatsActionName(query.action);
  f["field"] = query.field;
  f["value"] = query.value;
  Send("statsUpdate", f, [this, query, callback](const Json& reply) {
    // A failed reply ends the handler before the local stats are touched, so a refused request
    // leaves them as they were. The other handlers that start with Failed follow the same order.
    if (r::Failed(reply, callback, "")) return;
    // Read when the reply arrives, not when the request was sent, so changes made by other replies
    // in between are kept.
    double have = r::Double(_pStats, query.field);
    switch (query.action) {
      case StatsAction::earn:
        // The local sum grows by the whole part, cut towards zero: with 10 held, earning 2.9 gives
        // 12. The request carried the value uncut.
        SetNumber(_pStats, query.field, have + std::trunc(query.value));
        CheckTrophy(0, query.field);
        break;
      case StatsAction::set:
        SetNumber(_pStats, query.field, query.value);
        CheckTrophy(0, query.field);
        break;
      case StatsAction::spend:
        // The local number is not taken below zero: with 10 held, spending 12 leaves 10 here, and
        // the callback still reports success because the service accepted the request.
        if (have - query.value >= 0) SetNumber(_pStats, query.field, have - query.value);
        break;
    }
    if (callback) callback("", "");
  });
}

void GameServer::statsEasyQuery(const StatsQuery& query, QuorvelEasyCallback callback) {
  if (GuardFailsTo("statsQuery", callback, "", query.field, 0)) return;
  Json f = Head();
  f["action"] = StatsActionName(query.action);
  f["field"] = query.field;
  f["value"] = query.value;
  Send("statsUpdate", f, [this, query, callback](const Json& reply) {
    // The callback's middle arguments depend on the outcome: a failure goes with an empty text and
    // the field name, a success with the coin and gem texts of the reply. The last argument is the
    // requested value in both cases.
    if (r::Failed(reply, callback, "", query.field, query.value)) return;
    // Coin and gem are new totals from the service, so they replace the local numbers instead of
    // being added to them.
    if (r::Has(reply, "coin")) SetNumber(_pStats, "coin", r::Double(reply, "coin"));
    if (r::Has(reply, "gem")) SetNumber(_pStats, "gem", r::Double(reply, "gem"));
    if (callback) callback("", r::Text(reply, "coin"), r::Text(reply, "gem"), query.value);
  });
}

// Tells the trophy listener when a counter has reached the goal of an uncollected trophy. It marks
// nothing as collected, so the same trophy is announced again on later changes until trophyQuery
// collects it.
void GameServer::CheckTrophy(int category, const std::string& field) {
  if (!trophyListener) return;
  for (const auto& t : _trophy) {
    if (t.collected || t.category != category || t.field != field) continue;
    const Json& source = category == 0 ? _pStats : _achieve;
    if (r::Double(source, field) >= t.count) trophyListener("", t.TrophyName);
    // The search ends at the first uncollected trophy for this field, reached or not. With goals
    // of 10 and 100 in that order and a counter of 150, the first is announced, and the second
    // gets its turn once the first is collected.
    break;
  }
}

// Category 0 is counted in _pStats, other categories in the list the caller passes. A stat counts
// as present even when its key is missing; a list entry has to exist. Progress and Key use that
// flag to tell "not started" from a real value.
double GameServer::CountedValue(int category, const std::string& field, const Json& list, bool& present) const {
  const Json& source = category == 0 ? _pStats : list;
  present = category == 0 || r::Has(source, field);
  return r::Double(source, field);
}

namespace detail_game_server_ops {
// A collected entry stays achieved even if its counter drops afterwards, for instance because the
// currency it counts was spent.
template <class T>
bool Achieved(const T& t, double value) { return t.collected || value >= t.count; }

// The value is not capped at the goal, so a counter of 7 against a goal of 5 reads "7/5". An
// absent counter reads "0/5".
template <class T>
std::string Progress(const T& t, double value, bool present) {
  if (!present) return "0/" + std::to_string(t.count);
  return r::NumberText(value) + "/" + std::to_string(t.count);
}

// Sort key where smaller means nearer to the goal: the progress in thousandths, negated. 3 of 4
// gives -750 and 1 of 4 gives -250, so the first sorts ahead. An absent counter returns the goal
// itself, which puts it behind started entries and small goals before large ones.
template <class T>
long long Key(const T& t, double value, bool present) {
  if (!present) return t.count;
  // Guards the division below; an entry with a goal of 0 gets the same key as one with no
  // progress.
  if (t.count == 0) return 0;
  return -static_cast<long long>(static_cast<long long>(value) * 1000 / t.count);
}
}  // namespace detail_game_server_ops

bool GameServer::achieved(const Trophy& t) const {
  bool present;
  return detail_game_server_ops::Achieved(t, CountedValue(t.category, t.field, _achieve, present));
}
std::string GameServer::progress(const Trophy& t) const {
  bool present;
  double v = CountedValue(t.category, t.field, _achieve, present);
  return detail_game_server_ops::Progress(t, v, present);
}
int GameServer::CompareTo(const Trophy& a, const Trophy& b) const {
  // Collected trophies go to the end of the list, and two collected ones compare as equal, so
  // their relative order is left to the sorting algorithm. Progress matters just between two open
  // ones.
  if (a.collected || b.collected) return a.collected == b.collected ? 0 : (a.collected ? 1 : -1);
  bool pa, pb;
  double va = CountedValue(a.category, a.field, _achieve, pa), vb = CountedValue(b.category, b.field, _achieve, pb);
  long long ka = detail_game_server_ops::Key(a, va, pa), kb = detail_game_server_ops::Key(b, vb, pb);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}
// Daily missions use the same rules as trophies, but categories other than 0 are counted in
// _dailyDone, which dailyDoneQuery refreshes.
bool GameServer::achieved(const DailyMission& t) const {
  bool present;
  return detail_game_server_ops::Achieved(t, CountedValue(t.category, t.field, _dailyDone, present));
}
std::string GameServer::progress(const DailyMission& t) const {
  bool present;
  double v = CountedValue(t.category, t.field, _dailyDone, present);
  return detail_game_server_ops::Progress(t, v, present);
}
int GameServer::CompareTo(const DailyMission& a, const DailyMission& b) const {
  // Same order as for trophies: open missions first, the nearest to their goal leading, collected
  // ones last.
  if (a.collected || b.collected) return a.collected == b.collected ? 0 : (a.collected ? 1 : -1);
  bool pa, pb;
  double va = CountedValue(a.category, a.field, _dailyDone, pa), vb = CountedValue(b.category, b.field, _dailyDone, pb);
  long long ka = detail_game_server_ops::Key(a, va, pa), kb = detail_game_server_ops::Key(b, vb, pb);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// ---------------------------------------------------------------- check-in

namespace detail_game_server_ops {
// Common reply handling of the three check-in calls. It updates the check-in state in _pinfo,
// reads the reward from its text and hands it to apply, which is passed in because
// ApplyCurrencyReward is private to GameServer.
void CheckinReply(GameServer& gs, const Json& reply, const QuorvelLootCallback& cb,
                  const std::function<void(const Reward&)>& apply) {
  Reward none;
  // Type -1 marks "no reward", so a callback can tell a failure from a reward with an amount of 0.
  none.rewardType = -1;
  if (r::Failed(reply, cb, "", none)) return;
  auto& p = gs._pinfo;
  p.checkinRow = r::Int(reply, "checkinRow");
  p.checkinTotal = r::Int(reply, "checkinTotal");
  p.checkinReward = r::Text(reply, "checkinReward");
  p.canCheckin = r::Double(reply, "canCollect") > 0;
  // The check-in row runs over seven days and then starts again: after row 3 the next is 4, after
  // row 7 it is 1.
  p.nextCheckin = p.checkinRow >= 7 ? 1 : p.checkinRow + 1;
  Reward rw = none;
  // A reward text that cannot be parsed is not booked, but the check-in state above is already
  // stored and the callback still receives the raw text.
  if (r::ParseRewardText(p.checkinReward, rw, false)) {
    p.checkinRewardO = rw.amount;
    apply(rw);
  }
  // Runs last, so a screen that reads _pinfo, the stats or the items from its callback sees the
  // reward already added.
  if (cb) cb("", p.checkinReward, rw);
}
}  // namespace detail_game_server_ops

void GameServer::checkInObsolete(QuorvelLootCallback cb) {
  if (GuardFailsTo("checkIn", cb, "", Reward{-1, 0, 0, ""})) return;
  Send("checkInObsolete", Head(), [this, cb](const Json& reply) {
    detail_game_server_ops::CheckinReply(*this, reply, cb, [this](const Reward& rw) { ApplyCurrencyReward(rw); });
  });
}

void GameServer::checkInMJ(int multiplier, QuorvelLootCallback cb) {
  if (GuardFailsTo("checkIn", cb, "", Reward{-1, 0, 0, ""})) return;
  Json f = Head();
  f["multiplier"] = multiplier;
  Send("checkinMJ", f, [this, cb](const Json& reply) {
    detail_game_server_ops::CheckinReply(*this, reply, cb, [this](const Reward& rw) { ApplyCurrencyReward(rw); });
  });
}

void GameServer::checkIn(bool doublePay, QuorvelLootCallback cb) {
  if (GuardFailsTo("checkIn", cb, "", Reward{-1, 0, 0, ""})) return;
  Json f = Head();
  // The field is sent just for a doubled claim and left out of a normal one.
  if (doublePay) f["doublePay"] = "1";
  Send("checkin", f, [this, cb](const Json& reply) {
    detail_game_server_ops::CheckinReply(*this, reply, cb, [this](const Reward& rw) { ApplyCurrencyReward(rw); });
  });
}

// ---------------------------------------------------------------- chat and leaderboards

void GameServer::readChat(ChatChannel channel, int newerThan, QuorvelJsonCallback cb) {
  std::string ch;
  std::string gid = std::to_string(_pinfo.guildID);
  switch (channel) {
    case ChatChannel::System: ch = "0"; break;
    case ChatChannel::World: ch = "1"; break;
    case ChatChannel::Guild:
      // Guild number 0 means the player has no guild, so there is no channel to ask for. This path
      // writes a log line and returns; no request goes out and cb is not run.
      if (_pinfo.guildID == 0) {
        Log("Not in guild to read guild chat");
        return;
      }
      ch = gid;
      break;
    // Asks for several channels in one comma-separated list: a player in guild 42 sends "0,1,42",
    // one without a guild sends "0,1".
    case ChatChannel::All: ch = _pinfo.guildID != 0 ? "0,1," + gid : "0,1"; break;
  }
  Json f = Head();
  f["channel"] = ch;
  f["newerThan"] = newerThan;
  Send("chat", f, [cb](const Json& reply) {
    // Error text and reply are passed on together, so on a failure the caller can still look into
    // the answer.
    if (cb) cb(r::Text(reply, "error"), reply);
  });
}

// Uses the same "chat" request as readChat; a form with msg posts a line, one with newerThan
// reads.
void GameServer::sendChat(const std::string& msg, int channel, QuorvelProfileCallback cb) {
  Json f = Head();
  f["msg"] = msg;
  f["channel"] = channel;
  Send("chat", f, [cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (cb) cb("", r::Text(reply, "chatID"));
  });
}

void GameServer::retreiveLeaderboard(const std::string& key, QuorvelProfileCallback cb) {
  if (GuardFailsTo("retreiveLeaderboard", cb, "")) return;
  Json f = Head();
  f["scoreKey"] = key;
  Send("retreiveLeaderboard", f, [this, key, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    auto fill = [&](const char* member, std::vector<Ranking>& out) {
      // The list is emptied before it is filled, so a reply without this member leaves an empty
      // list rather than rows from an earlier request.
      out.clear();
      for (auto& e : Arr(reply, member)) out.push_back(detail_game_server_ops::RankingFrom(e, _pinfo.id));
    };
    // The main list is cached per score key. The top and friends lists below exist once for all
    // keys and hold the rows of the latest reply, whichever key it was for.
    fill("leaderboard", leaderboardCache[key]);
    fill("top", leaderboardTop);
    fill("frd", leaderboardFriends);
    // The player's own rank and score are kept apart from the rows, so they are known even when
    // the player is not among them.
    leaderboardCacheIndex[key] = {r::Int(reply, "myRank"), r::Double(reply, "myScore")};
    if (cb) cb("", "");
  });
}

// ---------------------------------------------------------------- cloud save

void GameServer::uploadSave(const std::string& saveString, QuorvelProfileCallback cb) {
  if (GuardFailsTo("uploadSave", cb, "")) return;
  // There is one slot for the next upload. A second call before the timer fires replaces both text
  // and callback, so the newest save goes out and the earlier callback is not run.
  pendingSave = saveString;
  pendingSaveCB = std::move(cb);
  uploadDue = true;
}

void GameServer::downloadSave(QuorvelProfileCallback cb) {
  if (GuardFailsTo("downloadSave", cb, "")) return;
  HttpWait w;
  w.upload = false;
  w.cb = std::move(cb);
  // The flag is shared between this entry and the transport's callback, because the entry can be
  // moved or removed from the vector while the request is still running.
  w.settled = std::make_shared<bool>(false);
  // A download skips the save timer: it is queued at once and posted by the next Tick that finds
  // the transport ready.
  httpWaits.push_back(std::move(w));
}

// Turns the pending save into a queue entry with its own copies of text and callback. A later
// uploadSave fills the slot again without changing the upload already under way.
void GameServer::StartDueUpload() {
  uploadDue = false;
  HttpWait w;
  w.upload = true;
  w.cb = pendingSaveCB;
  w.settled = std::make_shared<bool>(false);
  w.save = pendingSave;
  // Releases whatever the callback has captured; the queue entry now holds it.
  pendingSaveCB = nullptr;
  httpWaits.push_back(std::move(w));
}

// Ends one cloud request with its answer. It is static and works on copies, so an answer that
// arrives after the client object was dropped can still be handled.
void GameServer::HttpSettle(std::shared_ptr<bool> settled, bool upload, QuorvelProfileCallback cb,
                            const std::string& err, const std::string& body) {
  // Reply and time-out compete for the same flag and the first one wins: an answer that arrives
  // after Tick reported "WWW timeout" is ignored, so the callback runs once at most.
  if (*settled) return;
  *settled = true;
  if (!err.empty()) {
    if (cb) cb(err, "");
    return;
  }
  // Parsing runs without exceptions. Text that is nested too deeply is not parsed at all, and
  // malformed text comes back discarded, so both end in the branch below.
  Json reply = base::JsonNestedTooDeep(body) ? Json(Json::value_t::discarded) : Json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) {
    // An answer that is not the service's JSON must not pass for a stored save.
    if (cb) cb(upload ? "invalid reply" : "invalid save", "");
    return;
  }
  if (r::Failed(reply, cb, "")) return;
  if (upload) {
    if (cb) cb("", "");
    return;
  }
  std::string save = r::Text(reply, "save");
  // CloudPost appends "%&" to each save, so a text without it was cut short or is no save. The
  // size test asks for at least three characters before the marker: "abc%&" returns "abc", while
  // "ab%&" is refused.
  if (save.size() > 4 && save.ends_with("%&")) {
    if (cb) cb("", save.substr(0, save.size() - 2));
  } else if (cb) {
    cb("invalid save", "");
  }
}

void GameServer::CloudPost(HttpWait& w) {
  auto& p = Ports();
  // Set before the request starts, so Tick does not post the same entry again in later frames.
  w.posted = true;
  FormPairs form{{"game", gameID}, {"accessToken", _accessToken},
                 {"hash", p.md5Sum ? p.md5Sum(gameID + _accessToken) : std::string()}};
  if (w.upload) form.emplace_back("save", w.save + "%&");
  // These copies are needed because w refers to an element of httpWaits, which may be moved or
  // erased before the answer comes. For the same reason w must not be used once httpPost has been
  // called.
  auto settled = w.settled;
  bool upload = w.upload;
  auto cb = w.cb;
  p.httpPost("cloudSave2.php", form, [settled, upload, cb](const std::string& err, const std::string& body) {
    HttpSettle(settled, upload, cb, err, body);
  });
}

// ---------------------------------------------------------------- profile

void GameServer::getLanguage(QuorvelProfileCallback cb) {
  // The form is built by hand from game id and language, without an access token, so the game id
  // is the one thing checked here.
  if (gameID.empty()) {
    if (cb) cb("QuorvelLogin.PlayerProfile.getLanguage : Game ID not set", "");
    return;
  }
  Json f = Json::object();
  f["game"] = gameID;
  f["lang"] = lang;
  Send("language", f, [cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (cb) cb("", r::Text(reply, "lang"));
  });
}

void GameServer::changeNick(const std::string& nick, QuorvelProfileCallback cb) {
  if (gameID.empty()) {
    if (cb) cb("GameServer.changeNick : Game ID not set", "");
    return;
  }
  Json f = Json::object();
  f["game"] = gameID;
  f["nick"] = nick;
  f["accessToken"] = _accessToken;
  Send("rename", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // Stores the nick the service answered with, not the one requested, so a name changed by the
    // service shows up correctly.
    if (r::Has(reply, "nick")) _pinfo.nick = r::Unquoted(reply, "nick");
    if (cb) cb("", r::Text(reply, "nick"));
  });
}

void GameServer::startChoice(int choice, QuorvelProfileCallback cb) {
  if (gameID.empty()) {
    if (cb) cb("GameServer.startChoice : Game ID not set", "");
    return;
  }
  Json f = Json::object();
  f["game"] = gameID;
  f["choice"] = choice;
  f["accessToken"] = _accessToken;
  Send("startChoice", f, [this, choice, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // The choice is remembered once the service has accepted it; until then _choice keeps the
    // earlier value.
    _choice = choice;
    if (cb) cb("", "");
  });
}

void GameServer::friendQuery(FriendAction action, const std::string& param, QuorvelFbInviteCallback cb) {
  // Text that is not a number becomes id 0 for the local lists; the request below still carries
  // param unchanged.
  int id = r::ParseNumber(param) ? r::ToInt32(*r::ParseNumber(param)) : 0;
  // The local lists change at once, before the request is sent, so screens need not wait for the
  // reply. Other actions leave the lists alone and just send.
  switch (action) {
    case FriendAction::confirm: {
      auto it = std::find_if(_inviteList.begin(), _inviteList.end(), [id](const Friend& f) { return f.id == id; });
      if (it != _inviteList.end()) {
        // The invite has to be copied before it is erased, as erasing makes the iterator invalid.
        _friendList.push_back(*it);
        _inviteList.erase(it);
      }
      break;
    }
    case FriendAction::delete_:
      std::erase_if(_friendList, [id](const Friend& f) { return f.id == id; });
      break;
    case FriendAction::cxlAdd:
      std::erase_if(_inviteList, [id](const Friend& f) { return f.id == id; });
      break;
    default:
      break;
  }
  Json f = Head();
  f["action"] = FriendActionName(action);
  f["param"] = param;
  Send("friend", f, [this, cb](const Json& reply) {
    // The friends in the reply go to the callback alone; _friendList is not replaced. The list is
    // passed along with an error too and is empty when the reply has no array.
    std::vector<Friend> list;
    for (auto& e : Arr(reply, "array")) list.push_back(ParseFriend(e, *this, false));
    if (cb) cb(r::Text(reply, "error"), list);
  });
}

// ---------------------------------------------------------------- pets, heroes, buildings

void GameServer::drawPet(int version, const std::string& currency, int amount, int pool, QuorvelProfileCallback cb) {
  if (GuardFailsTo("drawPet", cb, "")) return;
  Json f = Head();
  f["version"] = version;
  f["currency"] = currency;
  f["amount"] = amount;
  f["pool"] = pool;
  Send("drawPet", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // Only a reply that describes the drawn pet adds one; an empty reply must not list a blank pet.
    if (r::Has(reply, "petID")) _petList.push_back(PetFrom(reply));
    if (cb) cb("", r::Text(reply, "pet"));
  });
}

void GameServer::drawHero(int version, const std::string& currency, int amount, int pool, QuorvelProfileCallback cb) {
  if (GuardFailsTo("drawHero", cb, "")) return;
  Json f = Head();
  f["version"] = version;
  f["currency"] = currency;
  f["amount"] = amount;
  f["pool"] = pool;
  Send("drawHero", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (!r::Has(reply, "hid")) {
      // No hero described (no answer came): nothing to add to the list.
      if (cb) cb("", "");
      return;
    }
    Hero h;
    h.id = r::Int(reply, "hid");
    h.type = r::Text(reply, "type");
    h.rank = r::Int(reply, "rank");
    // The reply counts from 1 and the arrays from 0: "sta1" goes to stats[0] and "sk6" to
    // skill[5].
    for (int k = 0; k < 6; ++k) {
      h.stats[k] = r::Int(reply, "sta" + std::to_string(k + 1));
      h.skill[k] = r::Int(reply, "sk" + std::to_string(k + 1));
    }
    _heroList.push_back(h);
    if (cb) cb("", r::Text(reply, "hid"));
  });
}

void GameServer::editDeck(int deckID, int hero, const std::array<int32_t, 6>& pets, QuorvelProfileCallback cb) {
  if (GuardFailsTo("editDeck", cb, "")) return;
  // Hero first, then the six pets in slot order: hero 5 with pets 1 to 6 becomes "5,1,2,3,4,5,6".
  // The order is what tells the slots apart.
  std::string value = std::to_string(hero);
  for (int p : pets) value += "," + std::to_string(p);
  Json f = Head();
  f["deck"] = deckID;
  f["value"] = value;
  Send("deck", f, [cb](const Json& reply) {
    if (cb) cb(r::Text(reply, "error"), "");
  });
}

void GameServer::petQuery(const PetQuery& query, QuorvelJsonCallback cb) {
  if (GuardFailsTo("petQuery", cb, Json())) return;
  Json f = Head();
  f["action"] = PetActionName(query.action);
  // newValue holds the type for updateType and the status for updateStatus and harvest. Other
  // actions send neither a pet id nor a value.
  if (query.action == PetAction::updateType) {
    f["petID"] = query.petID;
    f["newValue"] = query.type;
  } else if (query.action == PetAction::updateStatus || query.action == PetAction::harvest) {
    f["petID"] = query.petID;
    f["newValue"] = query.status;
  }
  Send("pet", f, [this, query, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    // Type and status come from the request, because success confirms them; cooldown and xp are
    // taken from the reply and keep their old values when it lacks them.
    for (auto& pet : _petList) {
      if (pet.id != query.petID) continue;
      if (query.action == PetAction::updateType) pet.type = query.type;
      if (query.action == PetAction::updateStatus) pet.status = query.status;
      if (r::Has(reply, "cooldown")) pet.cooldown1 = GameTime(r::Text(reply, "cooldown"));
      if (r::Has(reply, "xp")) pet.xp = r::Int(reply, "xp");
    }
    if (r::Has(reply, "item")) {
      std::string item = r::Text(reply, "item");
      if (!_itemList.is_object()) _itemList = Json::object();
      int have = _itemList.contains(item) ? r::ValueInt(_itemList[item]) : 0;
      // count is the amount gained, not a total: with 5 held and a count of 2 the list then shows
      // 7.
      _itemList[item] = have + r::Int(reply, "count");
    }
    if (cb) cb("", reply);
  });
}

void GameServer::achieveQuery(QuorvelProfileCallback cb) {
  if (GuardFailsTo("achieveQuery", cb, "")) return;
  Send("achieve", Head(), [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // The Has test must come first, since reading a missing key of a const object by index is
    // undefined. A reply without a usable list keeps the counters already loaded.
    if (r::Has(reply, "achieve") && reply["achieve"].is_object()) _achieve = reply["achieve"];
    if (cb) cb("", "");
  });
}

void GameServer::dailyDoneQuery(QuorvelProfileCallback cb) {
  if (GuardFailsTo("dailyDoneQuery", cb, "")) return;
  Send("dailyDone", Head(), [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (r::Has(reply, "dailyDone") && reply["dailyDone"].is_object()) _dailyDone = reply["dailyDone"];
    if (cb) cb("", "");
  });
}

void GameServer::buildQuery(const BuildQuery& query, const std::string& newValue, const std::string& newValue2,
                            QuorvelJsonCallback cb) {
  if (GuardFailsTo("buildQuery", cb, Json())) return;
  Json f = Head();
  f["action"] = BuildActionName(query.action);
  f["bID"] = query.bID;
  // Empty values are left out of the form here, whereas breedQuery sends both fields even when
  // they are empty.
  if (!newValue.empty()) f["newValue"] = newValue;
  if (!newValue2.empty()) f["newValue2"] = newValue2;
  Send("build", f, [cb](const Json& reply) {
    // On an error the callback gets a null Json in place of the reply, so partial data is not
    // mistaken for a result.
    if (cb) cb(r::Text(reply, "error"), r::Has(reply, "error") ? Json() : reply);
  });
}

void GameServer::breedQuery(const BuildQuery& query, const std::string& newValue, const std::string& newValue2,
                            QuorvelJsonCallback cb) {
  if (GuardFailsTo("breedQuery", cb, Json())) return;
  Json f = Head();
  f["action"] = BuildActionName(query.action);
  f["bID"] = query.bID;
  f["newValue"] = newValue;
  f["newValue2"] = newValue2;
  Send("breed", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    // Not every breed action yields a pet; the list grows just when the reply describes one.
    if (r::Has(reply, "petID")) _petList.push_back(PetFrom(reply));
    if (cb) cb("", reply);
  });
}

void GameServer::itemQuery(const ItemQuery& query, QuorvelJsonCallback cb) {
  if (GuardFailsTo("itemQuery", cb, Json())) return;
  Json f = Head();
  f["action"] = ItemActionName(query.action);
  f["item"] = query.field;
  f["qty"] = query.value;
  Send("item", f, [this, query, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    if (r::Has(reply, "coin")) SetNumber(_pStats, "coin", r::Double(reply, "coin"));
    // Sell, use and buy change the local count by the quantity that was requested; other actions
    // leave it alone.
    if (query.action == ItemAction::sell || query.action == ItemAction::use || query.action == ItemAction::buy) {
      if (!_itemList.is_object()) _itemList = Json::object();
      int have = _itemList.contains(query.field) ? r::ValueInt(_itemList[query.field]) : 0;
      // Selling or using stops at zero, so with 3 held, using 5 leaves 0 instead of -2.
      _itemList[query.field] = query.action == ItemAction::buy ? have + query.value : std::max(0, have - query.value);
    }
    if (cb) cb("", reply);
  });
}

void GameServer::missionQuery(int missionID, QuorvelJsonCallback cb) {
  if (GuardFailsTo("missionQuery", cb, Json())) return;
  Json f = Head();
  f["missionID"] = missionID;
  Send("mission", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    ApplyLevelReply(reply);
    // The whole mission is replaced, so members missing from the reply do not keep values of the
    // previous one. The values are matched by position and must follow the field order of Mission.
    nextMission = Mission{r::Int(reply, "missionID"), r::Text(reply, "mName"), r::Text(reply, "objective"),
                          r::Int(reply, "count"), r::Int(reply, "complete"), r::Int(reply, "missionXP"),
                          r::Double(reply, "coin")};
    if (cb) cb("", reply);
  });
}

void GameServer::trophyQuery(const Trophy& trophy, QuorvelLootCallback cb) {
  if (GuardFailsTo("itemQuery", cb, "", trophy.reward)) return;
  Json f = Head();
  f["action"] = trophy.TrophyName;
  // The name is copied because the trophy is passed by reference and may be gone when the reply
  // arrives.
  std::string name = trophy.TrophyName;
  Send("trophy", f, [this, name, cb](const Json& reply) {
    Reward rw;
    rw.rewardType = -1;
    if (r::Failed(reply, cb, "", rw)) return;
    // The reward comes from the client's own list, not from the reply. An entry already collected
    // is skipped, so two replies for the same trophy add its reward once; the second reports
    // success with reward type -1.
    for (auto& t : _trophy)
      if (t.TrophyName == name && !t.collected) {
        t.collected = true;
        rw = t.reward;
        ApplyCurrencyReward(rw);
        break;
      }
    if (cb) cb("", name, rw);
  });
}

void GameServer::dailyQuery(const DailyMission& mission, QuorvelLootCallback cb) {
  if (GuardFailsTo("dailyQuery", cb, "", mission.reward)) return;
  Json f = Head();
  f["action"] = mission.TrophyName;
  // Copied for the reply handler, as the caller's mission may no longer exist by then.
  std::string name = mission.TrophyName;
  Send("daily", f, [this, name, cb](const Json& reply) {
    Reward rw;
    rw.rewardType = -1;
    if (r::Failed(reply, cb, "", rw)) return;
    // Works as for trophies, on the daily list: the flag is set together with the booking, so a
    // repeated reply adds nothing.
    for (auto& t : _daily)
      if (t.TrophyName == name && !t.collected) {
        t.collected = true;
        rw = t.reward;
        ApplyCurrencyReward(rw);
        break;
      }
    if (cb) cb("", name, rw);
  });
}

// ---------------------------------------------------------------- guilds

namespace detail_game_server_ops {
// Fills the guild's own data and leaves members empty; GuildSend adds them for a detail reply.
Guild GuildFrom(const Json& e, const GameServer& gs) {
  Guild g;
  g.guildID = r::Int(e, "guildID");
  g.guildName = r::Text(e, "guildName");
  g.motto = r::Text(e, "motto");
  g.level = r::Int(e, "level");
  g.xp = r::Int(e, "xp");
  g.status = r::Int(e, "status");
  g.weekly = r::Int(e, "weekly");
  g.lastWeek = r::Int(e, "lastWeek");
  g.memberCount = r::Int(e, "memberCount");
  g.guildMaster = r::Text(e, "guildMaster");
  return g;
}
}  // namespace detail_game_server_ops

namespace detail_game_server_ops {
// Shared by the guildQuery overloads. The request goes out through the send function it is given,
// because this is a free function and GameServer::Send is private.
void GuildSend(GameServer& gs, Json f, QuorvelJsonCallback cb,
               const std::function<void(const std::string&, const Json&, std::function<void(const Json&)>)>& send) {
  send("guild", f, [&gs, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    // An array is a new search result and replaces the old one, even when it is empty. A reply
    // without an array leaves the last search in place.
    if (r::Has(reply, "array")) {
      gs.guildSearched.clear();
      for (auto& e : Arr(reply, "array")) gs.guildSearched.push_back(GuildFrom(e, gs));
    }
    if (r::Has(reply, "guild") && reply["guild"].is_object()) {
      gs.guildDetail = GuildFrom(reply["guild"], gs);
      // The members stand beside "guild" in the reply, not inside it. They are appended to the
      // guild just created, so members from an earlier reply do not pile up.
      for (auto& m : Arr(reply, "members"))
        gs.guildDetail.members.push_back(GuildMember{r::Int(m, "pid"), r::Text(m, "nick"), r::Int(m, "playerLvl"),
                                                     r::Int(m, "role"), r::Int(m, "score"),
                                                     gs.GameTime(r::Text(m, "loginTime"))});
    }
    if (cb) cb("", reply);
  });
}
}  // namespace detail_game_server_ops

// Holds the whole body of a guildQuery overload and relies on its parameters being named action
// and cb. Several statements can be passed as fields when joined by semicolons, but a comma
// outside parentheses would split the macro argument. The lambda is written here, inside a member
// function, to reach the private Send.
#define SANDRIFT_GUILD_SEND(fields)                                                                          \
  if (GuardFailsTo("guildQuery", cb, Json())) return;                 \
  Json f = Head();                                                                                           \
  f["action"] = GuildActionName(action);                                                                     \
  fields;                                                                                                    \
  detail_game_server_ops::GuildSend(*this, f, cb, [this](const std::string& u, const Json& ff,                \
                                                         std::function<void(const Json&)> h) { Send(u, ff, std::move(h)); })

// This overload has no field to add, so an expression without effect fills the macro's argument.
void GameServer::guildQuery(GuildAction action, QuorvelJsonCallback cb) { SANDRIFT_GUILD_SEND((void)0); }
void GameServer::guildQuery(GuildAction action, const std::string& guildName, QuorvelJsonCallback cb) {
  SANDRIFT_GUILD_SEND(f["guildName"] = guildName);
}
void GameServer::guildQuery(GuildAction action, int guildID, QuorvelJsonCallback cb) {
  SANDRIFT_GUILD_SEND(f["guildID"] = guildID);
}
void GameServer::guildQuery(GuildAction action, int guildID, const std::string& motto, QuorvelJsonCallback cb) {
  SANDRIFT_GUILD_SEND(f["guildID"] = guildID; f["motto"] = motto);
}
void GameServer::guildQuery(GuildAction action, int guildID, int member, QuorvelJsonCallback cb) {
  SANDRIFT_GUILD_SEND(f["guildID"] = guildID; f["member"] = member);
}
#undef SANDRIFT_GUILD_SEND

void GameServer::galleryQuery(const std::string& item, QuorvelProfileCallback cb) {
  if (GuardFailsTo("galleryQuery", cb, "")) return;
  Json f = Head();
  f["action"] = item;
  Send("gallery", f, [cb](const Json& reply) {
    // Just the error text is reported, empty on success; _galleryList is not changed here.
    if (cb) cb(r::Text(reply, "error"), "");
  });
}

// ---------------------------------------------------------------- battles and the rest

void GameServer::startBattle(int map, const std::vector<std::string>& item, int friendID, QuorvelJsonCallback cb) {
  std::string items;
  // Joins the items with commas and none in front: "a" and "b" become "a,b", and an empty vector
  // gives an empty text.
  for (size_t i = 0; i < item.size(); ++i) items += (i ? "," : "") + item[i];
  Json f = Head();
  f["action"] = "create";
  f["friend"] = friendID;
  f["map"] = map;
  f["item"] = items;
  Send("battle", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    currentBattle = Battle{r::Int(reply, "battleID"), r::Int(reply, "friend"), r::Int(reply, "mapID"),
                           r::Text(reply, "config"), r::Text(reply, "reward"), r::Int(reply, "xp")};
    // An answer without a battle id must not count as a running battle, since reportBattle relies
    // on this flag before it sends the id.
    hasBattle = currentBattle.id != 0;
    if (r::Has(reply, "credit")) SetNumber(_pStats, "credit", r::Double(reply, "credit"));
    if (cb) cb("", reply);
  });
}

namespace detail_game_server_ops {
// Common end of both reportBattle overloads: takes over the new level values, then closes the
// battle.
void BattleReport(GameServer& gs, QuorvelJsonCallback cb, const Json& reply) {
  if (r::Failed(reply, cb, Json())) return;
  for (const char* k : {"playerLvl", "level", "xp", "xplow", "xphi"})
    if (r::Has(reply, k)) SetNumber(gs._pStats, k, r::Double(reply, k));
  // Reached after a successful report alone, so a failed one leaves the battle open and it can be
  // reported again under the same id.
  gs.hasBattle = false;
  if (cb) cb("", reply);
}
}  // namespace detail_game_server_ops

void GameServer::reportBattle(const std::string& result, QuorvelJsonCallback cb) {
  if (GuardFailsTo("reportBattle", cb, Json())) return;
  // Without a running battle there is no valid id to report, so the caller gets an error and
  // nothing is sent.
  if (!hasBattle) {
    if (cb) cb("GameServer.reportBattle : invalid battle ID", Json());
    return;
  }
  Json f = Head();
  f["action"] = "report";
  f["battleID"] = currentBattle.id;
  f["result"] = result;
  Send("battle", f, [this, cb](const Json& reply) { detail_game_server_ops::BattleReport(*this, cb, reply); });
}

void GameServer::reportBattle(const Json& result, QuorvelJsonCallback cb) {
  if (GuardFailsTo("reportBattle", cb, Json())) return;
  if (!hasBattle) {
    if (cb) cb("GameServer.reportBattle : invalid battle ID", Json());
    return;
  }
  Json f = Head();
  f["action"] = "report";
  f["battleID"] = currentBattle.id;
  // The members of the result become fields of their own beside the battle id, and one that shares
  // a name with a field set above replaces it. A result that is not an object adds nothing.
  if (result.is_object())
    for (auto it = result.begin(); it != result.end(); ++it) f[it.key()] = it.value();
  Send("battle", f, [this, cb](const Json& reply) { detail_game_server_ops::BattleReport(*this, cb, reply); });
}

void GameServer::adGetGem(QuorvelProfileCallback cb) {
  if (GuardFailsTo("reportBattle", cb, "")) return;
  Json f = Head();
  f["action"] = "adGetGem";
  Send("battle", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // A reply without the new total (no answer came) leaves the player's gems as they were.
    if (r::Has(reply, "gem")) SetNumber(_pStats, "gem", r::Double(reply, "gem"));
    if (cb) cb("", r::Text(reply, "gem"));
  });
}

void GameServer::buyHeroStats(int heroID, int stats, int price, QuorvelProfileCallback cb) {
  if (GuardFailsTo("buyHeroStats", cb, "")) return;
  // Checked against the local hero list, so a purchase for a hero the player does not have is
  // refused without a request.
  bool known = std::any_of(_heroList.begin(), _heroList.end(), [heroID](const Hero& h) { return h.id == heroID; });
  if (!known) {
    if (cb) cb("GameServer.buyHeroStats : invalid Hero ID", "");
    return;
  }
  bool skill = stats > 6;
  Json f = Head();
  f["hid"] = heroID;
  f["coin"] = price;
  f["action"] = skill ? "buySkill" : "buyStats";
  // Both kinds are numbered from 1: 3 becomes "sta3" and 8 becomes "sk2", as 8 - 6 is 2.
  f["stats"] = skill ? "sk" + std::to_string(stats - 6) : "sta" + std::to_string(stats);
  Send("hero", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // The new total comes from the service; price is not subtracted locally. The hero's own
    // numbers in _heroList stay as they are.
    if (r::Has(reply, "coin")) SetNumber(_pStats, "coin", r::Double(reply, "coin"));
    if (cb) cb("", r::Text(reply, "coin"));
  });
}

void GameServer::currencyExchange(const std::string& from, const std::string& to, double pay,
                                  QuorvelProfileCallback cb) {
  if (GuardFailsTo("currencyExchange", cb, "")) return;
  Json f = Head();
  f["from"] = from;
  f["to"] = to;
  f["pay"] = pay;
  // The callback learns the amount received; the local currencies are not adjusted here.
  Send("exchange", f, [cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (cb) cb("", r::Text(reply, "receive"));
  });
}

void GameServer::addXP(int xp, QuorvelJsonCallback cb) {
  if (GuardFailsTo("addXP", cb, Json())) return;
  Json f = Head();
  f["xp"] = xp;
  Send("sheepXp", f, [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, Json())) return;
    // The service works out level and limits from the added xp, and the client just takes over the
    // results.
    ApplyLevelReply(reply);
    if (cb) cb("", reply);
  });
}

void GameServer::getTransactionID(const std::string& sku, QuorvelProfileCallback cb) {
  if (GuardFailsTo("getTransactionID", cb, "")) return;
  Json f = Head();
  f["sku"] = sku;
  // First half of a purchase: with just a sku the service answers with a payload for the store
  // order. verifyTransaction uses the same request name and adds the transaction id, receipt and
  // signature.
  Send("iap-gp", f, [cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (cb) cb("", r::Text(reply, "payload"));
  });
}

void GameServer::verifyTransaction(int transactionID, const std::string& sku, const std::string& receipt,
                                   const std::string& signature, QuorvelProfileCallback cb) {
  if (GuardFailsTo("getTransactionID", cb, "")) return;
  Json f = Head();
  f["sku"] = sku;
  f["tid"] = transactionID;
  f["receipt"] = receipt;
  f["signature"] = signature;
  Send("iap-gp", f, [cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    if (cb) cb("", r::Text(reply, "sku"));
  });
}

void GameServer::LoadServerTime(QuorvelProfileCallback cb) {
  // Sent with an empty form and without a guard, so the clock can be read before a login.
  Send("serverTime", Json::object(), [this, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    std::string text = r::Text(reply, "time");
    auto t = r::ParseClock(text);
    // An unreadable time leaves the running clock alone; the callback gets the text as received,
    // which helps to find out what came.
    if (!t) {
      if (cb) cb("Failed to parse server time", text);
      return;
    }
    _serverTime = *t;
    // The new base time and the counter of seconds since then belong together, so both are set
    // before the callback can ask for the time.
    RestartCounter();
    if (cb) cb("", text);
  });
}

void GameServer::bindFbCB(const std::string& fb, QuorvelProfileCallback cb) {
  if (GuardFailsTo("bindFbCB", cb, "")) return;
  // An empty id means the sign-in gave no account, so the link is refused here and the stored fbID
  // stays.
  if (fb.empty()) {
    if (cb) cb("FacebookFail", "");
    return;
  }
  Json f = Head();
  f["fb"] = fb;
  Send("updateFB", f, [this, fb, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    _pinfo.fbID = fb;
    if (cb) cb("", "");
  });
}

void GameServer::bindGCB(const std::string& google, QuorvelProfileCallback cb) {
  if (GuardFailsTo("bindGCB", cb, "")) return;
  if (google.empty()) {
    if (cb) cb("FacebookFail", "");
    return;
  }
  Json f = Head();
  f["google"] = google;
  Send("updateG", f, [this, google, cb](const Json& reply) {
    if (r::Failed(reply, cb, "")) return;
    // Stored after the service has confirmed the link, so a refused one does not show as linked.
    _pinfo.googleID = google;
    if (cb) cb("", "");
  });
}

// ---------------------------------------------------------------- lookups

int GameServer::GetPetPos(int petID) const {
  for (size_t i = 0; i < _petList.size(); ++i)
    if (_petList[i].id == petID) return static_cast<int>(i);
  // 0 is the first position as well as the answer for an unknown id, so a caller that is not sure
  // the pet exists has to check the entry it finds, and that the list is not empty.
  return 0;
}

int GameServer::GetBuildPos(int bID) const {
  for (size_t i = 0; i < _buildList.size(); ++i)
    if (_buildList[i].id == bID) return static_cast<int>(i);
  // As with pets, 0 also stands for a building that is not in the list.
  return 0;
}

int GameServer::GetUpgradeSec(int brID) const {
  // Looks up the build time of one upgrade in the requirements table; 0 means no entry, or one
  // without a time.
  for (auto& e : Arr(_bReq, "array"))
    if (r::Int(e, "brID") == brID) return r::Int(e, "buildSec");
  return 0;
}

int GameServer::GetTask(int rID) const {
  for (auto& e : Arr(_bReq, "array"))
    if (r::Int(e, "rID") == rID) return r::Int(e, "buildSec");
  return 0;
}

int GameServer::GetBuildUpgrade(const std::string& type, int rank) const {
  // Finds the upgrade for a building type and rank. The result is the brID that GetUpgradeSec
  // takes, so the two calls together lead from type and rank to a build time.
  for (auto& e : Arr(_bReq, "array"))
    if (r::Text(e, "type") == type && r::Int(e, "rank") == rank) return r::Int(e, "brID");
  return 0;
}

void GameServer::ResetRandomReward() {
  int count = r::Int(_itemList, "RandomReward");
  // Uses up the full count in one request, which brings the local count to 0 when it succeeds. The
  // null callback is allowed because itemQuery tests it before calling.
  if (count > 0) itemQuery(ItemQuery{ItemAction::use, "RandomReward", count}, nullptr);
}

// ---------------------------------------------------------------- per-frame work

void GameServer::Tick(float deltaTime, float unscaledDeltaTime) {
  auto& ports = Ports();
  // Runs before the waits are aged, so an answer delivered here settles its wait before the
  // time-out is checked in the same frame.
  if (ports.poll) ports.poll();

  // Public key: "Time out" after 8 s of real time without an answer. Callbacks may start new
  // waits, so the lists are walked by index and each callback is copied out first.
  for (size_t i = 0; i < keyWaits.size(); ++i) {
    if (*keyWaits[i].settled) continue;
    // Unscaled time keeps counting while the game is paused or slowed down, so a wait cannot hang
    // on a time scale of 0.
    keyWaits[i].waited += unscaledDeltaTime;
    // The flag is set before the callback runs, so an answer that comes later finds the wait
    // settled.
    if (keyWaits[i].waited >= 8.0f) {
      *keyWaits[i].settled = true;
      auto cb = keyWaits[i].cb;
      if (cb) cb("Time out", "");
    }
  }
  // Removal waits until the loop is over, because erasing inside it would shift the entries still
  // to be visited.
  std::erase_if(keyWaits, [](const KeyWait& w) { return *w.settled; });

  // At half speed the timer needs two seconds of game time to reach 1. It runs whether or not a
  // save is waiting, so an upload starts up to about two seconds after uploadSave, and saves made
  // in between go out as one.
  saveTimer += deltaTime * 0.5f;
  if (saveTimer >= 1.0f) {
    saveTimer = 0;
    // The entry queued here is picked up by the loop below in the same frame.
    if (uploadDue) StartDueUpload();
  }

  auto& p = Ports();
  for (size_t i = 0; i < httpWaits.size(); ++i) {
    if (*httpWaits[i].settled) continue;
    // A request the transport cannot take yet is tried again in the next frame. Its waiting time
    // grows meanwhile, so the time-out also covers a connection that does not come back.
    if (!httpWaits[i].posted && p.httpPost && (!p.httpAvailable || p.httpAvailable())) {
      CloudPost(httpWaits[i]);
      // The transport may answer during the call itself, in which case the entry is finished. The
      // index is used again instead of a kept reference because that callback may have queued
      // another request and moved the vector's elements.
      if (*httpWaits[i].settled) continue;
    }
    httpWaits[i].waited += unscaledDeltaTime;
    // Uses the same adjustable limit as the login, 15 seconds unless changed.
    if (httpWaits[i].waited >= loginTimeOut) {
      *httpWaits[i].settled = true;
      auto cb = httpWaits[i].cb;
      if (cb) cb("WWW timeout", "");
    }
  }
  std::erase_if(httpWaits, [](const HttpWait& w) { return *w.settled; });
}

}  // namespace QuorvelLogin
