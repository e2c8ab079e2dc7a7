// The settings, mail and support screens drawn in a real window: each is not blank and shows
// its texts.
#include <gtest/gtest.h>

#include <set>

#include "engine/sdl/png.h"
#include "tests/visual/visual_util.h"

namespace {

using namespace visual;

// Distinct colours inside the middle of the picture, where the popups sit.
size_t ColoursInPopup(const fs::path& png) {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  // An unreadable or missing picture counts as 0 colours, so the caller's "more than 300" check
  // fails on it too.
  if (!engine::sdl::ReadPng(png, rgba, w, h)) return 0;
  std::set<std::uint32_t> colours;
  // For a 1280x720 picture this covers y 120 to 599 and x 213 to 1065, leaving out the outer sixth
  // on each side.
  for (int y = h / 6; y < h * 5 / 6; ++y)
    for (int x = w / 6; x < w * 5 / 6; ++x) {
      const std::uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  return colours.size();
}

TEST(MenuPopups, SettingsMailAndSupportScreensShowTheirTexts) {
  struct Case {
    const char* name;
    const char* press;  // top-bar Mail at (1010, 38), Settings at (1170, 38)
    std::vector<std::string> texts;
  };
  // The number after @ is the frame of the click: the second click comes 20 frames after the one
  // that opens the first popup, and the run ends at frame 110, 30 frames later.
  const std::vector<Case> cases = {
      {"settings", "click:1170:38@60",
       {"Settings", "Sound effects", "Music", "Control mode", "Mode A", "Language", "English", "Account info",
        "Link account", "Mail", "Support", "Community", "Web site", "Log out", "Close"}},
      {"account", "click:1170:38@60,click:750:446@80", {"Account info", "Account ID", "Password", "••••••••", "Show"}},
      {"logout", "click:1170:38@60,click:510:620@80", {"Your account ID:", "Log out now", "Cancel"}},
      {"language", "click:1170:38@60,click:750:376@80", {"繁中", "简中", "日本語", "English"}},
      {"mail", "click:1010:38@60", {"Mail", "No mail", "Subject: ", "Contact support", "Close"}},
      {"support", "click:1010:38@60,click:305:630@80", {"Support", "Subject", "Message", "Send"}},
  };
  // Made once, before the loop: Scratch empties the folder, so a call per case would delete the
  // earlier pictures. The cases also share one data folder, in list order.
  fs::path dir = Scratch("visual_settings_mail");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path png = dir / (std::string(c.name) + ".png");
    Outcome r = Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
                   " --data-dir " + (dir / "data").string() + " --content " SANDRIFT_CONTENT_DIR
                   " --scene Menu --frames 110 --press " + c.press + " --screenshot " + png.string());
    ASSERT_EQ(r.code, 0) << r.output;
    std::vector<Shown> shown = ShownTexts(r.output);
    // HasText compares whole texts, so "Subject: " needs its trailing space and does not match the
    // support screen's "Subject".
    for (const std::string& t : c.texts) EXPECT_TRUE(HasText(shown, t)) << t << "\n" << r.output;
    EXPECT_FALSE(HasText(shown, "Receiver ID")) << "a question goes to the operators, not to a player";
    EXPECT_GT(ColoursInPopup(png), 300u) << "the screen looks blank";
  }
}

}  // namespace
