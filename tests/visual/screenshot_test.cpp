// Runs the built game under xvfb-run and checks what it writes or says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sdl/png.h"
#include "tests/visual/visual_util.h"

namespace {

using namespace visual;

TEST(Screenshot, DemoSceneIsDrawnAtCanvasSize) {
  fs::path dir = Scratch("visual_demo");
  fs::path png = dir / "demo.png";
  Outcome r = Sh("xvfb-run -a -s '-screen 0 1600x900x24' " + Game() + " --data-dir " + dir.string() +
             " --content " SANDRIFT_CONTENT_DIR " --scene ArtDemo --frames 12 --screenshot " + png.string());
  ASSERT_EQ(r.code, 0) << r.output;
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(engine::sdl::ReadPng(png, rgba, w, h)) << png;
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);

  // Not blank: many colours overall, and each band of the picture (texts and bars at the top,
  // the three lanes, the skill buttons at the bottom) has detail of its own.
  std::set<std::uint32_t> colours;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    colours.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
  EXPECT_GT(colours.size(), 2000u);
  for (int band = 0; band < 6; ++band) {
    std::set<std::uint32_t> local;
    for (int y = band * h / 6; y < (band + 1) * h / 6; ++y)
      for (int x = 0; x < w; x += 2) {
        const std::uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        local.insert(p[0] | p[1] << 8 | p[2] << 16);
      }
    EXPECT_GT(local.size(), 100u) << "band " << band << " looks empty";
  }
}

