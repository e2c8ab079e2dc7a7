/*
 * Answers the game's enciphered request lines and the cloud-save form on top of an SQL store.
 * HandleLine stores a session key from a handshake or deciphers a request with one, and
 * HandleRequest looks the action up in routes_; Dispatch then checks the token, runs the handler
 * and keeps a write only if the reply has no error. Handlers share a Ctx, whose `after` list holds
 * writes that must outlive a rollback. Writing lines are remembered by key, request index and
 * digest, so a resend gets its first reply. Logins are prepared before the transaction, and SQLite
 * writes go through one group-commit writer.
 */
#include "server/service.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <thread>

#include "base/json_nesting.h"
#include "security/ciphers.h"
#include "security/crypto.h"

namespace sandrift::server {

namespace gs = GameSecurity;
using I = std::int64_t;

namespace detail_service_time {
// Formats in the process's time zone, which Accountd::Start may set. The longest format used here
// gives 19 characters; strftime leaves the buffer's content unspecified when a result does not
// fit, so a longer format needs a larger buffer.
std::string LocalText(I t, const char* format) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
// Seconds from `t` to the next local midnight, where the daily counts start again.
I SecondsToNextDay(I t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // mktime turns a 32nd day into the first of the next month, and tm_isdst = -1 lets it work out
  // daylight saving for that midnight, so days of 23 or 25 hours count right. At 23:59:30 the
  // result is 30, and the floor of 1 keeps the answer positive.
  tm.tm_mday += 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::max<I>(1, static_cast<I>(std::mktime(&tm)) - t);
}
}  // namespace detail_service_time

std::string ClockText(I t) { return detail_service_time::LocalText(t, "%m-%d-%Y %H:%M:%S"); }
std::string RecordText(I t) { return detail_service_time::LocalText(t, "%Y-%m-%d %H:%M:%S"); }
// The ten characters YYYY-MM-DD that key the daily limits. Counters are stored per day text, so a
// new local day starts from zero without a reset job, at the same midnight that SecondsToNextDay
// counts towards.
std::string DayText(I t) { return RecordText(t).substr(0, 10); }

namespace detail_service {

// A member as text: strings as they are, numbers in decimal; missing or other kinds give "".
std::string Text(const Json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<I>());
  if (it->is_number_float()) {
    double d = it->get<double>();
    // Whole doubles of this size are exact, so 12.0 reads as "12" and matches the same value sent
    // as an integer or a string. Others keep their JSON form, such as "1.5".
    if (std::floor(d) == d && std::fabs(d) < 9e15) return std::to_string(static_cast<I>(d));
    return it->dump();
  }
  return {};
}
// An explicit null counts as absent, so a client that sends "pass": null takes the path without a
// password.
bool Has(const Json& j, const char* k) { return j.contains(k) && !j[k].is_null(); }

// A whole number member (number or decimal text).
std::optional<I> Int(const Json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end()) return std::nullopt;
  // An unsigned number above the signed range would wrap to a negative one.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (it->is_number_integer()) return it->get<I>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    // 1.5 is refused and not rounded, and so is a double beyond 9e15, where neighbouring whole
    // numbers can no longer be told apart.
    if (std::floor(d) != d || std::fabs(d) > 9e15) return std::nullopt;
    return static_cast<I>(d);
  }
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    // At most 18 characters keep the value inside 64 bits, so stoll below cannot overflow. A lone
    // minus, a plus sign, a space or a decimal point gives no value.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::size_t i = (s[0] == '-') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (std::size_t p = i; p < s.size(); ++p)
      if (s[p] < '0' || s[p] > '9') return std::nullopt;
    return std::stoll(s);
  }
  return std::nullopt;
}
// A decimal member, as a number or as text. stod stops at the first character it cannot use, so
// the position check refuses "12abc"; it also accepts "inf" and "nan", which isfinite refuses.
// Empty or out-of-range text makes it throw, which reads as no value.
std::optional<double> Num(const Json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      std::size_t pos = 0;
      std::string s = it->get<std::string>();
      double d = std::stod(s, &pos);
      if (pos != s.size() || !std::isfinite(d)) return std::nullopt;
      return d;
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A player id as sent: nine digits, dots allowed as the client shows them.
std::optional<I> Pid(const std::string& text) {
  // "123.456.789" and "123456789" give the same id, so callers that build a key or compare must
  // use the returned number and not the text. CreateAccount draws ids from 100000000 upwards, so
  // nine digits with a leading zero parse but name no account made there.
  std::string d;
  for (char c : text)
    if (c != '.') d += c;
  if (d.size() != 9) return std::nullopt;
  for (char c : d)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(d);
}

// The shape of a refusal. Dispatch rolls back a write whose reply contains `error`, and the
// metrics count it as failed, so a handler must not put that member in a reply whose writes should
// stay.
Json Err(const std::string& text) { return Json{{"error", text}}; }

// UTF-8 code points, for the length limits (malformed bytes count one each).
std::size_t Chars(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte letter counts
  // as one. Limits measured this way treat scripts alike, where size() would give longer encodings
  // less room.
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// One to twenty code points without ASCII control characters. Multi-byte characters pass, since
// their bytes are 0x80 or above.
bool ValidNick(const std::string& s) {
  if (s.empty() || Chars(s) > 20) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A name as a reader sees it: ASCII case, full-width forms and blank or invisible characters
// do not make it another name.
std::string SeenName(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    // The lead byte gives the sequence length, and a lead too close to the end for its full
    // sequence falls through to a single byte, so the index never passes the end of the text.
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 7u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu), n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0xFu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), n = 2;
    }
    // U+FF21, the full-width A, minus 0xFEE0 is 0x41, plain A, which is then lowered to a. The
    // shift has to come before the tests for blanks and ASCII below.
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // full-width ASCII
    const bool blank = cp <= 0x20 || cp == 0xA0 || cp == 0x3000 || cp == 0xFEFF || (cp >= 0x2000 && cp <= 0x200F) ||
                       (cp >= 0x2028 && cp <= 0x202F) || cp == 0x205F || cp == 0x2060 || cp == 0x00AD;
    if (!blank) {
      // The cast is sound for tolower because the value is below 0x80. Other characters are copied
      // byte for byte, so their case still tells two names apart.
      if (cp < 0x80) out += static_cast<char>(std::tolower(static_cast<int>(cp)));
      else out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

// The mail screen shows a sender up to its first '|', so that part is what must not pass for the operator.
bool ReservedNick(const std::string& nick, const std::string& operator_name) {
  // Both sides are folded by SeenName, so with an operator called "Sand" the nick "s A n D|x" is
  // reserved. An empty operator name reserves nothing; without that test it would match each nick
  // made only of blanks.
  return !operator_name.empty() && SeenName(nick.substr(0, nick.find('|'))) == SeenName(operator_name);
}

// Writes drawn numbers as "12,1005,7", the form kept in draws.results and split again by
// DrawHistory.
std::string Join(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(v[i]);
  }
  return s;
}

// True only when the signature matches. A missing or unreadable key, bad Base64 and a failed check
// all give false, so with no key configured NewIap refuses each purchase.
bool VerifyStoreSignature(const std::string& data, const std::string& sig_b64, const std::string& pem) {
  if (pem.empty()) return false;
  std::string sig;
  try {
    sig = gs::Base64Decode(sig_b64);
  } catch (...) {
    return false;
  }
  // The BIO reads straight from `pem` without copying it, so the string must outlive it. Once the
  // key is parsed the BIO is no longer needed and is freed before the null test, so both paths
  // release it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // These calls report an error with 0 or a negative number, so the result is compared with 1; a
  // plain truth test would take a negative result for a match.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// Actions of the shared client that belong to the maker's other games.
const std::set<std::string> kUnsupported = {
    "drawPet", "drawHero", "deck", "pet", "hero", "build", "breed", "alchemy", "gallery",
    "mission", "battle", "guild", "trophy", "daily", "achieve", "dailyDone", "sheepXp",
    "item", "exchange", "iap-gp", "checkinMJ", "checkInObsolete", "updateFB", "updateG", "startChoice"};

}  // namespace detail_service


// Carries what PlanLogin worked out before the transaction into QLogin and CreateAccount. With
// `answer` set the handler does not run at all. `new_pass` and `new_hash` are filled when a new
// account is expected, so that the slow hash is already done when the store is locked.
struct Service::LoginPlan {
  std::optional<Json> answer;  // decided before the transaction
  bool pass_ok = false;        // the password was checked against the stored hash
  std::string new_pass, new_hash;
};

// What one attempt at a request works with. It refers to the connection and the request and lives
// only as long as the attempt; a retry builds a new one. Functions put in `after` can run once
// this object is gone, so they must capture values and never the Ctx itself.
struct Service::Ctx {
  SqlConn& c;
  const Json& req;
  std::string peer;
  I now;
  I pid = 0;  // the token's player, once checked
  LoginPlan* plan = nullptr;
  // A draw's player row and pool, read (and the row locked) with the token.
  std::optional<SqlRows> locked = {};
  // Writes that must outlive the request's transaction (failure counts), run after it ends.
  std::vector<std::function<void(SqlConn&)>> after = {};
};

// Settles the settings that depend on content, then picks the parts that depend on the database.
// `keys`, `content` and `pool` must outlive the service. A verifier that cannot be built leaves
// identity_ null, which PlatformIdentity answers as sign-in being off; the other actions go on
// working.
Service::Service(ServiceConfig cfg, SqlPool& pool, const Keys& keys, const Content& content, Metrics* metrics)
    : cfg_(std::move(cfg)), pool_(pool), keys_(keys), content_(content), metrics_(metrics) {
  now_ = [] { return static_cast<I>(std::time(nullptr)); };
  rnd_ = std::make_unique<CryptoDrawRandom>();
  // The packs pay what the shop's cards and the store's sheet promise: the same table.
  if (!content_.product_coins.empty()) cfg_.product_coins = content_.product_coins;
  std::string id_error;
  identity_ = IdentityVerifier::Create(cfg_.identity, &id_error);
  if (!identity_) spdlog::error("{}: platform sign-in is refused", id_error);
  // Takes the smallest positive time among the stages: 45000, 0 and 32000 give 32000, the zero
  // meaning no time is given. AddCoin uses it as the pace at which largest rewards may follow each
  // other, so a zero must not get through.
  if (cfg_.shortest_battle_ms <= 0) {
    for (const auto& st : content_.stages)
      if (st.shortest_ms > 0 && (cfg_.shortest_battle_ms <= 0 || st.shortest_ms < cfg_.shortest_battle_ms))
        cfg_.shortest_battle_ms = st.shortest_ms;
    if (cfg_.shortest_battle_ms <= 0) cfg_.shortest_battle_ms = 30000;  // no stage table: a short battle
  }
  // On PostgreSQL the failure counts go into the store and on SQLite they stay in memory, bounded
  // by limiter_entries.
  limiter_ = pool_.postgres() ? StoreLoginLimiter() : MemoryLoginLimiter(cfg_.limiter_entries);
  // SQLite has one writer at a time and syncs per commit: concurrent writes share commits.
  // PostgreSQL already shares log flushes between concurrent commits.
  if (!pool_.postgres()) group_ = std::make_unique<GroupCommit>(pool_.open());
  // Each action maps to its handler, the check it needs and whether it writes. Token fills
  // Ctx::pid from the access token; TokenPid also requires the request's `pid` to be that same
  // player; None leaves pid at 0. The write flag gives a handler its transaction and its
  // remembered reply, so a handler that writes through its Ctx needs it. Dispatch lowers it for
  // the reading forms of three actions.
  routes_ = {
      {"qlogin", {&Service::QLogin, Access::None, true}},
      {"loadManager", {&Service::LoadManager, Access::Token, false}},
      {"loadStage", {&Service::LoadStage, Access::TokenPid, false}},
      {"saveStage", {&Service::SaveStage, Access::TokenPid, true}},
      {"addCoin", {&Service::AddCoin, Access::TokenPid, true}},
      {"charaLevelUp", {&Service::CharaLevelUp, Access::TokenPid, true}},
      {"Draw", {&Service::Draw, Access::TokenPid, true}},
      {"coinUpDate", {&Service::CoinUpDate, Access::TokenPid, true}},
      {"drawHistory", {&Service::DrawHistory, Access::TokenPid, false}},
      {"googleIDUpDate", {&Service::GoogleIdUpdate, Access::TokenPid, true}},
      {"languageUpDate", {&Service::LanguageUpdate, Access::TokenPid, true}},
      {"newiap-gp", {&Service::NewIap, Access::Token, true}},
      {"getMail", {&Service::GetMail, Access::Token, false}},
      {"updateMail", {&Service::UpdateMail, Access::Token, true}},
      {"QnAquery", {&Service::QnA, Access::Token, true}},
      {"sendMail", {&Service::SendMail, Access::Token, true}},
      {"serverTime", {&Service::ServerTime, Access::None, false}},
      {"language", {&Service::Language, Access::None, false}},
      {"rename", {&Service::Rename, Access::Token, true}},
      {"statsUpdate", {&Service::StatsUpdate, Access::Token, true}},
      {"checkin", {&Service::Checkin, Access::Token, true}},
      {"retreiveLeaderboard", {&Service::Leaderboard, Access::Token, false}},
      {"chat", {&Service::Chat, Access::Token, true}},
      {"friend", {&Service::Friend, Access::Token, true}},
      {"saveManager", {&Service::SaveManager, Access::Token, false}},
  };
}

// Takes the mutex that Draw holds while it draws, so a generator is never replaced in the middle
// of a series.
void Service::SetDrawRandom(std::unique_ptr<DrawRandom> r) {
  std::lock_guard lk(rnd_mu_);
  rnd_ = std::move(r);
}

// ---------------------------------------------------------------- session keys and lines

void Service::Write(const std::function<void(SqlConn&)>& fn) {
  // Runs a write outside a request's own transaction. With group commit the returned true keeps
  // the work, and the call shares its commit with others. Otherwise `fn` gets a plain connection
  // with no transaction opened here, so several statements that belong together must open their
  // own, as ForgetOldReplies does.
  if (group_) {
    group_->Run([&](SqlConn& c) {
      fn(c);
      return true;
    });
    return;
  }
  auto lease = pool_.acquire();
  fn(*lease);
}

I Service::StoreSessionKey(const std::string& key, const std::string& iv) {
  // Stores the pair sealed and returns the row's number, which the client puts in front of its
  // later lines. The row starts with used = 0, so a handshake that is never followed by a query
  // can be forgotten sooner than a key in use.
  I now = Now();
  std::string sealed = SealSecret(gs::Base64Encode(key) + "@" + gs::Base64Encode(iv), keys_);
  // Durable before the client hears its index: any process sharing the store may get its
  // first query. On SQLite it shares the commit of the writes around it.
  I idx = 0;
  Write([&](SqlConn& c) {
    auto rows = c.query("INSERT INTO session_keys(sealed, last_used, used) VALUES (?, ?, 0) RETURNING idx", {sealed, now});
    idx = rows.at(0).i64(0);
  });
  // Each thousandth handshake pays for a cleanup. It runs before keys_mu_ is taken, so lookups of
  // other keys do not wait for it.
  if ((++handshake_count_ % 1000) == 0) ForgetOld();
  std::lock_guard lk(keys_mu_);
  // Dropping the whole cache loses nothing but time: the store has each key, and SessionKey reads
  // it back on the next line.
  if (key_cache_.size() > 100000) key_cache_.clear();
  // The false marks the key as not yet used. It makes the first query skip the cache in SessionKey
  // and go to the store, where the row is set to used = 1.
  key_cache_[idx] = {key, iv, now, false};
  return idx;
}

std::optional<std::pair<std::string, std::string>> Service::SessionKey(I idx) {
  // Looks in the cache first and in the store otherwise. Gives nothing for an index that is
  // unknown, expired or cannot be unsealed, and the caller then has no key to answer with. Store
  // errors are thrown, and HandleLine catches them.
  const I now = Now();
  const I valid = static_cast<I>(cfg_.key_valid_days) * 86400;
  {
    std::lock_guard lk(keys_mu_);
    auto it = key_cache_.find(idx);
    // Last use is written back at most every ten minutes; the validity window is a week.
    if (it != key_cache_.end() && it->second.used && now - it->second.touched < 600)
      return std::make_pair(it->second.key, it->second.iv);
  }
  auto lease = pool_.acquire();
  auto rows = lease->query("SELECT sealed, last_used FROM session_keys WHERE idx = ?", {idx});
  // The window slides: it counts from the last recorded use and not from the handshake. Since use
  // is recorded only about every ten minutes, the recorded time may lag by that much. The cached
  // copy goes too, so it cannot outlive the row.
  if (rows.empty() || now - rows[0].i64(1) > valid) {
    std::lock_guard lk(keys_mu_);
    key_cache_.erase(idx);
    return std::nullopt;
  }
  // Reverses StoreSessionKey's "Base64 key@Base64 iv". The @ is not in the Base64 alphabet, so the
  // first one found is the separator.
  std::string plain;
  try {
    plain = OpenSecret(rows[0].str(0), keys_);
  } catch (...) {
    return std::nullopt;
  }
  auto at = plain.find('@');
  if (at == std::string::npos) return std::nullopt;
  std::string key = gs::Base64Decode(plain.substr(0, at)), iv = gs::Base64Decode(plain.substr(at + 1));
  // Marks the key as used and moves its window on before the cache entry is refreshed. In the
  // other order, a failed write would leave ten minutes of cache hits for a use the store never
  // saw.
  Write([&](SqlConn& c) { c.query("UPDATE session_keys SET last_used = ?, used = 1 WHERE idx = ?", {now, idx}); });
  std::lock_guard lk(keys_mu_);
  if (key_cache_.size() > 100000) key_cache_.clear();
  key_cache_[idx] = {key, iv, now};
  return std::make_pair(key, iv);
}

// Takes one line without its newline: "#..." is a handshake, answered with a key index, and
// "index@cipher text" is a request, answered under the same key. An early return leaves the
// outcome at LineResult's default, and an empty line asks for no reply. Exceptions from
// deciphering and from the key lookup are caught here.
LineResult Service::HandleLine(std::string_view line, const std::string& peer) {
  LineResult out;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) {
    out.outcome = LineOutcome::NoReply;
    return out;
  }
  if (line[0] == '#') {
    // Handshake: RSA carries "Base64 key@Base64 IV".
    if (!HandshakeAllowed(peer)) {
      spdlog::debug("handshake refused from {}: too many", peer);
      return out;
    }
    try {
      std::string plain = keys_.rsa_private_key.DecryptPkcs1(gs::Base64Decode(line.substr(1)));
      auto at = plain.find('@');
      if (at == std::string::npos) return out;
      std::string key = gs::Base64Decode(plain.substr(0, at)), iv = gs::Base64Decode(plain.substr(at + 1));
      // The cipher needs exactly 16 bytes of key and 16 of IV. Checking here keeps an unusable
      // pair out of the store, where it would only fail later on each line.
      if (key.size() != 16 || iv.size() != 16) return out;
      I idx = StoreSessionKey(key, iv);
      out.outcome = LineOutcome::Reply;
      out.line = std::to_string(idx);
    } catch (const std::exception& e) {
      spdlog::debug("handshake refused from {}: {}", peer, e.what());
      out.outcome = LineOutcome::Close;
    }
    return out;
  }
  auto at = line.find('@');
  // At most 18 digits fit in 64 bits, so the sum below cannot overflow. "12@..." gives index 12,
  // while "@..." and a letter in the number end the line without touching the store.
  if (at == std::string_view::npos || at == 0 || at > 18) return out;
  I idx = 0;
  for (char ch : line.substr(0, at)) {
    if (ch < '0' || ch > '9') return out;
    idx = idx * 10 + (ch - '0');
  }
  std::optional<std::pair<std::string, std::string>> sk;
  try {
    sk = SessionKey(idx);
  } catch (const std::exception& e) {
    spdlog::error("session key lookup: {}", e.what());
    return out;
  }
  if (!sk) return out;
  std::string plain;
  try {
    plain = gs::NodeEncrypt::DecryptWith(line.substr(at + 1), sk->first, sk->second);
  } catch (...) {
    return out;  // no reply can be enciphered for a line that is not ours
  }
  Json reply;
  // Nesting is measured on the raw text, so input that is too deep is never turned into a JSON
  // value. It gets the same answer as broken JSON, and that answer can be enciphered because the
  // key is known by now.
  Json req = base::JsonNestedTooDeep(plain) ? Json(Json::value_t::discarded) : Json::parse(plain, nullptr, false);
  if (req.is_discarded() || !req.is_object()) {
    reply = detail_service::Err(errors::kInvalidRequest);
  } else {
    if (!req.contains("url") && req.contains("clear")) {
      out.outcome = LineOutcome::NoReply;  // the persistent channel's acknowledgement
      return out;
    }
    // The digest covers the line as received, after the carriage return was removed. A resend of
    // the same bytes has the same digest, while a new request that reuses an index has another and
    // is not mistaken for it.
    reply = HandleRequest(req, idx, Sha256Hex(line), peer);
  }
  out.outcome = LineOutcome::Reply;
  out.line = gs::NodeEncrypt::EncryptWith(reply.dump(-1, ' ', false, Json::error_handler_t::replace), sk->first,
                                          sk->second);
  return out;
}

