#pragma once
// What the service's handler files share: reading request members, the request context, and
// the few statements every family uses (a player's row, a balance change, daily counts).
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "accountd/service.h"

namespace sandrift::server {

namespace gs = GameSecurity;
using I = std::int64_t;

namespace detail_service {
// A member as text: strings as they are, numbers in decimal; missing or other kinds give "".
inline std::string Text(const Json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<I>());
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::floor(d) == d && std::fabs(d) < 9e15) return std::to_string(static_cast<I>(d));
    return it->dump();
  }
  return {};
}
inline bool Has(const Json& j, const char* k) { return j.contains(k) && !j[k].is_null(); }

// A whole number member (number or decimal text).
inline std::optional<I> Int(const Json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end()) return std::nullopt;
  // An unsigned number above the signed range would wrap to a negative one.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (it->is_number_integer()) return it->get<I>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::floor(d) != d || std::fabs(d) > 9e15) return std::nullopt;
    return static_cast<I>(d);
  }
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::size_t i = (s[0] == '-') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (std::size_t p = i; p < s.size(); ++p)
      if (s[p] < '0' || s[p] > '9') return std::nullopt;
    return std::stoll(s);
  }
  return std::nullopt;
}
inline std::optional<double> Num(const Json& j, const char* k) {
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
inline std::optional<I> Pid(const std::string& text) {
  std::string d;
  for (char c : text)
    if (c != '.') d += c;
  if (d.size() != 9) return std::nullopt;
  for (char c : d)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(d);
}

inline Json Err(const std::string& text) { return Json{{"error", text}}; }

// UTF-8 code points, for the length limits (malformed bytes count one each).
inline std::size_t Chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

inline bool ValidNick(const std::string& s) {
  if (s.empty() || Chars(s) > 20) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A name as a reader sees it: ASCII case, full-width forms and blank or invisible characters
// do not make it another name.
inline std::string SeenName(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 7u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu), n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0xFu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), n = 2;
    }
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // full-width ASCII
    const bool blank = cp <= 0x20 || cp == 0xA0 || cp == 0x3000 || cp == 0xFEFF || (cp >= 0x2000 && cp <= 0x200F) ||
                       (cp >= 0x2028 && cp <= 0x202F) || cp == 0x205F || cp == 0x2060 || cp == 0x00AD;
    if (!blank) {
      if (cp < 0x80) out += static_cast<char>(std::tolower(static_cast<int>(cp)));
      else out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

// The mail screen shows a sender up to its first '|', so that part is what must not pass for the operator.
inline bool ReservedNick(const std::string& nick, const std::string& operator_name) {
  return !operator_name.empty() && SeenName(nick.substr(0, nick.find('|'))) == SeenName(operator_name);
}

inline std::string Join(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(v[i]);
  }
  return s;
}


// Actions of the shared client that belong to the maker's other games.
inline const std::set<std::string> kUnsupported = {
    "drawPet", "drawHero", "deck", "pet", "hero", "build", "breed", "alchemy", "gallery",
    "mission", "battle", "guild", "trophy", "daily", "achieve", "dailyDone", "sheepXp",
    "item", "exchange", "iap-gp", "checkinMJ", "checkInObsolete", "updateFB", "updateG", "startChoice"};

inline bool Lost(const std::string& what) { return what.find("connection lost") != std::string::npos; }
// SQLite's own words, the system's (a full disk, a file at its size limit), PostgreSQL's.
inline bool Full(const std::string& what) {
  return what.find("disk is full") != std::string::npos || what.find("No space left") != std::string::npos ||
         what.find("File too large") != std::string::npos || what.find("could not extend file") != std::string::npos;
}
// A write the system refused (a quota, a file size limit, a failing disk).
inline bool WriteRefused(const std::string& what) { return what.find("disk I/O error (write)") != std::string::npos; }
inline bool Malformed(const std::string& what) { return what.find("malformed") != std::string::npos; }

struct PlayerRow {
  I coin = 0, stage = -1;
  std::string nick;
};

// The player columns first: a draw's row has its pool after them.
inline std::optional<PlayerRow> PlayerFrom(const SqlRows& rows) {
  if (rows.empty()) return std::nullopt;
  return PlayerRow{rows[0].i64(0), rows[0].i64(1), rows[0].str(2)};
}
inline std::optional<PlayerRow> LockPlayer(SqlConn& c, I pid) {
  return PlayerFrom(c.query(std::string("SELECT coin, stage, nick FROM players WHERE pid = ?") + c.lock(), {pid}));
}

// Every change of a balance goes through here: the new total and its ledger row.
inline void SetCoins(SqlConn& c, I pid, I before, I after, const std::string& reason, I now) {
  c.exec("UPDATE players SET coin = ? WHERE pid = ?", {after, pid});
  c.exec("INSERT INTO ledger(pid, delta, bal_before, bal_after, reason, created) VALUES (?, ?, ?, ?, ?, ?)",
          {pid, after - before, before, after, reason, now});
}

inline I DailyUse(SqlConn& c, I pid, const std::string& what, const std::string& day) {
  auto rows = c.query("SELECT use_count FROM daily_use WHERE pid = ? AND what = ? AND day = ?", {pid, what, day});
  return rows.empty() ? 0 : rows[0].i64(0);
}
inline void AddDailyUse(SqlConn& c, I pid, const std::string& what, const std::string& day, I amount = 1) {
  c.exec("INSERT INTO daily_use(pid, what, day, use_count) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(pid, what, day) DO UPDATE SET use_count = daily_use.use_count + excluded.use_count",
          {pid, what, day, amount});
}

inline void SendMailRow(SqlConn& c, I to, const std::string& sender, I sender_id, const std::string& subject,
                 const std::string& message, const std::string& reward, I now) {
  c.exec("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) VALUES (?, ?, ?, ?, ?, '', ?, ?)",
          {to, sender, sender_id, subject, message, reward, now});
}

}  // namespace detail_service

struct Service::LoginPlan {
  std::optional<Json> answer;  // decided before the transaction
  bool pass_ok = false;        // the password was checked against the stored hash
  std::string new_pass, new_hash;
};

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

}  // namespace sandrift::server
