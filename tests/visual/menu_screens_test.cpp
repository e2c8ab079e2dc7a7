// The character and equipment tabs of the menu in a real window: each is drawn, not blank, with
// its captions where the layout puts them.
#include <gtest/gtest.h>

#include <set>

#include "engine/sdl/png.h"
#include "tests/visual/visual_util.h"

namespace {

using namespace visual;

// Opens the menu, clicks tab `x` of the tab bar and writes the screenshot.
Outcome Tab(const fs::path& dir, int x, const fs::path& png) {
  return Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
            " --data-dir " + dir.string() + " --content " SANDRIFT_CONTENT_DIR " --scene Menu --press click:" +
            std::to_string(x) + ":680@60 --frames 90 --screenshot " + png.string());
}

// Distinct colours inside a box of the picture.
size_t Colours(const std::vector<std::uint8_t>& rgba, int w, int x0, int y0, int x1, int y1) {
  std::set<std::uint32_t> c;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      c.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  return c.size();
}

TEST(MenuScreens, CharacterAndEquipmentTabsAreDrawnWithTheirCaptions) {
  struct Case {
    const char* tab;
    int x;
    std::vector<std::string> words;
    struct Box {
      int x0, y0, x1, y1;
    } detail;  // the portrait or item picture area, which must not be flat
  } cases[] = {
      {"characters", 384, {"HP", "MP", "ATK", "REC"}, {500, 140, 740, 380}},
      {"equipment", 640, {"HP", "MP", "1", "2", "3", "4", "5"}, {560, 520, 1080, 620}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    fs::path dir = Scratch((std::string("visual_menu_") + c.tab).c_str());
    fs::path png = dir / "shot.png";
    Outcome r = Tab(dir, c.x, png);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("of scene Menu"), std::string::npos) << r.output;
    std::vector<Shown> shown = ShownTexts(r.output);
    for (const auto& w : c.words) EXPECT_TRUE(HasText(shown, w)) << w << "\n" << r.output;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::sdl::ReadPng(png, rgba, w, h)) << png;
    ASSERT_EQ(w, 1280);
    EXPECT_GT(Colours(rgba, w, 0, 0, w, h), 500u) << "the picture is nearly blank";
    EXPECT_GT(Colours(rgba, w, c.detail.x0, c.detail.y0, c.detail.x1, c.detail.y1), 40u) << "flat detail area";
  }
}

}  // namespace