// Counts handshakes per address in fixed minutes. With a limit of 3, the fourth in one clock
// minute is refused and the count restarts when Now() / 60 changes. A limit of 0 or less turns
// this off.
bool Service::HandshakeAllowed(const std::string& peer) {
  if (cfg_.handshakes_per_addr_minute <= 0) return true;
  const I minute = Now() / 60;
  std::lock_guard lk(hs_mu_);
  auto& m = handshakes_.touch(peer);
  if (m.minute != minute) m = {minute, 0};
  return ++m.count <= cfg_.handshakes_per_addr_minute;
}

namespace detail_service {
// Actions answered from the request alone.
bool StoreFree(const std::string& action) { return action == "serverTime" || action == "language"; }
// HandleRequest uses this for both actions and skips Dispatch, so neither needs a token or a
// connection. A language text above 16 bytes is answered as empty, not as an error.
Json StoreFreeReply(const std::string& action, const Json& req, I now) {
  if (action == "serverTime") return Json{{"time", ClockText(now)}};
  std::string lang = Text(req, "lang");
  if (lang.size() > 16) lang.clear();
  return Json{{"lang", lang}};
}
}  // namespace detail_service

// Answers a line without any store access, or returns nothing so that the caller passes it to
// HandleLine. Nothing has changed in that case, so the full path can start again from the same
// line. It is limited to the actions StoreFree names, because others would wait for the database.
std::optional<LineResult> Service::QuickLine(std::string_view line, const std::string& peer) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return std::nullopt;
  auto at = line.find('@');
  if (at == std::string_view::npos || at == 0 || at > 18) return std::nullopt;
  I idx = 0;
  for (char ch : line.substr(0, at)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    idx = idx * 10 + (ch - '0');
  }
  std::string key, iv;
  {
    std::lock_guard lk(keys_mu_);
    auto it = key_cache_.find(idx);
    // The same test as in SessionKey. A key that is new or due for its ten-minute write-back must
    // take the full path, or its last use would not be recorded and it could expire while still in
    // use.
    if (it == key_cache_.end() || !it->second.used || Now() - it->second.touched >= 600) return std::nullopt;
    key = it->second.key;
    iv = it->second.iv;
  }
  std::string plain;
  try {
    plain = gs::NodeEncrypt::DecryptWith(line.substr(at + 1), key, iv);
  } catch (...) {
    return std::nullopt;
  }
  if (base::JsonNestedTooDeep(plain)) return std::nullopt;
  Json req = Json::parse(plain, nullptr, false);
  // The object test comes first because Text looks up a member; text that did not parse fails that
  // test as well.
  if (!req.is_object() || !detail_service::StoreFree(detail_service::Text(req, "url"))) return std::nullopt;
  // The empty digest is harmless here: it serves to recognise resends in Dispatch, which these
  // actions do not reach.
  Json reply = HandleRequest(req, idx, "", peer);
  LineResult out;
  out.outcome = LineOutcome::Reply;
  out.line = gs::NodeEncrypt::EncryptWith(reply.dump(-1, ' ', false, Json::error_handler_t::replace), key, iv);
  return out;
}

// ---------------------------------------------------------------- dispatch

Json Service::HandleRequest(const Json& req, I key_idx, const std::string& digest, const std::string& peer) {
  // Chooses between the direct answers, Dispatch and the two fixed refusals, and times the whole.
  // An action in neither the routes nor kUnsupported is answered as unknown.
  auto t0 = std::chrono::steady_clock::now();
  std::string action = detail_service::Text(req, "url");
  // The metric label comes from the fixed lists only. Made-up action names share "unknown", so
  // clients cannot grow the number of time series.
  std::string label = "unknown";
  Json reply;
  auto it = routes_.find(action);
  if (it != routes_.end()) {
    label = action;
    reply = detail_service::StoreFree(action) ? detail_service::StoreFreeReply(action, req, Now())
                                              : Dispatch(it->second, action, req, key_idx, digest, peer);
  } else if (detail_service::kUnsupported.count(action)) {
    label = action;
    reply = detail_service::Err(errors::kUnsupported);
  } else {
    reply = detail_service::Err(errors::kUnknown);
  }
  if (metrics_) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    metrics_->observe(label, reply.contains("error"), s);
  }
  return reply;
}

