// A game controller in a real window, driven through SDL's virtual controller (--pad): in the
// menu the d-pad moves the focus to Settings, A opens it and B closes it again; in a battle A
// throws the first slot's item and Start pauses; the tutorial's hints name the controller's
// buttons once it is used, and its lane step is passed with the d-pad.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/visual/visual_util.h"

namespace {

using namespace visual;

Outcome WithPad(const fs::path& dir, const std::string& args) {
  return Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
            " --data-dir " + (dir / "data").string() + " --content " SANDRIFT_CONTENT_DIR " " + args);
}

TEST(Controller, MenuFocusOpensAndClosesTheSettings) {
  const fs::path dir = Scratch("visual_pad_menu");
  struct Case {
    const char* name;
    const char* pad;  // the first move shows the focus on Mail (top row, left), right goes to Settings
    bool settingsShown;
  };
  const Case cases[] = {
      {"opened", "down@60,right@70,a@80", true},
      {"closed again", "down@60,right@70,a@80,b@100", false},
      {"moved only", "down@60,right@70", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = WithPad(dir, std::string("--scene Menu --frames 120 --pad ") + c.pad + " --screenshot " +
                                 (dir / "menu.png").string());
    ASSERT_EQ(r.code, 0) << r.output;
    const std::vector<Shown> shown = ShownTexts(r.output);
    EXPECT_EQ(HasText(shown, "Sound effects"), c.settingsShown) << r.output;
    EXPECT_TRUE(HasText(shown, "Stages")) << r.output;
  }
}

TEST(Controller, InBattleAThrowsAndStartPauses) {
  const fs::path dir = Scratch("visual_pad_battle");
  Outcome r = WithPad(dir, "--battle 1 --seed 1 --trace " + (dir / "trace.jsonl").string() +
                               " --pad a@300,start@330 --frames 360 --screenshot " + (dir / "battle.png").string());
  ASSERT_EQ(r.code, 0) << r.output;
  int shots = 0;
  std::ifstream in(dir / "trace.jsonl");
  for (std::string line; std::getline(in, line);) {
    const auto e = nlohmann::json::parse(line, nullptr, false);
    shots += e.is_object() && e.value("ev", "") == "shot" ? 1 : 0;
  }
  EXPECT_EQ(shots, 1) << r.output;
  EXPECT_TRUE(HasText(ShownTexts(r.output), "Paused")) << r.output;
}

TEST(Controller, TheTutorialNamesTheButtonsAndTakesTheDpad) {
  const fs::path dir = Scratch("visual_pad_tutorial");
  struct Case {
    const char* pad;
    int frames;
    const char* hint;
  };
  // A starts the guide; its lane hint asks for the middle lane (d-pad right), then a weapon.
  const Case cases[] = {
      {"a@240,a@420", 500, "Click the marked lane button (or press D-pad Up/D-pad Right/D-pad Down) to move to the monster's lane"},
      {"a@240,a@420,right@520", 700, "Click a weapon button (or press A/B/X/Y/RB) to attack the monster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pad);
    fs::remove_all(dir / "data");
    Outcome r = WithPad(dir, "--battle tutorial --frames " + std::to_string(c.frames) + " --pad " + c.pad +
                                 " --screenshot " + (dir / "tutorial.png").string());
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(HasText(ShownTexts(r.output), c.hint)) << r.output;
  }
}

}  // namespace
