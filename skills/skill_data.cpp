#include "skills/skill_data.h"

#include <charconv>
#include <cmath>

#include "data/records.h"

namespace detail_skill_data {

// Length of the UTF-8 sequence that starts with `c`, so a dropped character is a whole one.
size_t CharLen(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  if ((c >> 3) == 0x1E) return 4;
  return 1;
}

// A marker's number as the whole number m and the power of ten it is divided by, when it is
// written plainly ("12", "-2.5"): then x × level rounds exactly, without the binary error of x.
struct Decimal {
  __int128 m = 0;
  __int128 scale = 1;
};

std::optional<Decimal> PlainDecimal(std::string_view text) {
  Decimal d;
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 18) return std::nullopt;
    d.m = d.m * 10 + (c - '0');
    if (point) d.scale *= 10;
  }
  if (digits == 0) return std::nullopt;
  if (negative) d.m = -d.m;
  return d;
}

// n ÷ d (d > 0) to the nearest whole number, halves to even.
__int128 DivideHalfEven(__int128 n, __int128 d) {
  const bool negative = n < 0;
  if (negative) n = -n;
  __int128 q = n / d;
  const __int128 twice = (n % d) * 2;
  if (twice > d || (twice == d && q % 2 != 0)) ++q;
  return negative ? -q : q;
}

// n ÷ d (d > 0) rounded up.
__int128 DivideUp(__int128 n, __int128 d) {
  __int128 q = n / d;
  if (n % d != 0 && n > 0) ++q;
  return q;
}

struct Scan {
  std::string out;
  std::string error;
};

Scan Run(std::string_view info, int level) {
  Scan s;
  bool skip = false;
  size_t i = 0;
  while (i < info.size()) {
    const char c = info[i];
    if (c == '$' || c == '@') {
      size_t close = info.find(c, i + 1);
      if (close == std::string_view::npos) {
        s.error = std::string("marker ") + c + " opened at byte " + std::to_string(i) + " is never closed";
        return s;
      }
      std::string num(info.substr(i + 1, close - i - 1));
      if (!num.empty()) {
        float x = 0;
        if (!ReadCsv::ParseFloatText(num, x)) {
          s.error = "marker holds no number: \"" + num + "\"";
          return s;
        }
        double v = 0;
        if (auto d = PlainDecimal(num)) {
          v = static_cast<double>(c == '$' ? DivideHalfEven(d->m * level, d->scale)
                                           : DivideUp(d->m, d->scale * level));
        } else {
          // An exponent form: read at double precision, not through the float check above.
          const char* b = num.data() + (num[0] == '+' ? 1 : 0);
          double xd = 0;
          auto [end, ec] = std::from_chars(b, num.data() + num.size(), xd);
          if (ec != std::errc() || !std::isfinite(xd)) xd = x;
          v = c == '$' ? std::nearbyint(xd * level) : std::ceil(xd / level);
        }
        // Beyond this the whole number cannot be written exactly (or at all, as a long long).
        if (!(std::fabs(v) < 1e15)) {
          s.error = "marker number is out of range: \"" + num + "\"";
          return s;
        }
        s.out += std::to_string(static_cast<long long>(v));
      }
      skip = true;
      i = close + 1;
      continue;
    }
    const size_t n = std::min(CharLen(static_cast<unsigned char>(c)), info.size() - i);
    if (skip) skip = false;
    else s.out.append(info.substr(i, n));
    i += n;
  }
  return s;
}

ReadCsv::ContentError Error(std::string_view table, int row, int column, std::string msg) {
  ReadCsv::ContentError e;
  e.table = std::string(table);
  e.row = row;
  e.column = column;
  e.message = std::move(msg);
  return e;
}

}  // namespace detail_skill_data

std::optional<std::string> ParseBuffInfo(std::string_view info, int level) {
  // A level of 0 would divide by zero in "@" markers; the screens never ask for it.
  if (level < 1) level = 1;
  auto s = detail_skill_data::Run(info, level);
  if (!s.error.empty()) return std::nullopt;
  return s.out;
}

std::string StripBuffMarkers(std::string_view info) {
  std::string out;
  for (char c : info)
    if (c != '$' && c != '@') out += c;
  return out;
}

std::string CheckBuffInfo(std::string_view info) { return detail_skill_data::Run(info, 1).error; }

ReadCsv::ContentResult<std::vector<SkillData>> BuildSkillData(const ReadCsv::Table& rows,
                                                              const std::set<std::string>& names,
                                                              std::string_view table) {
  using detail_skill_data::Error;
  std::vector<SkillData> out;
  std::set<std::string> seen;
  for (int r = 1; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[r];
    if (row.size() < 5) return Error(table, r, static_cast<int>(row.size()), "missing column");
    SkillData d;
    d.skillName = row[0];
    d.skillEffect = row[1];
    d.skillNo = r + 1;
    if (!names.count(d.skillName))
      return Error(table, r, 0, "no buff handler named \"" + d.skillName + "\"");
    if (!seen.insert(d.skillName).second)
      return Error(table, r, 0, "buff \"" + d.skillName + "\" is listed twice");
    if (row[2] == "-") {
      d.maxLevel = 999;
    } else if (!ReadCsv::ParseIntText(row[2], d.maxLevel)) {
      return Error(table, r, 2, "maximum level is neither \"-\" nor a whole number: \"" + row[2] + "\"");
    }
    if (!ReadCsv::ParseIntText(row[4], d.Weight))
      return Error(table, r, 4, "draw class is not a whole number: \"" + row[4] + "\"");
    if (d.Weight < 1 || d.Weight > 3)
      return Error(table, r, 4, "draw class must be 1, 2 or 3: \"" + row[4] + "\"");
    if (std::string bad = CheckBuffInfo(d.skillEffect); !bad.empty())
      return Error(table, r, 1, "info text: " + bad);
    out.push_back(std::move(d));
  }
  return out;
}