Json Service::Dispatch(const Route& route, const std::string& action, const Json& req, I key_idx,
                       const std::string& digest, const std::string& peer) {
  // Runs one routed action: a login is planned first, then `body` runs in a transaction if the
  // action writes, and a passing database error is retried. The caller gets JSON in each case;
  // exceptions from the store end as "server busy". Refusals and exceptions both undo the
  // request's writes.
  auto req_idx = detail_service::Int(req, "idx");
  bool write = route.write;
  // Without a message these two actions only list, and so do the friend actions below. Treating
  // them as reads spares them the transaction and the remembered reply.
  if (action == "QnAquery" && !detail_service::Has(req, "message")) write = false;
  if (action == "chat" && !detail_service::Has(req, "msg")) write = false;
  if (action == "friend") {
    std::string a = detail_service::Text(req, "action");
    write = a != "suggest" && a != "search";
  }
  // A line can be recognised again only with a session key, an `idx` in the request and a digest.
  // A write that lacks one of them still runs, but a resend of it runs again.
  const bool remember = write && key_idx > 0 && req_idx && !digest.empty();
  // Failures in these follow-up writes are logged and swallowed one by one: the request has been
  // decided by then, and one lost counter must not stop the next.
  auto run_after = [](SqlConn& c, Ctx& ctx) {
    for (auto& fn : ctx.after) {
      try {
        fn(c);
      } catch (const std::exception& e) {
        spdlog::warn("after request: {}", e.what());
      }
    }
    ctx.after.clear();
  };

  // A login's password hashing and its refusals happen before any transaction, so that the
  // slow hash never holds the store's write lock.
  LoginPlan plan;
  // Planning only reads, on a connection without a transaction. The failure counts it queues are
  // written at once, before a refusal in plan.answer is returned, because such a login never gets
  // to the transaction below.
  if (route.fn == &Service::QLogin) {
    try {
      auto lease = pool_.acquire();
      Ctx ctx{*lease, req, peer, Now()};
      // Only looks and claims nothing; the claim is made later in `body`. If the stored reply is
      // gone or empty, the login is planned like a new one.
      if (remember) {
        // A resent login gets its first answer, whatever the limits say now.
        auto rows = lease->query("SELECT reply FROM replies WHERE key_idx = ? AND req_idx = ? AND digest = ? AND created >= ?",
                                 {key_idx, *req_idx, digest, ctx.now - cfg_.reply_keep_seconds});
        if (!rows.empty() && !rows[0].str(0).empty()) {
          Json stored = Json::parse(OpenSecret(rows[0].str(0), keys_), nullptr, false);
          if (!stored.is_discarded()) return stored;
        }
      }
      PlanLogin(ctx, plan);
      // On SQLite through the single writer, whose lock a write beside it would wait for.
      if (group_ && !ctx.after.empty()) Write([&](SqlConn& w) { run_after(w, ctx); });
      else run_after(*lease, ctx);
    } catch (const std::exception& e) {
      spdlog::error("{} failed: {}", action, e.what());
      return detail_service::Err(errors::kServerBusy);
    }
    if (plan.answer) return *plan.answer;
  }
  // The request itself, inside whatever transaction the caller holds; `keep` false undoes
  // what it wrote (a refused request changes nothing, and a retry may run it again).
  auto body = [&](Ctx& ctx, bool& keep) -> Json {
    SqlConn& c = ctx.c;
    keep = false;
    // The statements that open a request go out together (one round trip on PostgreSQL): the
    // claim of this line, the token, and for a draw its player's row with the pool.
    std::vector<SqlStatement> first;
    // The insert claims the line with an empty reply, and RETURNING gives a row only to the first
    // taker. On PostgreSQL a second copy arriving meanwhile waits here for the first to commit or
    // roll back. A rollback removes the claim too, so a refused line may be tried again.
    if (remember)
      first.push_back({"INSERT INTO replies(key_idx, req_idx, digest, reply, created) VALUES (?, ?, ?, '', ?) "
                       "ON CONFLICT(key_idx, req_idx, digest) DO NOTHING RETURNING key_idx",
                       {key_idx, *req_idx, digest, ctx.now}});
    const std::string token = route.access != Access::None ? detail_service::Text(req, "accessToken") : "";
    if (!token.empty()) first.push_back({"SELECT pid, expires FROM tokens WHERE token_hash = ?", {Sha256Hex(token)}});
    // The player the request names; -1 for none (no account has it).
    const I named = route.access == Access::TokenPid
                        ? detail_service::Pid(detail_service::Text(req, "pid")).value_or(-1)
                        : -1;
    const bool draw_reads = route.fn == &Service::Draw && named >= 0 && !token.empty();
    if (draw_reads) first.push_back(DrawLockStatement(c, named, detail_service::Text(req, "PoolType")));
    // The results come back in the order the statements were pushed, and `next` walks through them
    // under the same conditions. A statement added above needs its matching step below, or the
    // token would be read from another statement's rows.
    auto rows = c.query_all(first);
    std::size_t next = 0;
    if (remember && rows[next++].empty()) {
      // A line seen before gets the reply it got then, and once that is forgotten it never
      // runs again while its session key lives (a captured line replayed).
      auto stored_rows = c.query("SELECT reply FROM replies WHERE key_idx = ? AND req_idx = ? AND digest = ?",
                                 {key_idx, *req_idx, digest});
      if (!stored_rows.empty() && !stored_rows[0].str(0).empty()) {
        Json stored = Json::parse(OpenSecret(stored_rows[0].str(0), keys_), nullptr, false);
        if (!stored.is_discarded()) return stored;
      }
      // A row with an empty reply means the line was handled and its answer has since been
      // blanked. No row at all means the claim met a conflict that has disappeared again, so the
      // client is told to retry.
      return detail_service::Err(stored_rows.empty() ? errors::kServerBusy : errors::kAlreadyHandled);
    }
    if (route.access != Access::None) {
      const SqlRows none;
      const SqlRows& t = token.empty() ? none : rows[next++];
      // A missing, unknown or expired token gets one and the same answer. A token is still good in
      // the second it expires, since the comparison is strict.
      if (t.empty() || t[0].i64(1) < ctx.now) return detail_service::Err(errors::kInvalidToken);
      ctx.pid = t[0].i64(0);
      // The player is taken from the token and the request's own `pid` only has to agree with it,
      // so naming another player's id never reaches that player's data.
      if (route.access == Access::TokenPid && named != ctx.pid)
        return detail_service::Err(errors::kAccessDenied);
    }
    if (draw_reads) ctx.locked = std::move(rows[next++]);
    Json reply = (this->*route.fn)(ctx);
    // The reply is stored in the same transaction as the changes it reports, so after a crash
    // either both are there or neither. It is sealed because a login reply contains the password
    // and a fresh token.
    if (write && !reply.contains("error")) {
      if (remember)
        c.exec("UPDATE replies SET reply = ? WHERE key_idx = ? AND req_idx = ? AND digest = ?",
                {SealSecret(reply.dump(-1, ' ', false, Json::error_handler_t::replace), keys_), key_idx, *req_idx,
                 digest});
      keep = true;
    }
    return reply;
  };

  // Up to four attempts: the first and three more after errors that look temporary. A repeat is
  // sound because the failed attempt's writes were undone, its line claim among them.
  for (int attempt = 0;; ++attempt) {
    if (write && group_) {
      try {
        Json reply;
        std::vector<std::function<void(SqlConn&)>> after;
        // Returning `keep` tells the writer whether this job's changes stay. The queued functions
        // are moved out of the Ctx, which ends with the lambda, and run afterwards in a job of
        // their own, so they are kept even when this one was refused.
        group_->Run([&](SqlConn& c) {
          Ctx ctx{c, req, peer, Now()};
          ctx.plan = &plan;
          bool keep = false;
          reply = body(ctx, keep);
          after = std::move(ctx.after);
          return keep;
        });
        // Each thousandth remembered request also clears old rows. The cost is spread over the
        // traffic and no timer thread is needed.
        const bool cleanup = remember && (++request_count_ % 1000) == 0;
        if (!after.empty() || cleanup) {
          // Through the single writer as well: a write beside it would only wait for its lock.
          Write([&](SqlConn& w) {
            Ctx ctx{w, req, peer, Now()};
            ctx.after = std::move(after);
            run_after(w, ctx);
            if (cleanup) ForgetOldReplies(w);
          });
        }
        return reply;
      } catch (const std::exception& e) {
        std::string what = e.what();
        // Errors are told apart by their message text. Rewording them in the SQL layer would
        // quietly turn a retry into a "server busy" answer.
        bool transient = what.find("connection lost") != std::string::npos || what.find("locked") != std::string::npos ||
                         what.find("busy") != std::string::npos;
        if (transient && attempt < 3) continue;
        spdlog::error("{} failed: {}", action, what);
        return detail_service::Err(errors::kServerBusy);
      }
    }
    auto lease = pool_.acquire();
    SqlConn& c = *lease;
    try {
      Ctx ctx{c, req, peer, Now()};
      ctx.plan = &plan;
      // Only writes open a transaction; the separate statements of a reading action are not one
      // snapshot. The follow-up functions run after the commit or rollback, on the same
      // connection.
      if (write) c.begin();
      bool keep = false;
      Json reply = body(ctx, keep);
      if (write) {
        if (keep) c.commit();
        else c.rollback();
      }
      run_after(c, ctx);
      if (remember && (++request_count_ % 1000) == 0) ForgetOldReplies(c);
      return reply;
    } catch (const std::exception& e) {
      // The transaction must be ended before the lease goes back to the pool or the next attempt
      // begins. A rollback on a dead connection may throw as well, and that must not hide the
      // first error.
      if (c.in_tx()) {
        try { c.rollback(); } catch (...) {}
      }
      std::string what = e.what();
      const bool lost = what.find("connection lost") != std::string::npos;
      bool transient = lost || what.find("deadlock") != std::string::npos || what.find("serializ") != std::string::npos ||
                       what.find("locked") != std::string::npos || what.find("busy") != std::string::npos;
      if (transient && attempt < 3) {
        // A lost database gets a moment to come back before the client hears "busy".
        if (lost) std::this_thread::sleep_for(std::chrono::milliseconds(150 * (attempt + 1)));
        continue;
      }
      spdlog::error("{} failed: {}", action, what);
      return detail_service::Err(errors::kServerBusy);
    }
  }
}

// Works on whatever connection it gets, inside an open transaction or in its own. Errors are only
// logged, so a failed cleanup never spoils the request that triggered it.
void Service::ForgetOldReplies(SqlConn& c) {
  try {
    const I now = Now(), key_cut = now - static_cast<I>(cfg_.key_valid_days) * 86400,
            unused_cut = now - cfg_.unused_key_seconds;
    // A reply is kept for resends; the line's digest as long as its key can still decipher it.
    // Each statement finds its rows through an index: the time follows what is forgotten.
    auto forget = [&] {
      c.query("UPDATE replies SET reply = '' WHERE created < ? AND reply <> ''", {now - cfg_.reply_keep_seconds});
      // Replies are deleted before their session keys because the subquery finds them through
      // those keys. In the other order the rows would stay behind with nothing left to point at
      // them.
      c.query("DELETE FROM replies WHERE key_idx IN (SELECT idx FROM session_keys WHERE last_used < ?)", {key_cut});
      c.query("DELETE FROM replies WHERE key_idx IN (SELECT idx FROM session_keys WHERE used = 0 AND last_used < ?)",
              {unused_cut});
      c.query("DELETE FROM session_keys WHERE last_used < ?", {key_cut});
      c.query("DELETE FROM session_keys WHERE used = 0 AND last_used < ?", {unused_cut});
      c.query("DELETE FROM tokens WHERE expires < ?", {now});
      limiter_->Forget(c, now - cfg_.login_fail_window_seconds);
      return true;
    };
    // A key and its replies go together.
    if (c.in_tx()) forget();
    else WithTx(c, forget);
  } catch (const std::exception& e) {
    spdlog::warn("cleanup: {}", e.what());
  }
}

void Service::ForgetOld() {
  Write([&](SqlConn& c) { ForgetOldReplies(c); });
}

// ---------------------------------------------------------------- shared pieces