TEST(Screenshot, MissingDisplayOrFontsGiveOneLineAndExitCode2) {
  fs::path dir = Scratch("visual_fail");
  Outcome noDisplay = Sh("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:7391 " + Game() + " --data-dir " +
                     dir.string() + " --scene ArtDemo --frames 1");
  EXPECT_EQ(noDisplay.code, 2) << noDisplay.output;
  EXPECT_NE(noDisplay.output.find("cannot open display :7391; use --headless"), std::string::npos) << noDisplay.output;

  Outcome noFonts = Sh("env SANDRIFT_FONT_DIR=" + dir.string() + " xvfb-run -a " + Game() + " --data-dir " + dir.string() +
                   " --scene ArtDemo --screenshot " + (dir / "x.png").string());
  EXPECT_EQ(noFonts.code, 2) << noFonts.output;
  EXPECT_NE(noFonts.output.find("cannot find font"), std::string::npos) << noFonts.output;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// A player at a desktop whose game cannot start its account service, or whose settings name a
// remote one that cannot be used, reads why and what to do in the window, with a close button.
TEST(Screenshot, AStartThatCannotReachItsServiceSaysWhyInTheWindow) {
  struct Case {
    const char* what;
    const char* file;
    const char* bytes;
    const char* todo;  // words of the advice the window shows
  };
  const Case cases[] = {
      {"a damaged store", "service/accounts.db", "this is no store at all, only words", "is damaged. Nothing was changed in it."},
      {"settings without the service's host", "settings.json", R"({"hash_key": "k", "service_tcp_port": 1111})",
       "It was moved aside to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = Scratch("visual_startup_error");
    fs::create_directories((dir / c.file).parent_path());
    { std::ofstream(dir / c.file) << c.bytes; }
    fs::path png = dir / "error.png";
    Outcome r = Sh("xvfb-run -a -s '-screen 0 1600x900x24' " + Game() + " --data-dir " + dir.string() +
                   " --content " SANDRIFT_CONTENT_DIR " --frames 3 --screenshot " + png.string());
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(fs::exists(png)) << r.output;
    std::vector<Shown> shown = ShownTexts(r.output);
    EXPECT_TRUE(HasText(shown, "Sandrift cannot start")) << r.output;
    EXPECT_TRUE(HasText(shown, "Close")) << r.output;
    bool advice = false;
    for (const Shown& t : shown) advice = advice || t.words.find(c.todo) != std::string::npos;
    EXPECT_TRUE(advice) << r.output;
  }
}

// A battle of stage 1 in English, with keys pressed on the way. B is pressed every 100 frames
// until an offer opens (it freezes the game, and B does nothing while it is open).
Outcome Battle(const fs::path& dir, const std::string& press, int frames, const fs::path& png) {
  std::string buys;
  for (int f = 600; f <= 1500; f += 100) buys += (buys.empty() ? "B@" : ",B@") + std::to_string(f);
  if (!press.empty()) buys += "," + press;
  return Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
            " --data-dir " + dir.string() + " --content " SANDRIFT_CONTENT_DIR " --battle 1 --seed 1 --press " +
            buys + " --frames " + std::to_string(frames) + " --screenshot " + png.string());
}

TEST(Screenshot, BuffOfferShowsThreeNamedCardsWithIconsAndItsButtons) {
  fs::path dir = Scratch("visual_offer");
  Outcome r = Battle(dir, "", 1530, dir / "offer.png");
  ASSERT_EQ(r.code, 0) << r.output;
  std::vector<Shown> shown = ShownTexts(r.output);
  EXPECT_TRUE(HasText(shown, "Choose a buff")) << r.output;
  EXPECT_TRUE(HasText(shown, "Redraw")) << r.output;
  EXPECT_TRUE(HasText(shown, "Take all")) << r.output;
  EXPECT_TRUE(HasText(shown, "1") && HasText(shown, "2") && HasText(shown, "3")) << r.output;
  // Each card: a name over its icon and an info text below, side by side; no key shows raw.
  std::vector<Shown> names, infos;
  for (const Shown& t : shown) {
    EXPECT_EQ(t.words.find("Buff_"), std::string::npos) << t.words;
    if (t.y > 200 && t.y < 330 && t.w == 280) names.push_back(t);
    if (t.y >= 330 && t.y < 520 && t.w == 280) infos.push_back(t);
  }
  ASSERT_EQ(names.size(), 3u) << r.output;
  EXPECT_EQ(infos.size(), 3u) << r.output;
  EXPECT_TRUE(names[0].words != names[1].words && names[1].words != names[2].words && names[0].words != names[2].words);

  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(engine::sdl::ReadPng(dir / "offer.png", rgba, w, h));
  for (const Shown& n : names) {
    // The icon sits between the name and the info text: a drawn picture has many colours.
    std::set<std::uint32_t> colours;
    for (int y = n.y + n.h + 5; y < n.y + n.h + 90 && y < h; ++y)
      for (int x = n.x + 90; x < n.x + 190 && x < w; ++x) {
        const std::uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        colours.insert(p[0] | p[1] << 8 | p[2] << 16);
      }
    EXPECT_GT(colours.size(), 50u) << "no icon under " << n.words;
  }
}

TEST(Screenshot, PauseScreenListsTheTakenBuffAndGiveUpLeavesTheBattle) {
  fs::path dir = Scratch("visual_pause");
  // Card 1 by its key, the pause screen by Esc, then a click on the listed buff.
  Outcome r = Battle(dir, "1@1540,Escape@1580,click:180:212@1590", 1600, dir / "pause.png");
  ASSERT_EQ(r.code, 0) << r.output;
  std::vector<Shown> shown = ShownTexts(r.output);
  for (const char* words : {"Paused", "Resume", "Buffs taken", "Sound effects", "Music", "Give up"})
    EXPECT_TRUE(HasText(shown, words)) << words << "\n" << r.output;
  int listed = 0;
  bool info = false;
  for (const Shown& t : shown) {
    if (t.words.rfind("LV 1 - ", 0) == 0) ++listed;
    if (t.y > 450 && t.x < 640 && !t.words.empty()) info = true;  // the clicked buff's text
  }
  EXPECT_EQ(listed, 1) << r.output;
  EXPECT_TRUE(info) << r.output;

  Outcome left = Battle(dir, "1@1540,Escape@1580,click:980:540@1600", 1700, dir / "left.png");
  ASSERT_EQ(left.code, 0) << left.output;
  EXPECT_NE(left.output.find("of scene Menu"), std::string::npos) << left.output;
}

TEST(Screenshot, BadBuffTableReturnsToTheStartScreenWithTheReason) {
  // The shipped content with a buff table whose second row has no handler.
  fs::path dir = Scratch("visual_bad_table");
  fs::path content = dir / "content";
  fs::create_directories(content / "Csv");
  for (auto& e : fs::directory_iterator(SANDRIFT_CONTENT_DIR))
    if (e.path().filename() != "Csv") fs::create_directory_symlink(e.path(), content / e.path().filename());
  for (auto& e : fs::directory_iterator(fs::path(SANDRIFT_CONTENT_DIR) / "Csv"))
    if (e.path().filename() != "Buff.csv") fs::create_symlink(e.path(), content / "Csv" / e.path().filename());
  fs::copy_file(fs::path(SANDRIFT_FIXTURES_DIR) / "skills" / "Buff_unknown.csv", content / "Csv" / "Buff.csv");

  Outcome r = Sh("xvfb-run -a -s '-screen 0 1600x900x24' " + Game() + " --data-dir " + (dir / "data").string() +
                 " --content " + content.string() + " --battle 1 --frames 90 --screenshot " + (dir / "x.png").string());
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("of scene Menu"), std::string::npos) << r.output;
  bool told = false;
  for (const Shown& t : ShownTexts(r.output)) told |= t.words.find("Csv/Buff row 2") != std::string::npos;
  EXPECT_TRUE(told) << r.output;
}

}  // namespace
