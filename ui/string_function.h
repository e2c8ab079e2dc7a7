#pragma once
// Compact number formats shown to the player: suffixed big numbers, signed changes,
// Chinese numerals and full-width digits. All formatting is culture-invariant.
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>

class StringFunction {
 public:
  // '0'..'9' -> U+FF10..U+FF19 (UTF-8).
  static const std::map<char, std::string> fullWidthDict;
  // 1..10, 100, 1000, 10000 -> their Chinese numeral.
  static const std::map<int, std::string> chiNumDict;

  // Up to 10000 with separators and no decimals; above that two decimals and a suffix
  // (K, M, B, T, then "aa".."zz"); from 1e93 on three significant digits.
  static std::string MjCoinString(double v);
  // The masked number wrappers convert to their plain value explicitly.
  template <typename Masked>
    requires(!std::is_arithmetic_v<Masked> && requires(const Masked& m) { static_cast<double>(m); })
  static std::string MjCoinString(const Masked& v) {
    return MjCoinString(static_cast<double>(v));
  }

  static std::string MjStringChange(double v);
  static std::string ChangeString(int v);
  static std::string ChangeString(double v);
  static std::string toChineseNum(int n);
  static std::string toFullWidthString(int n);

  // Invariant "N<decimals>": rounded (halves to even), ',' between thousands, '.' decimals.
  static std::string FormatNumber(double v, int decimals);
  // The shortest text that reads back as the same double ("R"-like default form).
  static std::string DefaultDouble(double v);

  // A language table's text with "{0}", "{1}", ... replaced by the values in order (the first
  // place of each); a place the text lacks is skipped.
  static std::string Fill(std::string text, std::initializer_list<std::string> values);
};