namespace detail_service {

// A stage of -1 is what a new account starts with, so 0 is already progress.
struct PlayerRow {
  I coin = 0, stage = -1;
  std::string nick;
};

// The player columns first: a draw's row has its pool after them.
std::optional<PlayerRow> PlayerFrom(const SqlRows& rows) {
  // Depends on the column order coin, stage, nick, which LockPlayer and DrawLockStatement both
  // keep. No rows means there is no such player.
  if (rows.empty()) return std::nullopt;
  return PlayerRow{rows[0].i64(0), rows[0].i64(1), rows[0].str(2)};
}
std::optional<PlayerRow> LockPlayer(SqlConn& c, I pid) {
  return PlayerFrom(c.query(std::string("SELECT coin, stage, nick FROM players WHERE pid = ?") + c.lock(), {pid}));
}

// Every change of a balance goes through here: the new total and its ledger row.
void SetCoins(SqlConn& c, I pid, I before, I after, const std::string& reason, I now) {
  // `before` must come from a row locked in the same transaction; the update writes the total and
  // not a difference, so a stale value would overwrite another change. Going from 500 to 400
  // writes a ledger row with delta -100, balance before 500 and after 400.
  c.exec("UPDATE players SET coin = ? WHERE pid = ?", {after, pid});
  c.exec("INSERT INTO ledger(pid, delta, bal_before, bal_after, reason, created) VALUES (?, ?, ?, ?, ?, ?)",
          {pid, after - before, before, after, reason, now});
}

I DailyUse(SqlConn& c, I pid, const std::string& what, const std::string& day) {
  // A player without a row for that day has used nothing. The check and the later AddDailyUse are
  // two steps, so callers hold the player's row lock between them, or two requests could both pass
  // under the limit.
  auto rows = c.query("SELECT use_count FROM daily_use WHERE pid = ? AND what = ? AND day = ?", {pid, what, day});
  return rows.empty() ? 0 : rows[0].i64(0);
}
void AddDailyUse(SqlConn& c, I pid, const std::string& what, const std::string& day, I amount = 1) {
  // The first use of a day inserts the row and later ones add to it. `amount` is 1 for things that
  // are counted and the number of coins where coins are limited.
  c.exec("INSERT INTO daily_use(pid, what, day, use_count) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(pid, what, day) DO UPDATE SET use_count = daily_use.use_count + excluded.use_count",
          {pid, what, day, amount});
}

void SendMailRow(SqlConn& c, I to, const std::string& sender, I sender_id, const std::string& subject,
                 const std::string& message, const std::string& reward, I now) {
  // `reward` is either empty or three comma-separated parts, which UpdateMail splits when the mail
  // is collected; "0,0,500" pays 500 coins. Sender id 0 marks mail from the service itself, and
  // SenderText relies on that.
  c.exec("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) VALUES (?, ?, ?, ?, ?, '', ?, ?)",
          {to, sender, sender_id, subject, message, reward, now});
}

}  // namespace detail_service

// The account and address policies differ only in how many failures they allow. Both are applied
// to each password login, so guessing at one account from many addresses and at many accounts from
// one address are each slowed down.
BackoffPolicy Service::AccountPolicy() const {
  return {cfg_.login_fail_per_account, cfg_.login_backoff_seconds, cfg_.login_backoff_max_seconds,
          cfg_.login_fail_window_seconds};
}
BackoffPolicy Service::AddressPolicy() const {
  return {cfg_.login_fail_per_address, cfg_.login_backoff_seconds, cfg_.login_backoff_max_seconds,
          cfg_.login_fail_window_seconds};
}

// Counts the accounts this address made in the last 3600 seconds, a sliding hour. With a limit of
// 5, the sixth is refused until the oldest of them is an hour old. Zero or less means no limit. It
// is asked both while planning and in the transaction, since other accounts may have been made in
// between.
std::optional<Json> Service::NewAccountRefused(Ctx& x) {
  if (cfg_.new_accounts_per_addr <= 0) return std::nullopt;
  auto rows = x.c.query("SELECT COUNT(*) FROM players WHERE created_addr = ? AND created > ?", {x.peer, x.now - 3600});
  if (!rows.empty() && rows[0].i64(0) >= cfg_.new_accounts_per_addr) return detail_service::Err(errors::kTooManyAccounts);
  return std::nullopt;
}

void Service::PlanLogin(Ctx& x, LoginPlan& plan) {
  // Chooses the password and hashes it now. CreateAccount picks both up from the plan and would
  // hash inside the transaction without them.
  auto fresh_account = [&] {
    if (auto e = NewAccountRefused(x)) {
      plan.answer = *e;
      return;
    }
    plan.new_pass = RandomText(8);
    plan.new_hash = HashPassword(plan.new_pass);
  };
  const std::string google = detail_service::Text(x.req, "google");
  if (!google.empty()) {
    // The `google` field is only a hint here, used to guess whether an account will be created.
    // QLogin goes by the address in the verified token; a wrong hint costs a hash that is not
    // needed or one made later.
    if (google.size() <= 320 && x.c.query("SELECT pid FROM players WHERE google = ?", {google}).empty()) fresh_account();
    return;
  }
  const std::string id_text = detail_service::Text(x.req, "id");
  if (!detail_service::Has(x.req, "pass")) {
    if (id_text.empty() || id_text == "0") fresh_account();
    return;  // a device login is decided in its transaction: a matching device is never held back
  }
  auto pid = detail_service::Pid(id_text);
  // Failures count per account, however its id was written: dots may stand anywhere in it.
  const std::string acct_key = "acct:" + (pid ? std::to_string(*pid) : id_text.substr(0, 32));
  // Must be spelled exactly as in QLogin, since both count under the same keys. An id that is no
  // player id uses at most 32 characters of its text, which bounds the key.
  const std::string addr_key = "addr:" + x.peer;
  // The wait is checked before the password, so a held-back login costs no hash and does not
  // reveal whether the password was right.
  if (limiter_->Wait(x.c, acct_key, AccountPolicy(), x.now) > 0 ||
      limiter_->Wait(x.c, addr_key, AddressPolicy(), x.now) > 0) {
    plan.answer = detail_service::Err(errors::kTooManyAttempts);
    return;
  }
  SqlRows rows;
  // The catalogue account is left out, so its id behaves like an unknown one and nobody can log in
  // to it.
  if (pid && *pid != kCatalogueId) rows = x.c.query("SELECT pass_hash FROM players WHERE pid = ?", {*pid});
  const std::string pass = detail_service::Text(x.req, "pass");
  // An unknown id and a wrong password give the same answer.
  if (rows.empty() || pass.empty() || !VerifyPassword(pass, rows[0].str(0))) {
    const I now = x.now;
    const bool known = !rows.empty();  // unknown ids need no protection and would only fill the counters
    // The values are copied in because the function runs after this Ctx may have ended. Queued in
    // `after`, the count survives although the login itself is refused.
    x.after.push_back([this, acct_key, addr_key, now, known](SqlConn& c) {
      if (known) limiter_->Fail(c, acct_key, AccountPolicy(), now);
      limiter_->Fail(c, addr_key, AddressPolicy(), now);
    });
    plan.answer = detail_service::Err(errors::kIncorrectLogin);
    return;
  }
  plan.pass_ok = true;
}

// ---------------------------------------------------------------- login

I Service::CreateAccount(Ctx& x, const std::string& nick, const std::string& device, const std::string& google,
                         std::string* pass_out) {
  // Makes the player with its starting items, first character and welcome mail, and hands the
  // plain password back through `pass_out`. It relies on the caller's transaction: a failure
  // halfway leaves no half-made account.
  std::string pass, hash;
  if (x.plan && !x.plan->new_hash.empty()) {
    pass = x.plan->new_pass;
    hash = x.plan->new_hash;
  } else {
    pass = RandomText(8);
    hash = HashPassword(pass);
  }
  // The password is kept twice: the hash checks a login, and the sealed copy lets LoginReply tell
  // the password to a player who came in by device or platform account.
  std::string sealed = SealSecret(pass, keys_);
  I pid = 0;
  for (int tries = 0; tries < 50; ++tries) {
    I cand = static_cast<I>(RandomUniform(100000000, 999999999));
    // A random id that is taken returns no row, and the loop tries another, up to 50 times. The
    // catalogue id lies inside the possible range and is skipped by hand. An account without a
    // platform address stores NULL there, which no search by address matches.
    if (cand == kCatalogueId) continue;
    auto rows = x.c.query(
        "INSERT INTO players(pid, pass_hash, pass_sealed, nick, device, google, google_nick, lang, model, coin, stage, created, "
        "created_addr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, -1, ?, ?) ON CONFLICT DO NOTHING RETURNING pid",
        {cand, hash, sealed, nick, device, google.empty() ? SqlValue{nullptr} : SqlValue{google},
         google.empty() ? std::string() : nick, detail_service::Text(x.req, "lang"), detail_service::Text(x.req, "model").substr(0, 100), x.now,
         x.peer});
    if (!rows.empty()) {
      pid = cand;
      break;
    }
  }
  // Throwing, and not returning an error reply, ends in Dispatch's catch, which logs it, undoes
  // the transaction and answers "server busy".
  if (pid == 0) throw SqlError("no free player id");
  // The default loadout and the first character, so a new player can start the tutorial.
  for (const auto& name : cfg_.default_item_names) {
    // Finds the item's number by its name in the content. Without a match the first default
    // becomes 1001 and the others 3001, so an account can be made when the content folder is
    // missing.
    int no = 0;
    for (const auto& [n, nm] : content_.item_names)
      if (nm == name) { no = n; break; }
    if (no == 0) no = (&name == &cfg_.default_item_names[0]) ? 1001 : 3001;
    x.c.query("INSERT INTO items(pid, item_no, level) VALUES (?, ?, 1) ON CONFLICT DO NOTHING", {pid, I{no}});
  }
  // Character levels are stored from 0 and ranks from 1. The coins below go out as mail and not
  // into the balance, so they reach the ledger only when the player collects them.
  x.c.query("INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, 1, 0, 1)", {pid});
  if (cfg_.welcome_coins > 0)
    detail_service::SendMailRow(x.c, pid, cfg_.operator_name, 0, "Welcome", "Welcome to Sandrift! Here are some coins to start with.",
                "0,0," + std::to_string(cfg_.welcome_coins), x.now);
  *pass_out = pass;
  return pid;
}

