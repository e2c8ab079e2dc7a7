#include <gtest/gtest.h>

#include <cmath>

#include "ui/string_function.h"

namespace {

// The default text of a double, as ChangeString shows it: the shortest digits that read back
// as the same value, in plain notation from 1E-04 up to fifteen integer digits.
TEST(TextRules, ChangeStringDoubleKeepsPlainNotationForOrdinaryNumbers) {
  const std::pair<double, const char*> cases[] = {
      {100000.0, "+100000"},
      {1e6, "+1000000"},
      {-2e7, "-20000000"},
      {1e14, "+100000000000000"},
      {123456789012345.0, "+123456789012345"},
      {1e15, "+1E+15"},
      {1.5e16, "+1.5E+16"},
      {0.001, "+0.001"},
      {0.0001, "+0.0001"},
      {-0.00012, "-0.00012"},
      {0.00001, "+1E-05"},
      {-2.5e-7, "-2.5E-07"},
      {1234.5678, "+1234.5678"},
      {1e300, "+1E+300"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StringFunction::ChangeString(in), out) << in;
}

// Every suffix row starts exactly at its power of ten.
TEST(TextRules, MjCoinStringRowsStartAtTheirPowerOfTen) {
  const std::pair<double, const char*> cases[] = {
      {1e18, "1.00bb"}, {1e21, "1.00cc"}, {1e30, "1.00ff"}, {1e33, "1.00gg"},
      {1e39, "1.00ii"}, {1e45, "1.00kk"}, {1e54, "1.00nn"}, {1e60, "1.00pp"},
      {1e66, "1.00rr"}, {1e72, "1.00tt"}, {1e75, "1.00uu"}, {1e78, "1.00vv"},
      {1e81, "1.00ww"}, {1e87, "1.00yy"}, {2.5e33, "2.50gg"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StringFunction::MjCoinString(in), out) << in;
  // Just below the last bound is still a "zz" amount.
  EXPECT_EQ(StringFunction::MjCoinString(std::nextafter(1e93, 0.0)), "1,000.00zz");
}

}  // namespace
