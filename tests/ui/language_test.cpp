/*
 * Checks the static text table for localized strings, the time formatters beside it and the prefix
 * of a dialog. The table, the update callback and the clock hook are static state shared by the
 * tests, so the fixture resets them around each one. setLanguage replaces the table and notifies,
 * appendLanguage merges into it silently, and text reads whatever those calls left behind.
 */
#include "ui/language.h"

#include <gtest/gtest.h>

namespace {

using TextLocalization::Language;

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { Language::Reset(); }
  void TearDown() override {
    Language::Reset();
    // Tests assign lambdas that capture their locals by reference, so a callback left set would
    // refer to variables that no longer exist.
    Language::OnLanguageUpdate = nullptr;
    Language::Now = nullptr;
  }
};

TEST_F(LanguageTest, TimeFormattersTable) {
  struct Case {
    int s;
    const char* timer;
    const char* shortTimer;
    const char* duration;
  };
  // The largest unit of timer and shortTimer never wraps: 360000 s is 100 hours, or 6000 minutes.
  // duration shows at most two units, drops a zero second one and cuts the rest, so 90061 s (1
  // day, 1 hour, 1 minute, 1 second) gives "1 day 1 hr". The bounds are not all alike: 60 s is
  // still "60 sec" and 86400 s still "24 hr", while 3600 s is already "1 hr".
  const Case cases[] = {
      {0, "00:00:00", "0 : 00", "0 sec"},
      {60, "00:01:00", "1 : 00", "60 sec"},
      {61, "00:01:01", "1 : 01", "1 min 1 sec"},
      {120, "00:02:00", "2 : 00", "2 min"},
      {3599, "00:59:59", "59 : 59", "59 min 59 sec"},
      {3600, "01:00:00", "60 : 00", "1 hr"},
      {3660, "01:01:00", "61 : 00", "1 hr 1 min"},
      {86400, "24:00:00", "1440 : 00", "24 hr"},
      {89999, "24:59:59", "1499 : 59", "24 hr 59 min"},
      {90000, "25:00:00", "1500 : 00", "1 day 1 hr"},
      {90061, "25:01:01", "1501 : 01", "1 day 1 hr"},
      {172800, "48:00:00", "2880 : 00", "2 day"},
      {360000, "100:00:00", "6000 : 00", "4 day 4 hr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Language::timer(c.s), c.timer) << c.s;
    EXPECT_EQ(Language::shortTimer(c.s), c.shortTimer) << c.s;
    EXPECT_EQ(Language::duration(c.s), c.duration) << c.s;
  }
}

TEST_F(LanguageTest, TextFallsBackToTheKey) {
  EXPECT_EQ(Language::text("daysAgo"), "daysAgo");  // table still empty
  Language::setLanguage(R"({"daysAgo":" days ago","n":5})");
  EXPECT_EQ(Language::text("daysAgo"), " days ago");
  EXPECT_EQ(Language::text("n"), "5");
  EXPECT_EQ(Language::text("missing"), "missing");
  // Each element is looked up on its own and the results are joined without a separator; elements
  // that have no entry appear as themselves.
  EXPECT_EQ(Language::text(std::vector<std::string>{"daysAgo", "-", "missing"}), " days ago-missing");
}

TEST_F(LanguageTest, AppendMergesAndDoesNotNotify) {
  int notified = 0;
  Language::OnLanguageUpdate = [&] { ++notified; };
  Language::appendLanguage(R"({"a":"1","b":"2"})");  // starts from an empty table
  EXPECT_EQ(notified, 0);
  Language::appendLanguage(R"({"b":"3"})");
  EXPECT_EQ(Language::text("a"), "1");
  EXPECT_EQ(Language::text("b"), "3");
  Language::setLanguage(R"({"c":"4"})");  // replaces the whole table
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(Language::text("a"), "a");
  EXPECT_EQ(Language::text("c"), "4");
}

TEST_F(LanguageTest, BadServiceTextKeepsTheTable) {
  Language::setLanguage(R"({"a":"1"})");
  int notified = 0;
  Language::OnLanguageUpdate = [&] { ++notified; };
  // Broken JSON and valid JSON that is not an object are refused alike, by both calls, without
  // clearing "a" or notifying.
  for (const char* bad : {"{not json", "[1,2]", ""}) {
    Language::setLanguage(bad);
    Language::appendLanguage(bad);
  }
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(Language::text("a"), "1");
}

TEST_F(LanguageTest, TimeSinceUsesTheServiceClock) {
  using namespace std::chrono;
  // A fixed clock makes the unit bounds exact, and 400 days past the epoch leaves room to subtract
  // the ages below.
  const auto now = Language::Clock::time_point{} + hours(24 * 400);
  Language::Now = [now] { return now; };
  Language::setLanguage(
      R"({"daysAgo":"d","hoursAgo":"h","minutesAgo":"m","lessMinutes":"now"})");
  // Ages are cut down to whole units: 77 hours is 3 days and 5 hours and gives "3d". A time two
  // hours in the future counts as less than a minute.
  const std::pair<Language::Clock::duration, const char*> cases[] = {
      {seconds(0), "now"},        {seconds(59), "now"},     {seconds(60), "1m"},
      {minutes(59) + seconds(59), "59m"}, {hours(1), "1h"}, {hours(23) + minutes(59), "23h"},
      {hours(24), "1d"},          {hours(24 * 3 + 5), "3d"}, {-hours(2), "now"},
  };
  for (const auto& [ago, out] : cases)
    EXPECT_EQ(Language::timeSince(now - ago), out) << duration_cast<seconds>(ago).count();
}

TEST_F(LanguageTest, DialogKeepsItsPrefix) {
  TextLocalization::Dialog d("hello");
  EXPECT_EQ(d.content, "[000000]hello");
}

}  // namespace