Json Service::LoginReply(Ctx& x, I pid, const std::string& pass_plain) {
  // The client gets the token and the store only its hash, so a copy of the table logs nobody in.
  // Earlier tokens of the player stay valid until they expire.
  std::string token = RandomText(40, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  x.c.query("INSERT INTO tokens(token_hash, pid, expires) VALUES (?, ?, ?)",
            {Sha256Hex(token), pid, x.now + static_cast<I>(cfg_.token_valid_days) * 86400});
  std::string lang = detail_service::Text(x.req, "lang");
  x.c.query("UPDATE players SET last_login = ?, lang = ? WHERE pid = ?", {x.now, lang, pid});
  auto rows = x.c.query(
      "SELECT nick, google, coin, stage, checkin_row, checkin_total, checkin_day, pass_sealed FROM players WHERE pid = ?",
      {pid});
  const auto& r = rows.at(0);
  std::string pass = pass_plain;
  // An empty password means the caller did not know it, as with a login by device or platform. If
  // the sealed copy cannot be opened the login still succeeds and the reply has an empty `pass`.
  if (pass.empty()) {
    try {
      pass = OpenSecret(r.str(7), keys_);
    } catch (...) {
      pass.clear();
    }
  }
  Json stats = Json::object();
  // The balance and the stage come from the player row. StatsUpdate refuses these two names, so a
  // row written through it cannot replace them in the loop below.
  stats["coin"] = r.i64(2);
  stats["Stage"] = r.i64(3);
  for (const auto& s : x.c.query("SELECT field, value FROM stats WHERE pid = ? ORDER BY field", {pid})) {
    // Whole values go out as integers, so 40 is sent as 40 and not as 40.0.
    double v = s.dbl(1);
    if (std::floor(v) == v && std::fabs(v) < 9e15) stats[s.str(0)] = static_cast<I>(v);
    else stats[s.str(0)] = v;
  }
  auto frd = x.c.query("SELECT COUNT(*) FROM friends WHERE pid = ? AND status = 1", {pid});
  Json j;
  j["accessToken"] = token;
  j["time"] = ClockText(x.now);
  j["pid"] = std::to_string(pid);
  j["nick"] = r.str(0);
  j["googleID"] = r.str(1);
  j["fbID"] = "";
  j["checkinRow"] = r.i64(4);
  j["checkinTotal"] = r.i64(5);
  // 0 once today's check-in is recorded and 1 otherwise, by the same day text that Checkin
  // compares.
  j["canCollect"] = r.str(6) == DayText(x.now) ? 0 : 1;
  j["frdCount"] = frd.empty() ? 0 : frd[0].i64(0);
  j["pass"] = pass;
  j["stats"] = stats;
  j["lang"] = lang;
  return j;
}

// Tries the ways in by priority: a platform token, then a password, then a known device, and with
// none of them a new account. What PlanLogin decided arrives in x.plan. Each successful way ends
// in LoginReply, which issues the token.
Json Service::QLogin(Ctx& x) {
  const std::string device = detail_service::Text(x.req, "device").substr(0, 200);
  const std::string addr_key = "addr:" + x.peer;
  std::string nick = detail_service::Text(x.req, "nick");
  // An unusable or reserved nick does not stop a login; it becomes "Player", and Rename can change
  // it later. The nick matters only when an account is created.
  if (!detail_service::ValidNick(nick) || detail_service::ReservedNick(nick, cfg_.operator_name)) nick = "Player";

  // A platform login names its account only through a token the sign-in provider signed: an
  // e-mail in the request proves nothing.
  if (detail_service::Has(x.req, "idToken") || detail_service::Has(x.req, "google")) {
    std::string refusal;
    auto who = PlatformIdentity(x, &refusal);
    if (!who) return detail_service::Err(refusal);
    const std::string google = who->email;
    // The row is locked if there is one. For an address seen for the first time there is nothing
    // to lock, and the account is created below.
    auto rows = x.c.query(std::string("SELECT pid FROM players WHERE google = ?") + x.c.lock(), {google});
    if (!rows.empty()) return LoginReply(x, rows[0].i64(0), "");
    if (auto e = NewAccountRefused(x)) return *e;
    std::string pass;
    I pid = CreateAccount(x, nick, device, google, &pass);
    return LoginReply(x, pid, pass);
  }

  // An `id` of "0" means the client has no account yet, so it goes on to the creation at the end,
  // the same as an empty one.
  const bool has_pass = detail_service::Has(x.req, "pass");
  const std::string id_text = detail_service::Text(x.req, "id");
  if (has_pass || (!id_text.empty() && id_text != "0")) {
    auto pid = detail_service::Pid(id_text);
    const std::string acct_key = "acct:" + (pid ? std::to_string(*pid) : id_text.substr(0, 32));
    if (has_pass) {
      // The password was checked before the transaction; only a match gets here.
      if (!x.plan || !x.plan->pass_ok || !pid) return detail_service::Err(errors::kIncorrectLogin);
      // A correct password moves the account to this device. The next login from it can then do
      // without a password, and the earlier device no longer matches.
      x.c.query("UPDATE players SET device = ? WHERE pid = ?", {device, *pid});
      return LoginReply(x, *pid, detail_service::Text(x.req, "pass"));
    }
    std::optional<SqlRow> row;
    if (pid && *pid != kCatalogueId) {
      auto rows = x.c.query(std::string("SELECT device FROM players WHERE pid = ?") + x.c.lock(), {*pid});
      if (!rows.empty()) row = rows[0];
    }
    // The owner's own device is never held back by failures others caused.
    if (row && !device.empty() && row->str(0) == device) return LoginReply(x, *pid, "");
    // Only devices that do not match are held back and counted, under the same keys as wrong
    // passwords, so trying both ways does not double the number of guesses.
    if (limiter_->Wait(x.c, acct_key, AccountPolicy(), x.now) > 0 ||
        limiter_->Wait(x.c, addr_key, AddressPolicy(), x.now) > 0)
      return detail_service::Err(errors::kTooManyAttempts);
    const I now = x.now;
    const bool known = row.has_value();
    // Returning an error rolls this transaction back, so the count has to go through `after` to be
    // kept. The values are captured by copy for the same reason as in PlanLogin.
    x.after.push_back([this, acct_key, addr_key, now, known](SqlConn& c) {
      if (known) limiter_->Fail(c, acct_key, AccountPolicy(), now);
      limiter_->Fail(c, addr_key, AddressPolicy(), now);
    });
    return detail_service::Err(errors::kDeviceNotMatched);
  }

  // Reached without an id and without a password. The limit is checked again inside the
  // transaction, although PlanLogin has asked before.
  if (auto e = NewAccountRefused(x)) return *e;
  std::string pass;
  I pid = CreateAccount(x, nick, device, "", &pass);
  return LoginReply(x, pid, pass);
}

// ---------------------------------------------------------------- player data

Json Service::LoadManager(Ctx& x) {
  // Lists items, characters or pools. The token says who asks and `pid` whose list is wanted; they
  // may differ only for the two catalogue lists.
  const std::string type = detail_service::Text(x.req, "type");
  auto named = detail_service::Pid(detail_service::Text(x.req, "pid"));
  if (!named) return detail_service::Err(errors::kAccessDenied);
  // The catalogue account is readable by everyone: its lists are the game's catalogues.
  const bool catalogue = *named == kCatalogueId && (type == "item" || type == "LoadCharater");
  if (!catalogue && *named != x.pid) return detail_service::Err(errors::kAccessDenied);
  Json arr = Json::array();
  if (type == "item") {
    // The level travels as `qty` because copies raise it: an item drawn three times has level 3.
    // Characters below send their level separately and their rank as `qty`.
    for (const auto& r : x.c.query("SELECT item_no, level FROM items WHERE pid = ? ORDER BY item_no", {*named}))
      arr.push_back(Json{{"type", r.str(0)}, {"qty", r.i64(1)}});
  } else if (type == "LoadCharater") {
    for (const auto& r :
         x.c.query("SELECT chara_no, level, chara_rank FROM characters WHERE pid = ? ORDER BY chara_no", {*named}))
      arr.push_back(Json{{"type", r.i64(0)}, {"Level", r.i64(1)}, {"qty", r.i64(2)}});
  } else if (type == "CardPool") {
    for (const auto& r : x.c.query(
             "SELECT type, pickup1, pickup2, pickup3, round1, round2 FROM pools ORDER BY ord, type"))
      arr.push_back(Json{{"Type", r.str(0)},
                         {"PickupNo1", r.i64(1)},
                         {"PickupNo2", r.i64(2)},
                         {"PickupNo3", r.i64(3)},
                         {"Round1", r.dbl(4)},
                         {"Round2", r.dbl(5)}});
  } else {
    return detail_service::Err("Unknown type");
  }
  return Json{{"array", arr}};
}

Json Service::LoadStage(Ctx& x) {
  // Gives -1 when the player row is missing, the same value a new account has.
  auto rows = x.c.query("SELECT stage FROM players WHERE pid = ?", {x.pid});
  return Json{{"Stage", rows.empty() ? -1 : rows[0].i64(0)}};
}

Json Service::SaveStage(Ctx& x) {
  auto qty = detail_service::Int(x.req, "qty");
  // -1 is the value before any stage, and the upper bound keeps an absurd report from becoming
  // progress that could never be taken back, since the stage only grows.
  if (!qty || *qty < -1 || *qty > 100000) return detail_service::Err("Invalid stage");
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  // Progress only grows: a late or repeated report never takes stages away.
  I stage = std::max(p->stage, *qty);
  if (stage != p->stage) x.c.query("UPDATE players SET stage = ? WHERE pid = ?", {stage, x.pid});
  return Json{{"Stage", stage}};
}

// The client reports the new total and not a gain, so a repeated report pays nothing the second
// time. The gain has to pass three limits: one largest stage reward per call, the daily ceiling
// and the pace. All are checked before the counters or the balance are written.
Json Service::AddCoin(Ctx& x) {
  auto total = detail_service::Int(x.req, "addcoin");
  if (!total) return detail_service::Err("Invalid coin total");
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  if (*total < 0) return detail_service::Err("Invalid coin total");
  // With 500 coins and a largest reward of 200, a total of 700 passes and 701 is refused.
  if (*total > p->coin + cfg_.max_stage_reward) return detail_service::Err("Coin total too high");
  if (*total <= p->coin) return Json{{"coin", p->coin}};  // a stale total never takes coins away
  const I delta = *total - p->coin;
  const std::string day = DayText(x.now);
  // The gain itself is included: with 900 used of 1000, a gain of 100 passes and 101 is refused. A
  // ceiling of 0 or less turns both the check and the counting below off.
  if (cfg_.max_daily_stage_coins > 0 &&
      detail_service::DailyUse(x.c, x.pid, "stagecoins", day) + delta > cfg_.max_daily_stage_coins)
    return detail_service::Err(errors::kDailyCoins);
  if (cfg_.coin_pace) {
    auto rows = x.c.query("SELECT coin_pace_ms FROM players WHERE pid = ?", {x.pid});
    const CoinPace pace{cfg_.max_stage_reward, cfg_.shortest_battle_ms, cfg_.coin_pace_burst};
    // PaceGrant takes the stored mark and the time in milliseconds and returns the new mark, or a
    // negative number when this gain comes too soon. The mark must be saved, or the next call
    // would be judged as if this one had not happened.
    const I mark = PaceGrant(pace, rows.empty() ? 0 : rows[0].i64(0), x.now * 1000, delta);
    if (mark < 0) return detail_service::Err(errors::kCoinsTooFast);
    x.c.query("UPDATE players SET coin_pace_ms = ? WHERE pid = ?", {mark, x.pid});
  }
  if (cfg_.max_daily_stage_coins > 0) detail_service::AddDailyUse(x.c, x.pid, "stagecoins", day, delta);
  // The ledger's reason is derived from the size of the gain, the stage table and the player's
  // progress, as the request does not name a stage.
  detail_service::SetCoins(x.c, x.pid, p->coin, *total, NameStageGrant(content_.stages, delta, p->stage), x.now);
  return Json{{"coin", *total}};
}

// Raises one owned character by a level for coins. The client sends the cost it displayed, and a
// different price in the store refuses the request, so the player never pays an amount the screen
// did not show.
Json Service::CharaLevelUp(Ctx& x) {
  auto cost = detail_service::Int(x.req, "cost");
  auto type = detail_service::Int(x.req, "type");
  if (!cost || !type) return detail_service::Err(errors::kInvalidRequest);
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  auto ch = x.c.query(std::string("SELECT level FROM characters WHERE pid = ? AND chara_no = ?") + x.c.lock(),
                      {x.pid, *type});
  if (ch.empty()) return detail_service::Err("Character not owned");
  const I level = ch[0].i64(0) + 1;  // stored 0-based, shown from 1
  // Stored level 0 gives 1 here, which is both the price row to pay and the stored level
  // afterwards. Stored 3 gives 4 and still passes; stored 4 gives 5 and is refused, which also
  // keeps the index into the default prices at 4 or below.
  if (level > 4) return detail_service::Err("Character at top level");
  auto costs = x.c.query("SELECT cost FROM levelup_costs WHERE level = ?", {level});
  const I want = costs.empty() ? kDefaultLevelUpCost[level] : costs[0].i64(0);
  if (*cost != want) return detail_service::Err("Wrong cost");
  if (p->coin < want) return detail_service::Err(errors::kNotEnoughCoins);
  detail_service::SetCoins(x.c, x.pid, p->coin, p->coin - want, "level up character " + std::to_string(*type), x.now);
  x.c.query("UPDATE characters SET level = level + 1 WHERE pid = ? AND chara_no = ?", {x.pid, *type});
  return Json{{"type", *type}, {"Level", level}, {"coin", p->coin - want}};
}

// A draw's player row (locked) beside its pool's row, which is NULL when there is no such pool.
SqlStatement Service::DrawLockStatement(SqlConn& c, I pid, const std::string& pool_type) {
  // Columns 0 to 2 are the player, as PlayerFrom expects, and 3 to 8 the pool, which Draw reads by
  // number. The left join keeps the player's row when the pool is unknown, so the two cases can be
  // told apart. PostgreSQL does not lock the nullable side of an outer join, hence OF p.
  return {std::string("SELECT p.coin, p.stage, p.nick, q.type, q.pickup1, q.pickup2, q.pickup3, q.round1, q.round2 "
                      "FROM players p LEFT JOIN pools q ON q.type = ? WHERE p.pid = ?") +
              (c.postgres() ? " FOR UPDATE OF p" : ""),
          {pool_type, pid}};
}

// Returns the numbers that can be drawn, read once from what the catalogue account owns. The
// shared pointer keeps a caller's copy alive without the lock. Two threads may both read the store
// at first; they build equal lists and either may stay.
std::shared_ptr<const Catalogue> Service::DrawCatalogue(SqlConn& c) {
  {
    std::lock_guard lk(catalogue_mu_);
    if (catalogue_) return catalogue_;
  }
  auto cat = std::make_shared<Catalogue>();
  // The constant first column tells characters (1) from items (2), so one query fills both lists,
  // each in ascending order.
  for (const auto& r : c.query("SELECT 1, chara_no FROM characters WHERE pid = ? "
                               "UNION ALL SELECT 2, item_no FROM items WHERE pid = ? ORDER BY 1, 2",
                               {kCatalogueId, kCatalogueId}))
    (r.i64(0) == 1 ? cat->characters : cat->items).push_back(static_cast<int>(r.i64(1)));
  std::lock_guard lk(catalogue_mu_);
  // Kept once there is one: the store is seeded before it serves, and never after.
  if (!cat->characters.empty() || !cat->items.empty()) catalogue_ = cat;
  return cat;
}

Json Service::Draw(Ctx& x) {
  // Checks the request, works out the price, draws all numbers and only then writes. The player's
  // row has been locked since the request began, so neither the coins nor the free draw can be
  // spent twice by parallel requests.
  if (detail_service::Text(x.req, "targetID") != std::to_string(kCatalogueId)) return detail_service::Err("Invalid draw catalogue");
  auto n = detail_service::Int(x.req, "drawMax");
  auto paid = detail_service::Int(x.req, "upDataCoin");
  if (!n || !paid || (*paid != 0 && *paid != 1)) return detail_service::Err(errors::kInvalidRequest);
  I price = 0;
  if (*paid == 1) {
    // Bundles are cheaper than single draws: ten cost 980 and not 1000, a hundred 9500 and not
    // 10000. Other counts are refused and not priced, and a free draw is always a single one.
    if (*n == 1) price = 100;
    else if (*n == 10) price = 980;
    else if (*n == 100) price = 9500;
    else return detail_service::Err("Invalid draw count");
  } else if (*n != 1) {
    return detail_service::Err("Invalid draw count");
  }
  // Read with the token (a draw always names its player and carries a token).
  auto p = x.locked ? detail_service::PlayerFrom(*x.locked) : std::nullopt;
  if (!p) return detail_service::Err(errors::kAccessDenied);
  const SqlRow& row = (*x.locked)[0];
  // The pool's type is NULL when the join found no such pool.
  if (row.is_null(3)) return detail_service::Err("Unknown pool");
  PoolDef pool;
  pool.type = row.str(3);
  for (int i = 0; i < 3; ++i) pool.pickup[i] = static_cast<int>(row.i64(4 + i));
  pool.round1 = row.dbl(7);
  pool.round2 = row.dbl(8);
  const auto rates = PublishedRates(pool, *DrawCatalogue(x.c));
  const std::string day = DayText(x.now);
  // The name includes the pool, so each pool has its own free draw a day.
  const std::string free_key = "freedraw:" + pool.type;
  if (*paid == 0) {
    if (detail_service::DailyUse(x.c, x.pid, free_key, day) >= 1) return detail_service::Err("No free draw left today");
  } else if (p->coin < price) {
    return detail_service::Err(errors::kNotEnoughCoins);
  }
  std::vector<int> got;
  {
    // The generator is shared by all requests and guarded by this mutex. No SQL runs while it is
    // held, so a slow store does not hold up other draws.
    std::lock_guard lk(rnd_mu_);
    for (I i = 0; i < *n; ++i) {
      int v = DrawOne(rates, *rnd_);
      // 0 means there was nothing to draw. Nothing has been written yet, so no coins are lost.
      if (v == 0) return detail_service::Err("Pool is empty");
      got.push_back(v);
    }
  }
  for (int v : got) {
    // A duplicate raises what the player has: an item one level, a character one rank.
    if (v >= 1000)
      x.c.exec("INSERT INTO items(pid, item_no, level) VALUES (?, ?, 1) "
                "ON CONFLICT(pid, item_no) DO UPDATE SET level = items.level + 1",
                {x.pid, I{v}});
    else
      x.c.exec("INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, ?, 0, 1) "
                "ON CONFLICT(pid, chara_no) DO UPDATE SET chara_rank = characters.chara_rank + 1",
                {x.pid, I{v}});
  }
  I coin = p->coin;
  if (*paid == 1) {
    detail_service::SetCoins(x.c, x.pid, p->coin, p->coin - price, "draw " + std::to_string(*n) + " " + pool.type, x.now);
    coin -= price;
  } else {
    detail_service::AddDailyUse(x.c, x.pid, free_key, day);
  }
  // Recorded in the same transaction as the payment, with cost 0 for a free draw, so the history
  // and the ledger agree.
  x.c.exec("INSERT INTO draws(pid, pool, n_draws, paid, cost, results, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {x.pid, pool.type, *n, *paid, price, detail_service::Join(got), x.now});
  Json arr = Json::array();
  for (int v : got) arr.push_back(v);
  return Json{{"array", arr}, {"coin", coin}};
}

// Gives the daily free coins. The player's row is locked before the uses are counted, so two
// claims at once cannot both take the last one.
Json Service::CoinUpDate(Ctx& x) {
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  const std::string day = DayText(x.now);
  // The claims left and the seconds until the next day's claims open travel with the answer, so
  // that the screen counts as the service does.
  const I next = detail_service_time::SecondsToNextDay(x.now);
  const I used = detail_service::DailyUse(x.c, x.pid, "freecoin", day);
  if (used >= cfg_.free_coin_per_day) {
    Json err = detail_service::Err("No free coins left today");
    err["left"] = 0;
    err["next"] = next;
    return err;
  }
  detail_service::AddDailyUse(x.c, x.pid, "freecoin", day);
  detail_service::SetCoins(x.c, x.pid, p->coin, p->coin + cfg_.free_coin_amount, "free coins", x.now);
  // This claim is not in `used` yet, hence the extra 1: with 3 a day and 1 used before, 1 is left.
  return Json{{"coin", p->coin + cfg_.free_coin_amount}, {"left", I{cfg_.free_coin_per_day} - used - 1}, {"next", next}};
}

// The player's own draw records of one pool, newest first; the screens show the last fifty.
Json Service::DrawHistory(Ctx& x) {
  const std::string pool_type = detail_service::Text(x.req, "PoolType");
  Json arr = Json::array();
  for (const auto& r : x.c.query("SELECT created, pool, n_draws, paid, cost, results FROM draws "
                                 "WHERE pid = ? AND pool = ? ORDER BY id DESC LIMIT 50",
                                 {x.pid, pool_type})) {
    Json result = Json::array();
    const std::string text = r.str(5);
    // Splits "12,1005,7" back into numbers. A part that is not a number is left out, and empty
    // text gives an empty list.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      int v = 0;
      if (std::from_chars(text.data() + at, text.data() + end, v).ec == std::errc()) result.push_back(v);
      at = end + 1;
    }
    arr.push_back(Json{{"time", RecordText(r.i64(0))},
                       {"PoolType", r.str(1)},
                       {"drawMax", r.i64(2)},
                       {"upDataCoin", r.i64(3)},
                       {"cost", r.i64(4)},
                       {"result", result}});
  }
  return Json{{"array", arr}};
}

// Returns the claims of a verified token, or nothing with the client's message in `refusal`. The
// detailed reason goes only to the log. Both login and account linking depend on this one check.
std::optional<IdentityClaims> Service::PlatformIdentity(Ctx& x, std::string* refusal) {
  if (!identity_ || !identity_->enabled()) {
    *refusal = errors::kSignInOff;
    return std::nullopt;
  }
  const std::string token = detail_service::Text(x.req, "idToken");
  if (token.empty()) {
    *refusal = errors::kTokenRequired;
    return std::nullopt;
  }
  std::string why;
  auto who = identity_->Verify(token, x.now, &why);
  if (!who) {
    spdlog::info("identity token refused from {}: {}", x.peer, why);
    *refusal = errors::kBadIdentity;
  }
  return who;
}

Json Service::GoogleIdUpdate(Ctx& x) {
  std::string refusal;
  auto who = PlatformIdentity(x, &refusal);
  if (!who) return detail_service::Err(refusal);
  const std::string g = who->email;
  const std::string gn = detail_service::Text(x.req, "googleNick");
  if (detail_service::Chars(gn) > 100) return detail_service::Err(errors::kInvalidRequest);
  // An address belongs to one player at most. Linking the same address to the same player again is
  // allowed and just refreshes the nick; linking another address replaces the old one.
  auto other = x.c.query("SELECT pid FROM players WHERE google = ?", {g});
  if (!other.empty() && other[0].i64(0) != x.pid) return detail_service::Err("Google account already linked");
  x.c.query("UPDATE players SET google = ?, google_nick = ? WHERE pid = ?", {g, gn, x.pid});
  return Json{{"googleID", g}, {"googleNick", gn}};
}

// Refuses a language text above 16 bytes, where the Language action answers with an empty one,
// because this value is stored.
Json Service::LanguageUpdate(Ctx& x) {
  const std::string lang = detail_service::Text(x.req, "lang");
  if (lang.size() > 16) return detail_service::Err(errors::kInvalidRequest);
  x.c.query("UPDATE players SET lang = ? WHERE pid = ?", {lang, x.pid});
  return Json{{"lang", lang}};
}

// Pays for a store purchase after checking its signature over the exact receipt text. The order
// matters: the receipt is believed only once the signature fits, it has to name the product asked
// for, and each identifier is claimed before coins are added. A refusal at any step undoes the
// claims made before it.
Json Service::NewIap(Ctx& x) {
  const std::string sku = detail_service::Text(x.req, "sku");
  const std::string order = detail_service::Text(x.req, "orderID");
  const std::string receipt = detail_service::Text(x.req, "receipt");
  const std::string signature = detail_service::Text(x.req, "signature");
  auto prod = cfg_.product_coins.find(sku);
  if (prod == cfg_.product_coins.end()) return detail_service::Err("Unknown product");
  if (receipt.empty() || receipt.size() > 16384) return detail_service::Err("Invalid receipt");
  // The raw string is checked and not a parsed and rewritten one, since a change of spacing alone
  // would break the signature.
  if (!detail_service::VerifyStoreSignature(receipt, signature, cfg_.store_public_key_pem)) return detail_service::Err("Invalid receipt");
  // The signed purchase data must name this product and order.
  Json data = Json::parse(receipt, nullptr, false);
  if (data.is_discarded() || !data.is_object()) return detail_service::Err("Invalid receipt");
  // Without this, a genuine receipt for a small pack could be sent with the name of a large one.
  // The client may leave out its own order id, but one it sends has to match.
  if (detail_service::Text(data, "productId") != sku || (!order.empty() && detail_service::Text(data, "orderId") != order))
    return detail_service::Err("Invalid receipt");
  // Only a completed purchase pays: the store also signs pending and cancelled ones.
  if (data.contains("purchaseState") && detail_service::Int(data, "purchaseState") != I{0})
    return detail_service::Err("Purchase not completed");
  const std::string rh = Sha256Hex(receipt);
  const std::string order_id = detail_service::Text(data, "orderId");
  // Rows written before purchases were claimed on their own carry the order id only.
  auto used = order_id.empty()
                  ? x.c.query("SELECT 1 FROM receipts WHERE receipt_hash = ?", {rh})
                  : x.c.query("SELECT 1 FROM receipts WHERE receipt_hash = ? OR order_id = ?", {rh, order_id});
  // This look catches the ordinary repeat. Two requests arriving together can both get past it,
  // and then the insert below lets only one of them through.
  if (!used.empty()) return detail_service::Err("Receipt already used");
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  auto ins = x.c.query(
      "INSERT INTO receipts(receipt_hash, pid, sku, order_id, coins, created) VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT DO NOTHING RETURNING receipt_hash",
      {rh, x.pid, sku, order_id, prod->second, x.now});
  if (ins.empty()) return detail_service::Err("Receipt already used");
  // One purchase can come signed in more than one text (the store signs it again, for example
  // once it is acknowledged, and one text may carry its order id where another does not), so
  // each of its identifiers is claimed once as well, as a row without coins: whichever of them
  // repeats, the purchase has been paid.
  const std::string token = detail_service::Text(data, "purchaseToken");
  // An order and a purchase token each become a row of their own under a hashed name. The prefixes
  // keep an order id and a token with equal text apart, and an identifier the receipt lacks is
  // skipped.
  for (const std::string& purchase : {order_id.empty() ? std::string() : "order:" + order_id,
                                      token.empty() ? std::string() : "token:" + token}) {
    if (purchase.empty()) continue;
    auto claim = x.c.query(
        "INSERT INTO receipts(receipt_hash, pid, sku, order_id, coins, created) VALUES (?, ?, ?, ?, 0, ?) "
        "ON CONFLICT DO NOTHING RETURNING receipt_hash",
        {"purchase:" + Sha256Hex(purchase), x.pid, sku, order_id, x.now});
    if (claim.empty()) return detail_service::Err("Receipt already used");
  }
  // The ledger names the order, so that a player's claim can be matched with the store's record.
  detail_service::SetCoins(x.c, x.pid, p->coin, p->coin + prod->second,
                           "purchase " + sku + (order_id.empty() ? std::string() : " order " + order_id), x.now);
  // `gem` is the amount this purchase paid, and `coin` the balance after it.
  return Json{{"result", "Success"}, {"sku", sku}, {"gem", prod->second}, {"coin", p->coin + prod->second}};
}

// ---------------------------------------------------------------- mail and support

// Operator mail is the mail the service itself wrote, with no player as its sender; a player's
// mail never reads as the operator's, whatever nick it was sent under.
std::string Service::SenderText(const std::string& stored, I sender_id) const {
  // Sender id 0 is set only by the service, so its name can be shown as stored. For a player
  // "Operator|123456789" would become "Player|123456789" if the operator is called Operator. The
  // cut is made at the last bar, because a nick may contain bars and only the id at the end should
  // stay.
  if (sender_id == 0) return stored;
  if (!detail_service::ReservedNick(stored, cfg_.operator_name)) return stored;
  const auto bar = stored.find('|');
  return "Player" + (bar == std::string::npos ? std::string() : stored.substr(stored.rfind('|')));
}

Json Service::GetMail(Ctx& x) {
  Json arr = Json::array();
  // Newest first and at most 200. Deleted mail stays in the table and is only filtered out here.
  for (const auto& r : x.c.query(
           "SELECT mid, sender, sender_id, subject, message, url, reward, is_read, is_collected, created "
           "FROM mail WHERE pid = ? AND deleted = 0 ORDER BY mid DESC LIMIT 200",
           {x.pid}))
    arr.push_back(Json{{"mid", r.i64(0)},
                       {"sender", SenderText(r.str(1), r.i64(2))},
                       {"senderID", r.i64(2)},
                       {"subject", r.str(3)},
                       {"message", r.str(4)},
                       {"url", r.str(5)},
                       {"reward", r.str(6)},
                       {"isRead", r.i64(7)},
                       {"isCollected", r.i64(8)},
                       {"createTime", RecordText(r.i64(9))}});
  return Json{{"array", arr}};
}

// Marks, deletes or collects one mail. The search includes the player's own id, so another
// player's mail number reads as not found. The row is locked, which makes a second collect wait
// and then see that it was collected.
Json Service::UpdateMail(Ctx& x) {
  auto mid = detail_service::Int(x.req, "mid");
  const std::string action = detail_service::Text(x.req, "action");
  if (!mid) return detail_service::Err(errors::kInvalidRequest);
  auto rows = x.c.query(
      std::string("SELECT reward, is_collected FROM mail WHERE mid = ? AND pid = ? AND deleted = 0") + x.c.lock(),
      {*mid, x.pid});
  if (rows.empty()) return detail_service::Err("Mail not found");
  if (action == "SetRead") {
    x.c.query("UPDATE mail SET is_read = 1 WHERE mid = ?", {*mid});
  } else if (action == "Delete") {
    x.c.query("UPDATE mail SET deleted = 1 WHERE mid = ?", {*mid});
  } else if (action == "CollectAttachment") {
    // Tested before anything is paid. The flag is set in the same transaction as the payment, so a
    // mail cannot pay twice or be marked without paying.
    if (rows[0].i64(1)) return detail_service::Err("Already collected");
    const std::string reward = rows[0].str(0);
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : reward) {
      if (ch == ',') { parts.push_back(cur); cur.clear(); } else cur += ch;
    }
    parts.push_back(cur);
    // "0,0,500" splits into 0, 0 and 500, and an empty reward gives one empty part, which is
    // refused here. Parts after the third are ignored.
    if (parts.size() < 3) return detail_service::Err("No attachment");
    auto p = detail_service::LockPlayer(x.c, x.pid);
    if (!p) return detail_service::Err(errors::kAccessDenied);
    I coin = p->coin;
    Json out{{"mid", *mid}};
    if (parts[0] == "0" && parts[1] == "0") {
      I amount = static_cast<I>(std::strtod(parts[2].c_str(), nullptr));
      if (amount > 0) {
        detail_service::SetCoins(x.c, x.pid, p->coin, p->coin + amount, "mail " + std::to_string(*mid), x.now);
        coin += amount;
      }
    } else if (parts[0] == "1" || parts[0] == "2") {
      // An item (by number or asset name) or a character: each copy counts as a drawn one, an
      // item one level, a character one rank.
      const bool item = parts[0] == "1";
      int no = 0;
      const auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), no);
      // A whole number is taken as the item's number; other text is looked up as a name. end must
      // be the end of the text, or "12abc" would count as 12. A name that is not found leaves a
      // number the catalogue test below turns down.
      if ((ec != std::errc() || end != parts[1].data() + parts[1].size()) && item)
        for (const auto& [n, name] : content_.item_names)
          if (name == parts[1]) no = n;
      // One the game does not know (another client's item or pet) is collected as before: the
      // client keeps its own list of those.
      const auto& known = item ? content_.catalogue.items : content_.catalogue.characters;
      const bool ours = std::find(known.begin(), known.end(), no) != known.end();
      // Copies are held between 0 and 100, so one mail cannot raise an item by more than a hundred
      // levels. Unlike Draw, the copies go in as one statement that adds them all.
      const I copies = std::clamp<I>(static_cast<I>(std::strtod(parts[2].c_str(), nullptr)), 0, 100);
      if (ours && copies > 0) {
        if (item)
          x.c.exec("INSERT INTO items(pid, item_no, level) VALUES (?, ?, ?) "
                   "ON CONFLICT(pid, item_no) DO UPDATE SET level = items.level + excluded.level",
                   {x.pid, I{no}, copies});
        else
          x.c.exec("INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, ?, 0, ?) "
                   "ON CONFLICT(pid, chara_no) DO UPDATE SET chara_rank = characters.chara_rank + excluded.chara_rank",
                   {x.pid, I{no}, copies});
      }
      if (ours) out[item ? "item" : "charater"] = no;
    }
    // Reached for any attachment that could be split, even one that gave nothing, so the client
    // does not keep offering it.
    x.c.query("UPDATE mail SET is_collected = 1, is_read = 1 WHERE mid = ?", {*mid});
    out["coin"] = coin;
    return out;
  } else {
    return detail_service::Err(errors::kInvalidRequest);
  }
  return Json{{"mid", *mid}};
}

