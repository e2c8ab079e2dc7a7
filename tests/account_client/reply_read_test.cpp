/*
 * Checks the readers that turn service replies into plain values, times and rewards, and a clock
 * that counts real time. The first three tests are tables whose loops name the failing input. The
 * last one drives the engine's global frame and time state by hand, so it resets the engine before
 * and after.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/time.h"
#include "account_client/log_time.h"
#include "account_client/reply_read.h"

namespace r = QuorvelLogin::reply;
using QuorvelLogin::Json;

TEST(ReplyRead, MembersReadAsTextOrZeroWhenMissingOrMalformed) {
  Json j = Json::parse(R"({"s":"12","f":2.5,"i":7,"w":"abc","q":"a\"b","b":true,"n":null,"big":1e12,"o":{"x":1}})");
  struct Case { const char* key; std::string text; int asInt; double asDouble; };
  // A fraction is cut for Int (2.5 gives 2), and a number too big for int stops at 2147483647
  // instead of wrapping. Null reads like a missing member, while an object still gives its JSON as
  // text but 0 as a number.
  const Case cases[] = {
      {"s", "12", 12, 12}, {"f", "2.5", 2, 2.5}, {"i", "7", 7, 7}, {"w", "abc", 0, 0},
      {"missing", "", 0, 0}, {"n", "", 0, 0}, {"b", "true", 1, 1}, {"big", "1000000000000", 2147483647, 1e12},
      {"o", R"({"x":1})", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r::Text(j, c.key), c.text) << c.key;
    EXPECT_EQ(r::Int(j, c.key), c.asInt) << c.key;
    EXPECT_DOUBLE_EQ(r::Double(j, c.key), c.asDouble) << c.key;
  }
  // The parsed value is a"b, so the quote inside the text is dropped too.
  EXPECT_EQ(r::Unquoted(j, "q"), "ab");
  EXPECT_EQ(r::Text(Json::array(), "s"), "");
}

TEST(ReplyRead, ServiceTimesParseOnlyInTheirExactForm) {
  struct Case { const char* text; bool clock; bool ok; };
  // The clock form puts the month first and the record form the year first, so a text good for one
  // parser fails in the other. February 29 passes in 2024, a leap year, and fails in 2023.
  const Case cases[] = {
      {"12-23-2026 10:20:30", true, true},   {"02-29-2024 00:00:00", true, true},
      {"02-29-2023 00:00:00", true, false},  {"13-01-2026 00:00:00", true, false},
      {"12-23-2026 24:00:00", true, false},  {"1-23-2026 10:20:30", true, false},
      {"", true, false},                     {"2026-12-23 10:20:30", true, false},
      {"2026-12-23 10:20:30", false, true},  {"2026-12-23T10:20:30", false, false},
      {"12-23-2026 10:20:30", false, false}, {"2026-12-23 10:20:3x", false, false},
  };
  for (const auto& c : cases) {
    auto t = c.clock ? r::ParseClock(c.text) : r::ParseRecordTime(c.text);
    EXPECT_EQ(t.has_value(), c.ok) << c.text;
    if (t) {
      EXPECT_EQ(c.clock ? r::FormatClock(*t) : r::FormatRecordTime(*t), c.text);
    }
  }
}

TEST(ReplyRead, RewardTexts) {
  struct Case { const char* text; bool integer; bool ok; int type; int rewardEnum; double amount; const char* item; };
  // The middle field is a number for type 0 and an item name for types 1 and 2. Fields after the
  // third are ignored.
  const Case cases[] = {
      {"0,3,50", false, true, 0, 3, 50, ""},
      {"2,Egg,1", false, true, 2, 0, 1, "Egg"},
      {"1,Potion,2.7", false, true, 1, 0, 2.7, "Potion"},
      {"1,Potion,2.7", true, true, 1, 0, 2, "Potion"},
      {"0,3,50,extra", false, true, 0, 3, 50, ""},
      {"nothing", false, false, 0, 0, 0, ""},
      {"0,3", false, false, 0, 0, 0, ""},
      {"", false, false, 0, 0, 0, ""},
      {"x,3,50", false, false, 0, 0, 0, ""},
      {"0,coin,50", false, false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    QuorvelLogin::Reward rw;
    // No row expects -7, so a write by a failed parse would show.
    rw.rewardType = -7;
    bool ok = r::ParseRewardText(c.text, rw, c.integer);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (!ok) {
      EXPECT_EQ(rw.rewardType, -7) << "a failed parse leaves the reward alone: " << c.text;
      continue;
    }
    EXPECT_EQ(rw.rewardType, c.type) << c.text;
    EXPECT_EQ(rw.rewardEnum, c.rewardEnum) << c.text;
    EXPECT_DOUBLE_EQ(rw.amount, c.amount) << c.text;
    EXPECT_EQ(rw.item, c.item) << c.text;
  }
}

TEST(LogTime, StepsOncePerFrameOfRealTimeAndDropsTheOvershoot) {
  engine::Engine::Reset();
  QuorvelLogin::LogTime t(1.0f, 1.0f);
  std::vector<float> raised;
  t.addTimeListener([&](float v) { raised.push_back(v); });
  // Step takes whole microseconds, so 0.6 becomes 600000.
  auto frame = [](double seconds) { engine::Engine::Step(static_cast<std::int64_t>(seconds * 1e6)); };
  frame(0.6);
  EXPECT_EQ(t.time(), 0);
  frame(0.6);  // 1.2 s: one step, the 0.2 s overshoot is dropped
  EXPECT_EQ(t.time(), 1);
  // Had the 0.2 s been kept, 0.2 + 0.9 would reach 1.1 s and step here.
  frame(0.9);
  EXPECT_EQ(t.time(), 1);
  frame(5.0);  // a long frame still gives one step
  EXPECT_EQ(t.time(), 2);
  engine::Time::timeScale = 0;  // paused game time does not stop it
  // Too short to step alone; with the next frame it makes 1.1 s, one step.
  frame(0.1);
  frame(1.0);
  EXPECT_EQ(t.time(), 3);
  engine::Time::timeScale = 1;
  EXPECT_EQ(raised, (std::vector<float>{1, 2, 3}));
  t.release();
  frame(5.0);
  EXPECT_EQ(t.time(), 3);
  EXPECT_TRUE(t.released());
  engine::Engine::Reset();
}
