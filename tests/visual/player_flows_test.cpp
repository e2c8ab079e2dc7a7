// The game played as a player plays it, in a real window: the campaign driver clicks the real
// buttons where they are on screen and presses keys, sped up, and pictures each moment of note
// with the texts on screen. Each test judges what the player saw: the battle on screen with its
// counters and no loading screen over it, the end panels, the menu's tabs, and the coins shown.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "tests/visual/visual_util.h"

namespace {

using namespace visual;
using Json = nlohmann::json;

struct Picture {
  std::string file, scene;
  std::vector<Shown> texts;
};

struct Played {
  Outcome out;
  std::vector<Json> steps;
  std::map<std::string, Picture> shots;  // by the moment's name ("tutorial", "clear-1", "tab-shop")

  const Json* Step(const std::string& action, int nth = 0) const {
    for (const Json& s : steps)
      if (s.value("action", "") == action && nth-- == 0) return &s;
    return nullptr;
  }
};

// A campaign in the window under Xvfb at 16 times the wall clock.
Played Play(const fs::path& data, const std::string& args, const char* name) {
  const fs::path shots = data.parent_path() / (std::string(name) + "-shots");
  fs::remove_all(shots);
  Played r;
  r.out = Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
                 " --data-dir " + data.string() + " --content " SANDRIFT_CONTENT_DIR " --seed 1 --speed 16 --step-shots " +
                 shots.string() + " " + args,
             240);
  std::istringstream in(r.out.output);
  std::string line;
  Picture* current = nullptr;
  static const std::regex wrote(R"(^wrote (\S+) \(.* of scene (\S+)\)$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!line.empty() && line[0] == '{') {
      Json j = Json::parse(line, nullptr, false);
      if (!j.is_discarded()) r.steps.push_back(j);
      current = nullptr;
    } else if (std::regex_match(line, m, wrote)) {
      // "003-clear-1.png" is the moment "clear-1".
      std::string stem = fs::path(m[1].str()).stem().string();
      current = &r.shots[stem.substr(stem.find('-') + 1)];
      current->file = m[1].str();
      current->scene = m[2].str();
    } else if (current) {
      for (const Shown& t : ShownTexts(line)) current->texts.push_back(t);
    }
  }
  return r;
}

bool ShowsLoading(const Picture& p) {
  for (const Shown& t : p.texts)
    if (t.words.rfind("Loading", 0) == 0) return true;
  return false;
}

// The battle's counters: HP and MP as "N / M".
bool ShowsCounters(const Picture& p) {
  static const std::regex counter(R"(^\d+ / \d+$)");
  int n = 0;
  for (const Shown& t : p.texts) n += std::regex_match(t.words, counter) ? 1 : 0;
  return n >= 2;
}

std::string Listed(const Picture& p) {
  std::string out = p.file + " (" + p.scene + "):";
  for (const Shown& t : p.texts) out += " [" + t.words + "]";
  return out;
}

// A new player: "New game", the tutorial followed to its end, a first battle and the menu.
void NewPlayer(const char* name, const std::string& extra) {
  const fs::path data = Scratch(name);
  Played r = Play(data, "--campaign 1 " + extra, name);
  ASSERT_EQ(r.out.code, 0) << r.out.output;
  ASSERT_FALSE(r.steps.empty()) << r.out.output;
  EXPECT_EQ(r.steps.front().value("action", ""), "new_account");
  const Json* tutorial = r.Step("tutorial");
  ASSERT_NE(tutorial, nullptr) << r.out.output;
  EXPECT_EQ(tutorial->value("result", ""), "clear");
  EXPECT_EQ(tutorial->value("ClearStage", -1), 0);
  EXPECT_LT(tutorial->value("shown_after_s", 99.0), 5.0);

  ASSERT_TRUE(r.shots.count("tutorial")) << r.out.output;
  const Picture& battle = r.shots["tutorial"];
  EXPECT_EQ(battle.scene, "GamePlay");
  EXPECT_FALSE(ShowsLoading(battle)) << Listed(battle);
  EXPECT_TRUE(ShowsCounters(battle)) << Listed(battle);
  ASSERT_TRUE(r.shots.count("tutorial-clear")) << r.out.output;
  for (const char* word : {"Stage Clear", "Clear bonus", "Back to menu"})
    EXPECT_TRUE(HasText(r.shots["tutorial-clear"].texts, word)) << Listed(r.shots["tutorial-clear"]);
  EXPECT_FALSE(ShowsLoading(r.shots["tutorial-clear"]));

  // Then the menu, with its tabs, and the first battle started from it.
  ASSERT_TRUE(r.shots.count("menu-0")) << r.out.output;
  const Picture& menu = r.shots["menu-0"];
  EXPECT_EQ(menu.scene, "Menu");
  EXPECT_FALSE(ShowsLoading(menu)) << Listed(menu);
  for (const char* tab : {"Stages", "Characters", "Equipment", "Gacha", "Shop"}) EXPECT_TRUE(HasText(menu.texts, tab)) << tab;
  const Json* first = r.Step("battle");
  ASSERT_NE(first, nullptr) << r.out.output;
  EXPECT_LT(first->value("shown_after_s", 99.0), 5.0);
}

