#include "account_client/reply_read.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace QuorvelLogin::reply {

namespace detail_reply_read {
const Json* Member(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(std::string(key));
  if (it == j.end()) return nullptr;
  return &*it;
}
}  // namespace detail_reply_read

bool Has(const Json& j, std::string_view key) { return detail_reply_read::Member(j, key) != nullptr; }

std::string NumberText(double d) {
  if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf == std::string("-0") ? "0" : buf;
  }
  Json v = d;
  return v.dump();
}

std::string ValueText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return NumberText(v.get<double>());
  return v.dump();
}

std::optional<double> ParseNumber(std::string_view text) {
  std::string s(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  s = s.substr(start);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
      return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

int32_t ToInt32(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  if (d > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (d < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

double ValueDouble(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return ParseNumber(v.get<std::string>()).value_or(0);
  return 0;
}

int32_t ValueInt(const Json& v) {
  if (v.is_number_integer()) {
    auto x = v.get<int64_t>();
    if (x > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (x < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
  }
  return ToInt32(ValueDouble(v));
}

std::string Text(const Json& j, std::string_view key) {
  const Json* m = detail_reply_read::Member(j, key);
  return m ? ValueText(*m) : std::string();
}

std::string Unquoted(const Json& j, std::string_view key) {
  std::string s = Text(j, key);
  std::erase(s, '"');
  return s;
}

double Double(const Json& j, std::string_view key) {
  const Json* m = detail_reply_read::Member(j, key);
  return m ? ValueDouble(*m) : 0;
}

int32_t Int(const Json& j, std::string_view key) {
  const Json* m = detail_reply_read::Member(j, key);
  return m ? ValueInt(*m) : 0;
}

int64_t Long(const Json& j, std::string_view key) {
  const Json* m = detail_reply_read::Member(j, key);
  if (!m) return 0;
  if (m->is_number_integer()) return m->get<int64_t>();
  double d = ValueDouble(*m);
  if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return 0;
  return static_cast<int64_t>(std::trunc(d));
}

namespace detail_reply_read {
// Reads `n` digits at `pos`; false when any is not a digit.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

std::optional<DateTime> Civil(int y, int mo, int d, int h, int mi, int se) {
  using namespace std::chrono;
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59 || y < 1) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{mi} + seconds{se};
}
}  // namespace detail_reply_read

std::optional<DateTime> ParseClock(std::string_view s) {
  int mo, d, y, h, mi, se;
  if (s.size() != 19 || s[2] != '-' || s[5] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (!detail_reply_read::Digits(s, 0, 2, mo) || !detail_reply_read::Digits(s, 3, 2, d) || !detail_reply_read::Digits(s, 6, 4, y) || !detail_reply_read::Digits(s, 11, 2, h) ||
      !detail_reply_read::Digits(s, 14, 2, mi) || !detail_reply_read::Digits(s, 17, 2, se))
    return std::nullopt;
  return detail_reply_read::Civil(y, mo, d, h, mi, se);
}

std::optional<DateTime> ParseRecordTime(std::string_view s) {
  int mo, d, y, h, mi, se;
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (!detail_reply_read::Digits(s, 0, 4, y) || !detail_reply_read::Digits(s, 5, 2, mo) || !detail_reply_read::Digits(s, 8, 2, d) || !detail_reply_read::Digits(s, 11, 2, h) ||
      !detail_reply_read::Digits(s, 14, 2, mi) || !detail_reply_read::Digits(s, 17, 2, se))
    return std::nullopt;
  return detail_reply_read::Civil(y, mo, d, h, mi, se);
}

namespace detail_reply_read {
void Split(DateTime t, int& y, unsigned& mo, unsigned& d, long& h, long& mi, long& se) {
  using namespace std::chrono;
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto rest = t - day;
  y = int(ymd.year());
  mo = unsigned(ymd.month());
  d = unsigned(ymd.day());
  h = long(duration_cast<hours>(rest).count());
  mi = long(duration_cast<minutes>(rest).count() % 60);
  se = long(rest.count() % 60);
}
}  // namespace detail_reply_read

std::string FormatClock(DateTime t) {
  int y; unsigned mo, d; long h, mi, se;
  detail_reply_read::Split(t, y, mo, d, h, mi, se);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%04d %02ld:%02ld:%02ld", mo, d, y, h, mi, se);
  return buf;
}

std::string FormatRecordTime(DateTime t) {
  int y; unsigned mo, d; long h, mi, se;
  detail_reply_read::Split(t, y, mo, d, h, mi, se);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", y, mo, d, h, mi, se);
  return buf;
}

bool ParseRewardText(std::string_view text, Reward& out, bool integerAmount) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 3) return false;
  // A malformed number would have aborted the whole reply; it counts as no reward instead.
  auto type = ParseNumber(parts[0]);
  auto amount = ParseNumber(parts[2]);
  if (!type || !amount) return false;
  Reward r;
  r.rewardType = ToInt32(*type);
  if (r.rewardType != 0) {
    r.item = parts[1];
  } else {
    auto e = ParseNumber(parts[1]);
    if (!e) return false;
    r.rewardEnum = ToInt32(*e);
  }
  r.amount = integerAmount ? ToInt32(*amount) : *amount;
  out = r;
  return true;
}

}  // namespace QuorvelLogin::reply
