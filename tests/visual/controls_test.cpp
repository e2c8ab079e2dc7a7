// The Controls page in a real window: a key rebound by clicks and a key press is written to the
// settings file, a key another action holds is refused with a message, and the next battle
// takes the new key and no longer the old one.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/visual/visual_util.h"

namespace {

using namespace visual;
using Json = nlohmann::json;

Outcome Play(const fs::path& dir, const std::string& args) {
  return Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
         " --data-dir " + (dir / "data").string() + " --content " SANDRIFT_CONTENT_DIR " " + args);
}

std::vector<Json> Lines(const fs::path& file) {
  std::vector<Json> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) out.push_back(Json::parse(line, nullptr, false));
  return out;
}

TEST(ControlsPage, AKeyReboundByClicksIsTheOneTheBattleTakes) {
  const fs::path dir = Scratch("visual_controls");
  // Settings (1170, 38), then Controls; the Skill slot 1 key, Z; the Skill slot 2 key, Q (Lane 1 has it).
  Outcome menu = Play(dir,
      "--scene Menu --frames 150 --press click:1170:38@60,click:1000:305@80,click:430:190@100,z@110,"
      "click:430:242@120,q@130 --screenshot " + (dir / "controls.png").string());
  ASSERT_EQ(menu.code, 0) << menu.output;
  const std::vector<Shown> shown = ShownTexts(menu.output);
  for (const char* t : {"Controls", "Skill slot 1", "Game speed", "Tab", "Controller", "Reset to defaults", "Z",
                        "Q is already used for Lane 1"})
    EXPECT_TRUE(HasText(shown, t)) << t << "\n" << menu.output;
  Json settings = Json::parse(std::ifstream(dir / "data" / "settings.json"), nullptr, false);
  EXPECT_EQ(settings.value("keys.skill1", ""), "Z") << settings.dump();
  EXPECT_EQ(settings.value("keys.skill2", ""), "2") << "the refused key left skill slot 2 as it was";

  // The old key at frame 200 throws nothing; Z at frame 300 throws the first slot's item.
  Outcome battle = Play(dir,
      "--battle 1 --seed 1 --trace " + (dir / "trace.jsonl").string() +
          " --press 1@200,z@300 --frames 360 --screenshot " + (dir / "battle.png").string());
  ASSERT_EQ(battle.code, 0) << battle.output;
  std::vector<Json> shots;
  for (const Json& e : Lines(dir / "trace.jsonl"))
    if (e.is_object() && e.value("ev", "") == "shot") shots.push_back(e);
  ASSERT_EQ(shots.size(), 1u) << battle.output;
  EXPECT_GT(shots[0].value("t", 0.0), 4.5) << "thrown on Z, not on 1";
}

}  // namespace