Json Service::QnA(Ctx& x) {
  // With a message it stores a question, without one it lists the conversation. The hash ties the
  // request to the game name and the access token under the service's key. The list is in the
  // order of writing, with `QnA` telling answers (1) from questions (0).
  if (detail_service::Has(x.req, "message")) {
    const std::string game = detail_service::Text(x.req, "game");
    if (detail_service::Text(x.req, "hash") != KeyedMd5(game + detail_service::Text(x.req, "accessToken"), keys_)) return detail_service::Err("Invalid hash");
    const std::string msg = detail_service::Text(x.req, "message");
    if (msg.empty()) return detail_service::Err("Empty message");
    if (detail_service::Chars(msg) > static_cast<std::size_t>(cfg_.max_text)) return detail_service::Err(errors::kTextTooLong);
    x.c.query("INSERT INTO qna(pid, message, is_answer, created) VALUES (?, ?, 0, ?)", {x.pid, msg, x.now});
    return Json{{"result", "Success"}};
  }
  Json arr = Json::array();
  for (const auto& r :
       x.c.query("SELECT message, is_answer, created FROM qna WHERE pid = ? ORDER BY id LIMIT 500", {x.pid}))
    arr.push_back(Json{{"message", r.str(0)}, {"QnA", r.i64(1)}, {"createTime", RecordText(r.i64(2))}});
  return Json{{"array", arr}};
}

