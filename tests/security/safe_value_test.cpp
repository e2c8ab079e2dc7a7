/*
 * Checks number wrappers that keep their value masked in memory yet should be indistinguishable
 * from plain numbers in use. Conversions are compared bit by bit, arithmetic and text by result,
 * and JSON by the written output. The last test looks at the raw bytes of a wrapper to see that
 * the value is not there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "security/safe_value.h"

using namespace GameSecurity;

template <class S, class T>
void ExpectExact(T v) {
  S s = v;
  T back = s;
  // Bytes are compared because == would fail for NaN and would not tell -0.0 from 0.0.
  EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
  S copy = s;
  T back2 = copy;
  EXPECT_EQ(std::memcmp(&back2, &v, sizeof v), 0) << v;
}

TEST(SafeValues, EveryValueConvertsBackExactly) {
  for (int v : {0, 1, -1, 42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    ExpectExact<safeInt>(v);
  for (long long v : {0LL, -5LL, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()})
    ExpectExact<safeLong>(static_cast<std::int64_t>(v));
  for (float v : {0.f, -0.f, 1.5f, -3.25e-38f, std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()})
    ExpectExact<safeFloat>(v);
  for (double v : {0.0, -0.0, 0.1, 1e308, std::numeric_limits<double>::quiet_NaN()})
    ExpectExact<safeDouble>(v);
}

TEST(SafeValues, BehaveLikeNumbers) {
  safeInt coins = 10;
  coins += 5;
  coins -= 3;
  coins *= 2;
  coins /= 4;
  // 10 + 5 - 3 = 12, doubled to 24, then divided by 4.
  EXPECT_EQ(coins, 6);
  EXPECT_EQ(coins++, 6);
  EXPECT_EQ(++coins, 8);
  --coins;
  EXPECT_TRUE(coins > 5 && coins < 8 && coins == 7);
  safeInt other = 7;
  EXPECT_TRUE(coins == other);
  int sum = coins + other;
  EXPECT_EQ(sum, 14);
  safeDouble d = 0.5;
  d += 0.25;
  EXPECT_DOUBLE_EQ(d * 4, 3.0);
  EXPECT_EQ(to_string(coins), "7");
  // The text must keep to float precision, as 0.1f widened to double is slightly more than 0.1.
  EXPECT_EQ(safeFloat(0.1f).ToString(), "0.1");
  EXPECT_EQ(safeLong(-9000000000LL).ToString(), "-9000000000");
}

TEST(SafeValues, JsonReadsAndWritesThePlainNumber) {
  nlohmann::ordered_json j;
  j["coins"] = safeInt(250);
  j["rate"] = safeDouble(0.5);
  EXPECT_EQ(j.dump(), R"({"coins":250,"rate":0.5})");
  auto back = j["coins"].get<safeInt>();
  EXPECT_EQ(back, 250);
}

TEST(SafeValues, MemoryDoesNotHoldThePlainValue) {
  // With a random 32-bit mask a plain copy in memory is a one-in-four-billion coincidence.
  int hits = 0;
  for (int i = 0; i < 50; ++i) {
    safeInt v = 123456;
    // Covers the first eight bytes of the wrapper, so safeInt must be at least that large.
    int raw[2];
    std::memcpy(raw, &v, sizeof raw);
    if (raw[0] == 123456 || raw[1] == 123456) ++hits;
  }
  EXPECT_LT(hits, 2);
}