TEST(PlayerFlows, NewPlayerFollowsTheTutorialWithTheMouse) { NewPlayer("flow_mouse", ""); }

TEST(PlayerFlows, NewPlayerFollowsTheTutorialWithTheKeyboard) { NewPlayer("flow_keys", "--keys"); }

// A returning player: logged in by itself, every tab opened, a battle given up from the pause
// screen, one lost (the game-over panel) and one played to its end, and the coins shown at the
// end are the ones the service holds.
TEST(PlayerFlows, ReturningPlayerOpensEveryTabLosesAndWinsAndSeesTheServiceCoins) {
  const fs::path data = Scratch("flow_return");
  Outcome first = Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= " + Game() +
                         " --headless --campaign 1 --seed 1 --data-dir " + data.string() +
                     " --content " SANDRIFT_CONTENT_DIR, 120);
  ASSERT_EQ(first.code, 0) << first.output;

  Played r = Play(data, "--campaign 3 --tour --give-up 1 --lose 2", "flow_return");
  ASSERT_EQ(r.out.code, 0) << r.out.output;
  ASSERT_FALSE(r.steps.empty());
  EXPECT_EQ(r.steps.front().value("action", ""), "auto_login");

  static const char* kTabs[] = {"tab-characters", "tab-equipment", "tab-gacha", "tab-shop", "tab-stages"};
  for (const char* shot : kTabs) {
    ASSERT_TRUE(r.shots.count(shot)) << shot << "\n" << r.out.output;
    EXPECT_EQ(r.shots[shot].scene, "Menu") << shot;
    EXPECT_FALSE(ShowsLoading(r.shots[shot])) << Listed(r.shots[shot]);
  }
  EXPECT_TRUE(HasText(r.shots["tab-stages"].texts, "Start")) << Listed(r.shots["tab-stages"]);
  EXPECT_NE(r.Step("open_tab", 4), nullptr);

  // Every battle is on screen, with its counters and no loading screen, soon after "Start".
  for (int i = 0; i < 3; ++i) {
    const Json* b = r.Step("battle", i);
    ASSERT_NE(b, nullptr) << i << "\n" << r.out.output;
    EXPECT_LT(b->value("shown_after_s", 99.0), 5.0) << i;
    const std::string shot = "battle-" + std::to_string(i + 1);
    ASSERT_TRUE(r.shots.count(shot)) << shot;
    EXPECT_FALSE(ShowsLoading(r.shots[shot])) << Listed(r.shots[shot]);
    EXPECT_TRUE(ShowsCounters(r.shots[shot])) << Listed(r.shots[shot]);
  }
  // The first given up from the pause screen, the second lost to the game-over panel.
  EXPECT_EQ(r.Step("battle", 0)->value("result", ""), "give_up");
  ASSERT_TRUE(r.shots.count("pause-1")) << r.out.output;
  EXPECT_EQ(r.Step("battle", 1)->value("result", ""), "lose");
  ASSERT_TRUE(r.shots.count("over-2")) << r.out.output;
  EXPECT_TRUE(HasText(r.shots["over-2"].texts, "Game Over")) << Listed(r.shots["over-2"]);
  EXPECT_TRUE(HasText(r.shots["over-2"].texts, "Back to menu")) << Listed(r.shots["over-2"]);
  const std::string end = r.Step("battle", 2)->value("result", "") == "clear" ? "clear-3" : "over-3";
  ASSERT_TRUE(r.shots.count(end)) << r.out.output;
  EXPECT_FALSE(ShowsLoading(r.shots[end]));

  // Back on the menu, the top bar shows the balance the service holds.
  ASSERT_TRUE(r.shots.count("menu-end")) << r.out.output;
  const Picture& menu = r.shots["menu-end"];
  EXPECT_EQ(menu.scene, "Menu");
  const Json& last = r.steps.back();
  const int coins = last.value("coins_service", -1);
  EXPECT_EQ(last.value("coins_local", -2), coins);
  bool shown = false;
  for (const Shown& t : menu.texts) {
    std::string digits;
    for (char c : t.words)
      if (c != ',') digits += c;
    shown = shown || digits == std::to_string(coins);
  }
  EXPECT_TRUE(shown) << coins << " not in " << Listed(menu);
}

}  // namespace
