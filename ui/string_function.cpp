#include "ui/string_function.h"

#include <cfenv>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace detail_string_function {

std::string NonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-Infinity" : "Infinity";
}

}  // namespace detail_string_function

const std::map<char, std::string> StringFunction::fullWidthDict = {
    {'0', "０"}, {'1', "１"}, {'2', "２"}, {'3', "３"}, {'4', "４"},
    {'5', "５"}, {'6', "６"}, {'7', "７"}, {'8', "８"}, {'9', "９"},
};

const std::map<int, std::string> StringFunction::chiNumDict = {
    {1, "一"}, {2, "二"}, {3, "三"}, {4, "四"},  {5, "五"},    {6, "六"},     {7, "七"},
    {8, "八"}, {9, "九"}, {10, "十"}, {100, "百"}, {1000, "千"}, {10000, "萬"},
};

std::string StringFunction::FormatNumber(double v, int decimals) {
  if (!std::isfinite(v)) return detail_string_function::NonFinite(v);
  char buf[512];
  // printf rounds the exact binary value, halves to even under the default rounding mode.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string raw = buf;
  bool negative = !raw.empty() && raw[0] == '-';
  if (negative) raw.erase(0, 1);
  auto dot = raw.find('.');
  std::string whole = raw.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : raw.substr(dot);
  std::string grouped;
  int count = 0;
  for (auto it = whole.rbegin(); it != whole.rend(); ++it) {
    if (count > 0 && count % 3 == 0) grouped.insert(grouped.begin(), ',');
    grouped.insert(grouped.begin(), *it);
    ++count;
  }
  // "-0" is not shown: a negative value that rounds to zero reads as zero.
  bool allZero = grouped.find_first_not_of("0,") == std::string::npos &&
                 frac.find_first_not_of(".0") == std::string::npos;
  return (negative && !allZero ? "-" : "") + grouped + frac;
}

std::string StringFunction::DefaultDouble(double v) {
  if (!std::isfinite(v)) return detail_string_function::NonFinite(v);
  if (v == 0) return "0";
  // The shortest digits that read back as the same double, then laid out as the invariant
  // general form does: plain notation unless the decimal point would sit more than
  // max(digits, 15) places in, or more than three zeros would follow it ("1E+15", "1E-05").
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  const bool negative = s[0] == '-';
  const auto e = s.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  const int exp = std::atoi(s.c_str() + e + 1);
  const int nd = static_cast<int>(digits.size());
  const int point = exp + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  if (point > std::max(nd, 15) || point < -3) {
    out += digits[0];
    if (nd > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + eb;
  }
  if (point <= 0) return out + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= nd) return out + digits + std::string(static_cast<size_t>(point - nd), '0');
  return out + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

std::string StringFunction::MjCoinString(double v) {
  if (std::isnan(v)) return "NaN";
  if (v <= 10000) return FormatNumber(v, 0);
  // The bounds and divisors are the exact powers of ten; products of 1000s drift from them
  // (1000^11 is above 1e33), which would put a value of exactly 1e33 in the row below.
  static constexpr double kPow[] = {1e3,  1e6,  1e9,  1e12, 1e15, 1e18, 1e21, 1e24, 1e27, 1e30, 1e33,
                                    1e36, 1e39, 1e42, 1e45, 1e48, 1e51, 1e54, 1e57, 1e60, 1e63, 1e66,
                                    1e69, 1e72, 1e75, 1e78, 1e81, 1e84, 1e87, 1e90, 1e93};
  static const char* const kSmall[] = {"K", "M", "B", "T"};
  for (int i = 0; i < 4 + 26; ++i) {
    if (v < kPow[i + 1]) {
      std::string suffix = i < 4 ? kSmall[i] : std::string(2, static_cast<char>('a' + i - 4));
      return FormatNumber(v / kPow[i], 2) + suffix;
    }
  }
  if (std::isinf(v)) return "Infinity";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3G", v);
  return buf;
}

std::string StringFunction::MjStringChange(double v) {
  if (v == 0) return "±0";
  return (v > 0 ? "+" : "-") + MjCoinString(std::fabs(v));
}

std::string StringFunction::Fill(std::string text, std::initializer_list<std::string> values) {
  int i = 0;
  for (const std::string& v : values) {
    const std::string place = "{" + std::to_string(i++) + "}";
    if (const auto at = text.find(place); at != std::string::npos) text.replace(at, place.size(), v);
  }
  return text;
}

std::string StringFunction::ChangeString(int v) {
  if (v == 0) return "±0";
  return (v > 0 ? "+" : "") + std::to_string(v);
}

std::string StringFunction::ChangeString(double v) {
  if (v == 0) return "±0";
  return (v > 0 ? "+" : "") + DefaultDouble(v);
}

std::string StringFunction::toChineseNum(int n) {
  if (n < 0) return "";
  if (n == 0) return "零";
  std::string text;
  if (n >= 10000) {
    text = toChineseNum(n / 10000) + chiNumDict.at(10000);
    n %= 10000;
  }
  if (n >= 1000) {
    text += chiNumDict.at(n / 1000) + chiNumDict.at(1000);
    n %= 1000;
  }
  if (n >= 100) {
    text += chiNumDict.at(n / 100) + chiNumDict.at(100);
    n %= 100;
  }
  if (n > 9) {
    if (n >= 20 || !text.empty()) text += chiNumDict.at(n / 10);
    text += chiNumDict.at(10);
    n %= 10;
  }
  if (n > 0) text += chiNumDict.at(n);
  return text;
}

std::string StringFunction::toFullWidthString(int n) {
  std::string out;
  for (char c : std::to_string(n)) {
    auto it = fullWidthDict.find(c);
    out += it == fullWidthDict.end() ? std::string(1, c) : it->second;
  }
  return out;
}