Json Service::SendMail(Ctx& x) {
  // Sends a letter, with coins if wanted. The sender is charged at once and the receiver is paid
  // only on collecting, so the coins wait in the mail's reward text in between.
  auto receiver = detail_service::Pid(detail_service::Text(x.req, "receiver"));
  auto coin = detail_service::Int(x.req, "coin");
  const std::string subject = detail_service::Text(x.req, "subject"), message = detail_service::Text(x.req, "message");
  if (!receiver || *receiver == kCatalogueId) return detail_service::Err("Unknown receiver");
  if (*receiver == x.pid) return detail_service::Err("Cannot send mail to yourself");
  if (!coin || *coin < 0 || *coin > 1000000000) return detail_service::Err("Invalid coin amount");
  if (detail_service::Chars(subject) > 200 || detail_service::Chars(message) > static_cast<std::size_t>(cfg_.max_text))
    return detail_service::Err(errors::kTextTooLong);
  // Lock both players in id order so that two crossing mails cannot deadlock.
  I a = std::min(x.pid, *receiver), b = std::max(x.pid, *receiver);
  // The row locks are taken lowest id first for either direction. `me` then picks whichever of the
  // two is the sender.
  auto pa = detail_service::LockPlayer(x.c, a);
  auto pb = detail_service::LockPlayer(x.c, b);
  if (!pa || !pb) return detail_service::Err("Unknown receiver");
  const detail_service::PlayerRow& me = (a == x.pid) ? *pa : *pb;
  // The client takes the coins plus a 5 % fee, rounded up.
  const I charge = (*coin * 105 + 99) / 100;
  if (me.coin < charge) return detail_service::Err(errors::kNotEnoughCoins);
  // Throw-away accounts cannot pour their coins into one account faster than this.
  const std::string day = DayText(x.now);
  if (*coin > 0) {
    // The limit counts the coins sent and leaves the fee out.
    if (detail_service::DailyUse(x.c, x.pid, "mailcoins", day) + *coin > cfg_.mail_coins_per_day)
      return detail_service::Err(errors::kMailCoinLimit);
    detail_service::AddDailyUse(x.c, x.pid, "mailcoins", day, *coin);
  }
  if (charge > 0) detail_service::SetCoins(x.c, x.pid, me.coin, me.coin - charge, "mail to " + std::to_string(*receiver), x.now);
  // The sender is stored as "nick|id", the form SenderText takes apart. The nick is the one at the
  // time of sending, so a later rename does not change old mail.
  detail_service::SendMailRow(x.c, *receiver, me.nick + "|" + std::to_string(x.pid), x.pid, subject, message,
              *coin > 0 ? "0,0," + std::to_string(*coin) : "", x.now);
  return Json{{"receiver", std::to_string(*receiver)}, {"coin", me.coin - charge}};
}

// ---------------------------------------------------------------- other operations

Json Service::ServerTime(Ctx& x) { return Json{{"time", ClockText(x.now)}}; }

// HandleRequest answers this action through StoreFreeReply; this handler gives the same result
// when it is called through the route table.
Json Service::Language(Ctx& x) {
  std::string lang = detail_service::Text(x.req, "lang");
  if (lang.size() > 16) lang.clear();
  return Json{{"lang", lang}};
}

Json Service::Rename(Ctx& x) {
  const std::string nick = detail_service::Text(x.req, "nick");
  // Unlike a login, which falls back to "Player", an unusable nick is refused here so the player
  // can choose again. Nicks need not be unique.
  if (!detail_service::ValidNick(nick)) return detail_service::Err("Invalid nick");
  if (detail_service::ReservedNick(nick, cfg_.operator_name)) return detail_service::Err("Nick not allowed");
  x.c.query("UPDATE players SET nick = ? WHERE pid = ?", {nick, x.pid});
  return Json{{"nick", nick}};
}

Json Service::StatsUpdate(Ctx& x) {
  const std::string action = detail_service::Text(x.req, "action"), field = detail_service::Text(x.req, "field");
  // Changes one named counter by earn, spend or set. Both the step and the result must lie between
  // 0 and the field's cap, so with a cap of 100 and 50 stored, earning 60 is refused although 60
  // alone would be fine.
  auto value = detail_service::Num(x.req, "value");
  if (field.empty() || field.size() > 32 || !value) return detail_service::Err(errors::kInvalidRequest);
  // Balances and progress have their own checked operations.
  static const std::set<std::string> kBalances = {"coin", "Stage", "credit", "gem", "tickC", "tickR", "tickG"};
  if (kBalances.count(field)) return detail_service::Err("Field not allowed");
  // A counter only counts up from 0 to where play can take it: a negative step would earn by
  // spending, and a negative or huge total is no count at all.
  auto cap_it = cfg_.stat_caps.find(field);
  const double cap = cap_it != cfg_.stat_caps.end() ? cap_it->second : cfg_.max_stat_value;
  if (*value < 0 || *value > cap) return detail_service::Err("Invalid value");
  auto cur = x.c.query(std::string("SELECT value FROM stats WHERE pid = ? AND field = ?") + x.c.lock(), {x.pid, field});
  double v = cur.empty() ? 0 : cur[0].dbl(0);
  // Only earning drops the fraction: 2.9 adds 2. Setting and spending use the value as sent.
  if (action == "earn") v += std::trunc(*value);
  else if (action == "set") v = *value;
  else if (action == "spend") {
    // Spending to exactly 0 is allowed. A field without a row counts as 0, so spending from it is
    // refused unless the value is 0.
    if (v - *value < 0) return detail_service::Err(errors::kNotEnoughCoins);
    v -= *value;
  } else return detail_service::Err(errors::kInvalidRequest);
  if (v > cap) return detail_service::Err("Invalid value");
  x.c.query("INSERT INTO stats(pid, field, value) VALUES (?, ?, ?) ON CONFLICT(pid, field) DO UPDATE SET value = excluded.value",
            {x.pid, field, v});
  return Json{{"field", field}, {"value", v}};
}

