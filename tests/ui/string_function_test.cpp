/*
 * Compares number formatting helpers with tables of exact expected texts: abbreviated amounts,
 * signed changes, Chinese numerals and full-width digits. The functions are called directly, with
 * no fixture or state shared between cases, so rows can be added or reordered freely.
 */
#include "ui/string_function.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct DoubleCase {
  double in;
  const char* out;
};

TEST(StringFunction, MjCoinStringTable) {
  // Up to and including 10,000 the amount is written out; above that it is divided by a power of
  // 1000 and shown with two decimals. The suffix is chosen before rounding, so 999999 becomes
  // 999.999 K and prints as "1,000.00K". From 1e93 on there is no suffix left and exponent
  // notation takes over.
  const DoubleCase cases[] = {
      {0, "0"},
      {999.5, "1,000"},  // rounds like the other displayed numbers
      {1234, "1,234"},
      {10000, "10,000"},
      {10001, "10.00K"},
      {999999, "1,000.00K"},  // still below the M bound
      {1e6, "1.00M"},
      {2500000, "2.50M"},
      {1e9, "1.00B"},
      {3e12, "3.00T"},
      {1e15, "1.00aa"},
      {4.5e18, "4.50bb"},
      {1e90, "1.00zz"},
      {9.99e92, "999.00zz"},
      {1e93, "1E+93"},
      {1.2345e95, "1.23E+95"},
      {-20000, "-20,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringFunction::MjCoinString(c.in), c.out) << c.in;
}

// The conversion is explicit, so the call below compiles only if MjCoinString accepts other types
// and casts them to double itself.
struct Wrapped {
  double v;
  explicit operator double() const { return v; }
};

TEST(StringFunction, MjCoinStringTakesMaskedNumbers) {
  EXPECT_EQ(StringFunction::MjCoinString(Wrapped{2500000}), "2.50M");
}

TEST(StringFunction, SignedChangesTable) {
  EXPECT_EQ(StringFunction::MjStringChange(0), "±0");
  // Unlike MjCoinString, which writes -20000 out in full, this abbreviates negative amounts by
  // their size.
  EXPECT_EQ(StringFunction::MjStringChange(-12000), "-12.00K");
  EXPECT_EQ(StringFunction::MjStringChange(500), "+500");
  EXPECT_EQ(StringFunction::MjStringChange(3e12), "+3.00T");

  const std::pair<int, const char*> ints[] = {{0, "±0"}, {7, "+7"}, {-7, "-7"}, {123456, "+123456"}};
  for (const auto& [in, out] : ints) EXPECT_EQ(StringFunction::ChangeString(in), out) << in;

  const std::pair<double, const char*> doubles[] = {
      {0.0, "±0"}, {1.5, "+1.5"}, {-0.25, "-0.25"}, {3.0, "+3"}, {0.1, "+0.1"}, {1e20, "+1E+20"}};
  for (const auto& [in, out] : doubles) EXPECT_EQ(StringFunction::ChangeString(in), out) << in;
}

TEST(StringFunction, ChineseNumeralsTable) {
  // The leading 一 is dropped for 10 to 19 but kept inside larger numbers, as in 110. Skipped
  // places get no filler zero, so 1005 reads "一千五", and a negative number gives an empty text.
  const std::pair<int, const char*> cases[] = {
      {0, "零"},         {1, "一"},          {10, "十"},          {15, "十五"},
      {20, "二十"},      {21, "二十一"},      {99, "九十九"},       {100, "一百"},
      {110, "一百一十"},  {1005, "一千五"},    {12345, "一萬二千三百四十五"},
      {100000, "十萬"},  {10010, "一萬一十"}, {-1, ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StringFunction::toChineseNum(in), out) << in;
}

TEST(StringFunction, FullWidthDigitsTable) {
  const std::pair<int, const char*> cases[] = {
      {-42, "-４２"}, {0, "０"}, {1234567890, "１２３４５６７８９０"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StringFunction::toFullWidthString(in), out) << in;
}

TEST(StringFunction, NonFiniteValuesDoNotCrash) {
  EXPECT_EQ(StringFunction::MjCoinString(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(StringFunction::MjCoinString(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

}  // namespace
