// The --press list: what it accepts and what it refuses.
#include <gtest/gtest.h>

#include "app/key_script.h"

namespace {

using engine::KeyCode;

TEST(KeyScript, ReadsKeysAndClicks) {
  std::vector<app::KeyPress> p;
  std::string why;
  // One list covers upper and lower case key names, a digit, and a click whose own colons come
  // before the @.
  ASSERT_TRUE(app::ParseKeyScript("B@1500,1@1530,esc@0,f11@7,Up@3,click:980:540@1600", p, &why)) << why;
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].key, KeyCode::B);
  EXPECT_EQ(p[0].frame, 1500);
  EXPECT_EQ(p[1].key, KeyCode::Alpha1);
  EXPECT_EQ(p[2].key, KeyCode::Escape);
  EXPECT_EQ(p[3].key, KeyCode::F11);
  EXPECT_EQ(p[4].key, KeyCode::UpArrow);
  // A click carries no key: KeyCode::None marks it, and the position sits in x and y.
  EXPECT_EQ(p[5].key, KeyCode::None);
  EXPECT_EQ(p[5].x, 980.f);
  EXPECT_EQ(p[5].y, 540.f);
  EXPECT_EQ(p[5].frame, 1600);
}

TEST(KeyScript, RefusesBadListsWithAReason) {
  // The long frame number does not fit a 32-bit int, so it must be refused rather than wrapped.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "is not KEY@FRAME"},
      {"B", "is not KEY@FRAME"},
      {"B@", "bad frame"},
      {"B@-1", "bad frame"},
      {"B@1x", "bad frame"},
      {"B@99999999999", "bad frame"},
      {"B@1,", "is not KEY@FRAME"},
      {"Hyper@1", "unknown key"},
      {"F13@1", "unknown key"},
      {"click:1@1", "is not click:X:Y"},
      {"click:1:-2@1", "is not click:X:Y"},
      {"click:a:2@1", "is not click:X:Y"},
  };
  for (const auto& c : cases) {
    std::vector<app::KeyPress> p;
    std::string why;
    EXPECT_FALSE(app::ParseKeyScript(c.text, p, &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << ": " << why;
    // "B@1," has a good entry ahead of the bad one, and the list must still come back empty, so a
    // refused script never yields half its presses.
    EXPECT_TRUE(p.empty()) << c.text;
  }
}

}  // namespace