// Pays once per local day. The row is locked before the day is compared, so two requests at once
// cannot both be paid.
Json Service::Checkin(Ctx& x) {
  auto rows = x.c.query(std::string("SELECT checkin_row, checkin_total, checkin_day, coin FROM players WHERE pid = ?") +
                            x.c.lock(),
                        {x.pid});
  if (rows.empty()) return detail_service::Err(errors::kAccessDenied);
  const std::string day = DayText(x.now);
  if (rows[0].str(2) == day) return detail_service::Err("Already checked in today");
  // Counts 1 to 7 and starts again: after 3 comes 4, which pays 400, and after 7 comes 1, which
  // pays 100. The stored day is compared only with today.
  I row = rows[0].i64(0) >= 7 ? 1 : rows[0].i64(0) + 1;
  I total = rows[0].i64(1) + 1;
  const I coin = rows[0].i64(3);
  // "doublePay" claims a watched advert, which the service cannot see; this game offers none
  // for its check-in, so the claim pays nothing extra.
  const I amount = 100 * row;
  x.c.query("UPDATE players SET checkin_row = ?, checkin_total = ?, checkin_day = ? WHERE pid = ?",
            {row, total, day, x.pid});
  detail_service::SetCoins(x.c, x.pid, coin, coin + amount, "check-in", x.now);
  return Json{{"checkinRow", row},
              {"checkinTotal", total},
              {"checkinReward", "0,0," + std::to_string(amount)},
              {"canCollect", 0},
              {"coin", coin + amount}};
}

Json Service::Leaderboard(Ctx& x) {
  const std::string key = detail_service::Text(x.req, "scoreKey");
  if (key.empty() || key.size() > 32) return detail_service::Err(errors::kInvalidRequest);
  // "coin" ranks the balances in the players table, and any other key ranks the counter of that
  // name. The catalogue account is left out of the coin ranking. Equal scores are ordered by
  // player id, so the list is stable between calls.
  const bool coin = key == "coin";
  Json top = Json::array();
  const std::string sql =
      coin ? "SELECT pid, nick, coin FROM players WHERE pid <> ? ORDER BY coin DESC, pid LIMIT 20"
           : "SELECT s.pid, p.nick, s.value FROM stats s JOIN players p ON p.pid = s.pid WHERE s.field = ? "
             "ORDER BY s.value DESC, s.pid LIMIT 20";
  auto rows = coin ? x.c.query(sql, {kCatalogueId}) : x.c.query(sql, {key});
  int rank = 0;
  I my_rank = 0;
  double my_score = 0;
  for (const auto& r : rows) {
    ++rank;
    bool me = r.i64(0) == x.pid;
    if (me) { my_rank = rank; my_score = r.dbl(2); }
    top.push_back(Json{{"rank", rank}, {"nick", r.str(1)}, {"score", r.dbl(2)}, {"isMe", me ? 1 : 0}});
  }
  // The player is not among the first twenty. The rank is then one more than the number with a
  // strictly higher score, so 41 better players give rank 42. Someone without a score is ranked as
  // 0.
  if (my_rank == 0) {
    auto mine = coin ? x.c.query("SELECT coin FROM players WHERE pid = ?", {x.pid})
                     : x.c.query("SELECT value FROM stats WHERE pid = ? AND field = ?", {x.pid, key});
    my_score = mine.empty() ? 0 : mine[0].dbl(0);
    auto better = coin ? x.c.query("SELECT COUNT(*) FROM players WHERE coin > ? AND pid <> ?", {my_score, kCatalogueId})
                       : x.c.query("SELECT COUNT(*) FROM stats WHERE field = ? AND value > ?", {key, my_score});
    my_rank = (better.empty() ? 0 : better[0].i64(0)) + 1;
  }
  auto nick = x.c.query("SELECT nick FROM players WHERE pid = ?", {x.pid});
  Json me = Json::array();
  // The player's own line is sent as a list of one, and `frd` is an empty list.
  me.push_back(Json{{"rank", my_rank}, {"nick", nick.empty() ? "" : nick[0].str(0)}, {"score", my_score}, {"isMe", 1}});
  return Json{{"leaderboard", me}, {"top", top}, {"frd", Json::array()}, {"myRank", my_rank}, {"myScore", my_score}};
}

Json Service::Chat(Ctx& x) {
  // With `msg` it posts a line, without one it reads. The nick is stored with the message, so a
  // rename leaves earlier lines as they were.
  if (detail_service::Has(x.req, "msg")) {
    const std::string msg = detail_service::Text(x.req, "msg");
    auto channel = detail_service::Int(x.req, "channel");
    if (msg.empty()) return detail_service::Err("Empty message");
    if (detail_service::Chars(msg) > static_cast<std::size_t>(cfg_.max_text)) return detail_service::Err(errors::kTextTooLong);
    // Only the world channel takes players' messages; system messages come from the operator.
    if (!channel || *channel != 1) return detail_service::Err("Channel not allowed");
    auto nick = x.c.query("SELECT nick FROM players WHERE pid = ?", {x.pid});
    auto rows = x.c.query("INSERT INTO chat(channel, pid, nick, msg, created) VALUES (?, ?, ?, ?, ?) RETURNING id",
                          {*channel, x.pid, nick.empty() ? "" : nick[0].str(0), msg, x.now});
    return Json{{"chatID", rows.at(0).i64(0)}};
  }
  // `newerThan` is the last chat id the client has, and 0 asks for the latest lines.
  auto newer = detail_service::Int(x.req, "newerThan").value_or(0);
  std::vector<I> channels;
  std::string list = detail_service::Text(x.req, "channel");
  std::string cur;
  // The comma added at the end closes the last entry, so "0,1" gives channels 0 and 1. Unknown
  // entries are skipped, and a channel named twice is listed twice.
  for (char ch : list + ",") {
    if (ch == ',') {
      if (cur == "0" || cur == "1") channels.push_back(cur[0] - '0');
      cur.clear();
    } else cur += ch;
  }
  Json arr = Json::array();
  // Each channel has its own limit of 50, so a busy one does not crowd out the other. Lines are
  // newest first inside a channel, and the channels follow one another.
  for (I ch : channels)
    for (const auto& r : x.c.query(
             "SELECT id, channel, pid, nick, msg, created FROM chat WHERE channel = ? AND id > ? ORDER BY id DESC LIMIT 50",
             {ch, newer}))
      arr.push_back(Json{{"chatID", r.i64(0)},
                         {"channel", r.i64(1)},
                         {"pid", std::to_string(r.i64(2))},
                         {"nick", r.str(3)},
                         {"msg", r.str(4)},
                         {"time", RecordText(r.i64(5))}});
  return Json{{"array", arr}};
}

Json Service::Friend(Ctx& x) {
  const std::string action = detail_service::Text(x.req, "action");
  const std::string param = detail_service::Text(x.req, "param");
  // Both reading actions share this shape. Fields this service keeps no data for are sent with
  // fixed values, and RecordText(0) is the start of Unix time in local form.
  auto listing = [&](const SqlRows& rows) {
    Json arr = Json::array();
    for (const auto& r : rows)
      arr.push_back(Json{{"pid", std::to_string(r.i64(0))},
                         {"fbid", ""},
                         {"nick", r.str(1)},
                         {"playerLvl", 1},
                         {"friendship", 0},
                         {"cooldown", RecordText(0)},
                         {"loginTime", RecordText(r.i64(2))}});
    return Json{{"array", arr}};
  };
  if (action == "suggest")
    return listing(x.c.query(
        "SELECT pid, nick, last_login FROM players WHERE pid <> ? AND pid <> ? ORDER BY last_login DESC LIMIT 10",
        {x.pid, kCatalogueId}));
  if (action == "search") {
    auto target = detail_service::Pid(param);
    if (!target || *target == kCatalogueId) return Json{{"array", Json::array()}};
    return listing(x.c.query("SELECT pid, nick, last_login FROM players WHERE pid = ?", {*target}));
  }
  // The remaining actions change the list and need another existing player. An unknown id, one's
  // own and the catalogue's are refused alike.
  auto other = detail_service::Pid(param);
  if (!other || *other == x.pid || *other == kCatalogueId) return detail_service::Err("Unknown player");
  auto exists = x.c.query("SELECT 1 FROM players WHERE pid = ?", {*other});
  if (exists.empty()) return detail_service::Err("Unknown player");
  if (action == "add") {
    // A request is one row from the asker to the other with status 0, and a friendship is two rows
    // with status 1, one each way. Asking again changes nothing, so it cannot turn a friendship
    // back into a request.
    x.c.query("INSERT INTO friends(pid, friend_pid, status, created) VALUES (?, ?, 0, ?) ON CONFLICT DO NOTHING",
              {x.pid, *other, x.now});
  } else if (action == "cxlAdd") {
    x.c.query("DELETE FROM friends WHERE pid = ? AND friend_pid = ? AND status = 0", {x.pid, *other});
  } else if (action == "confirm") {
    // Looks for the request in the other direction, so only the player who was asked can confirm.
    // The upsert covers the case where both had asked each other and the second row already
    // exists.
    auto req = x.c.query("SELECT 1 FROM friends WHERE pid = ? AND friend_pid = ? AND status = 0", {*other, x.pid});
    if (req.empty()) return detail_service::Err("No friend request");
    x.c.query("UPDATE friends SET status = 1 WHERE pid = ? AND friend_pid = ?", {*other, x.pid});
    x.c.query("INSERT INTO friends(pid, friend_pid, status, created) VALUES (?, ?, 1, ?) "
              "ON CONFLICT(pid, friend_pid) DO UPDATE SET status = 1",
              {x.pid, *other, x.now});
  } else if (action == "delete") {
    // Removes both directions, so it ends a friendship for both sides and also turns down a
    // pending request.
    x.c.query("DELETE FROM friends WHERE (pid = ? AND friend_pid = ?) OR (pid = ? AND friend_pid = ?)",
              {x.pid, *other, *other, x.pid});
  } else {
    return detail_service::Err(errors::kInvalidRequest);
  }
  return Json{{"result", "Success"}};
}

// Registered as a read, so no transaction is opened for a reply that does not depend on the
// request.
Json Service::SaveManager(Ctx&) {
  // Catalogue and inventory edits are operator commands, never a player's request.
  return detail_service::Err("Operator only");
}

// ---------------------------------------------------------------- HTTP

std::string Service::PublicKeyBody() const { return PostDataEncrypt(keys_.modulus_b64, keys_); }

// Stores or returns a player's save for the HTTP form. It does not pass through Dispatch, so it
// checks the token, times itself and catches store errors on its own. With a `save` field it
// writes, even when that field is empty; without one it reads.
Json Service::CloudSave(const std::map<std::string, std::string>& form) {
  auto get = [&](const char* k) {
    auto it = form.find(k);
    return it == form.end() ? std::string() : it->second;
  };
  auto t0 = std::chrono::steady_clock::now();
  Json reply;
  const std::string game = get("game"), token = get("accessToken");
  try {
    auto lease = pool_.acquire();
    SqlConn& c = *lease;
    auto rows = token.empty() ? SqlRows{}
                              : c.query("SELECT pid, expires FROM tokens WHERE token_hash = ?", {Sha256Hex(token)});
    // The token is looked up first and then the keyed hash over game and token is compared, so the
    // two answers tell the client which of them to renew.
    if (rows.empty() || rows[0].i64(1) < Now()) reply = detail_service::Err(errors::kInvalidToken);
    else if (get("hash") != KeyedMd5(game + token, keys_)) reply = detail_service::Err("Invalid hash");
    else {
      const I pid = rows[0].i64(0);
      if (form.count("save")) {
        const std::string save = get("save");
        if (save.size() > cfg_.max_cloud_save) reply = detail_service::Err("Save too large");
        else {
          // Goes through Write, which on SQLite means the single writer. Each player has one row,
          // and a new save replaces the old one completely.
          Write([&](SqlConn& w) {
            w.query("INSERT INTO cloud_saves(pid, save, updated) VALUES (?, ?, ?) "
                    "ON CONFLICT(pid) DO UPDATE SET save = excluded.save, updated = excluded.updated",
                    {pid, save, Now()});
          });
          reply = Json{{"result", "Success"}};
        }
      } else {
        auto s = c.query("SELECT save FROM cloud_saves WHERE pid = ?", {pid});
        if (s.empty()) reply = detail_service::Err("No save");
        else reply = Json{{"save", s[0].str(0)}};
      }
    }
  } catch (const std::exception& e) {
    spdlog::error("cloud save: {}", e.what());
    reply = detail_service::Err(errors::kServerBusy);
  }
  if (metrics_)
    metrics_->observe("cloudSave", reply.contains("error"),
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return reply;
}

}  // namespace sandrift::server
