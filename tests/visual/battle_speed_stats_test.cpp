// A battle in the window as a player plays it: the speed taken up to 4x with Tab and the HUD
// button, which leaves the battle itself as it is at 1x, and the statistics its clear panel
// shows, checked against the battle's own trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/visual/visual_util.h"

namespace {

using namespace visual;
using Json = nlohmann::json;

// The HUD's speed button, in canvas pixels from the top left (right of the pause and settings buttons).
constexpr const char* kSpeedButton = "click:1070:45";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<Json> Lines(const std::string& text) {
  std::vector<Json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(Json::parse(line, nullptr, false));
  return out;
}

// Stage 0 with the bot and seed 1, in the window at 1/60 s per game frame; the picture is of
// the last drawn frame and its texts are listed.
Outcome Battle(const fs::path& dir, const std::string& press, int frames) {
  return Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
                " --data-dir " + (dir / "data").string() + " --content " SANDRIFT_CONTENT_DIR +
                " --battle 0 --autoplay --seed 1 --trace " + (dir / "trace.jsonl").string() +
                (press.empty() ? "" : " --press " + press) + " --frames " + std::to_string(frames) +
                " --screenshot " + (dir / "end.png").string(),
            120);
}

// The texts on the row of the one that reads `label` (same height), left to right.
std::vector<std::string> Row(const std::vector<Shown>& shown, const std::string& label, int fromX = 0) {
  const Shown* at = nullptr;
  for (const Shown& t : shown)
    if (t.words == label && t.x >= fromX) at = &t;
  if (!at) return {};
  std::map<int, std::string> byX;
  for (const Shown& t : shown)
    if (t.y == at->y && t.h == at->h && t.x >= at->x) byX[t.x] = t.words;
  std::vector<std::string> out;
  for (auto& [x, w] : byX) out.push_back(w);
  return out;
}

std::string Clock(double s) {
  const long long n = std::llround(s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", n / 60, n % 60);
  return buf;
}

TEST(BattleSpeed, FourTimesByTabAndTheHudButtonPlaysTheSameBattleAsOneTimes) {
  // The same key script shape in both runs: the bot waits while a script is pending, and Z
  // does nothing in a battle.
  const fs::path one = Scratch("speed_1x"), four = Scratch("speed_4x");
  Outcome a = Battle(one, "Z@100,Z@110,Z@120,Z@130", 7400);
  Outcome b = Battle(four, std::string("Tab@100,Tab@110,") + kSpeedButton + "@120,Z@130", 2400);
  ASSERT_EQ(a.code, 0) << a.output;
  ASSERT_EQ(b.code, 0) << b.output;
  const std::string ta = ReadAll(one / "trace.jsonl"), tb = ReadAll(four / "trace.jsonl");
  const std::vector<Json> lines = Lines(tb);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back().value("ev", ""), "end") << "the 4x battle did not end in its frames";
  // 2400 drawn frames are 40 s at 1x; at 4x the battle went well past that.
  EXPECT_GT(lines.back().value("t", 0.0), 100.0);
  EXPECT_EQ(ta, tb) << "the trace at 4x differs from the one at 1x";
  EXPECT_TRUE(HasText(ShownTexts(b.output), "4\u00d7")) << b.output;
  EXPECT_TRUE(HasText(ShownTexts(a.output), "1\u00d7")) << a.output;

  // The speed is the player's: a later battle with the same data starts at it.
  Outcome again = Sh("xvfb-run -a -s '-screen 0 1600x900x24' " + Game() + " --data-dir " + (four / "data").string() +
                     " --content " SANDRIFT_CONTENT_DIR " --battle 0 --frames 120 --screenshot " + (four / "again.png").string());
  ASSERT_EQ(again.code, 0) << again.output;
  EXPECT_TRUE(HasText(ShownTexts(again.output), "4\u00d7")) << again.output;
}

TEST(BattleStats, TheClearPanelShowsWhatTheTraceRecords) {
  const fs::path dir = Scratch("stats_clear");
  Outcome r = Battle(dir, "", 7400);
  ASSERT_EQ(r.code, 0) << r.output;
  const std::vector<Json> trace = Lines(ReadAll(dir / "trace.jsonl"));
  ASSERT_FALSE(trace.empty());
  ASSERT_EQ(trace.back().value("result", ""), "clear");

  // What the trace says each slot (1-5; 0 is anything else) did, and the battle's totals.
  struct Slot { int casts = 0, kills = 0; double damage = 0; };
  std::map<int, Slot> slots;
  double damage = 0, mp = 0;
  int kills = 0, buffs = 0;
  std::vector<double> starts;  // of each wave: its banner, or the end boss's entry
  for (const Json& e : trace) {
    const std::string ev = e.value("ev", "");
    if (ev == "shot") {
      slots[e.value("slot", -1)].casts += 1;
      mp += e.value("mp_before", 0.0) - e.value("mp_after", 0.0);
    } else if (ev == "hit" && e.contains("slot")) {
      slots[e.value("slot", -1)].damage += e.value("damage", 0.0);
      damage += e.value("damage", 0.0);
    } else if (ev == "death") {
      slots[e.value("slot", -1)].kills += 1;
      kills += 1;
    } else if (ev == "buff_buy") {
      mp += e.value("price", 0.0);
    } else if (ev == "buff_take") {
      buffs += 1;
    } else if (ev == "wave" || (ev == "boss" && e.value("kind", "") == "end")) {
      starts.push_back(e.value("t", 0.0));
    }
  }
  ASSERT_GT(slots[1].casts, 0);
  ASSERT_GT(kills, 0);
  std::string waveTimes;
  double seconds = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    const double w = (i + 1 < starts.size() ? starts[i + 1] : trace.back().value("t", 0.0)) - starts[i];
    waveTimes += (waveTimes.empty() ? "" : "  ") + Clock(w);
    seconds += w;
  }

  const std::vector<Shown> shown = ShownTexts(r.output);
  ASSERT_TRUE(HasText(shown, "Battle statistics")) << r.output;
  auto near = [](const std::string& shownText, double want) {
    return std::abs(std::stod(shownText.empty() ? "nan" : shownText) - want) <= 1.0;  // the trace keeps 3 decimals
  };
  const char* names[] = {"1  Arrow", "2  Fireball"};
  for (int s = 1; s <= 2; ++s) {
    const std::vector<std::string> row = Row(shown, names[s - 1]);
    ASSERT_EQ(row.size(), 4u) << names[s - 1] << "\n" << r.output;
    EXPECT_EQ(row[1], std::to_string(slots[s].casts)) << names[s - 1];
    EXPECT_TRUE(near(row[2], slots[s].damage)) << names[s - 1] << ": " << row[2] << " vs " << slots[s].damage;
    EXPECT_EQ(row[3], std::to_string(slots[s].kills)) << names[s - 1];
  }
  struct Total { const char* label; std::string want; } totals[] = {
      {"Total kills", std::to_string(kills)},    {"Buffs taken", std::to_string(buffs)},
      {"Waves reached", std::to_string(starts.size())}, {"Time (best: fastest clear)", Clock(seconds)}};
  // "Buffs taken" is also the pause screen's list title; the statistics' row is the right one.
  for (const Total& t : totals) {
    const std::vector<std::string> row = Row(shown, t.label, 600);
    ASSERT_EQ(row.size(), 3u) << t.label << "\n" << r.output;
    EXPECT_EQ(row[1], t.want) << t.label;
    EXPECT_EQ(row[2], "-") << t.label << ": the first battle on the stage has no best before it";
  }
  const std::vector<std::string> dmg = Row(shown, "Total damage", 600), mpRow = Row(shown, "MP spent", 600);
  ASSERT_EQ(dmg.size(), 3u);
  ASSERT_EQ(mpRow.size(), 3u);
  EXPECT_TRUE(near(dmg[1], damage)) << dmg[1] << " vs " << damage;
  EXPECT_TRUE(near(mpRow[1], mp)) << mpRow[1] << " vs " << mp;
  EXPECT_TRUE(HasText(shown, waveTimes)) << waveTimes << "\n" << r.output;

  // The next battle on the stage shows this one as the best before it.
  Outcome next = Battle(dir, "", 7400);
  ASSERT_EQ(next.code, 0) << next.output;
  const std::vector<std::string> best = Row(ShownTexts(next.output), "Total kills", 600);
  ASSERT_EQ(best.size(), 3u) << next.output;
  EXPECT_EQ(best[2], std::to_string(kills));
}

TEST(BattleStats, ThePauseScreensStatisticsPageShowsTheBattleSoFar) {
  // A player on the keys: arrows (1) into each lane in turn, then Esc and the page's button.
  std::string press;
  const char* keys[] = {"W", "1", "1", "Q", "1", "1", "E", "1", "1"};
  for (int f = 120, i = 0; f < 2400; f += 15, ++i) press += std::string(keys[i % 9]) + "@" + std::to_string(f) + ",";
  press += "Escape@2450,click:330:645@2460";  // "Statistics", under the list of buffs
  const fs::path dir = Scratch("stats_pause");
  Outcome r = Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
                 " --data-dir " + (dir / "data").string() + " --content " SANDRIFT_CONTENT_DIR +
                 " --battle 0 --seed 1 --trace " + (dir / "trace.jsonl").string() + " --press " + press +
                 " --frames 2480 --screenshot " + (dir / "pause.png").string());
  ASSERT_EQ(r.code, 0) << r.output;
  int casts = 0, kills = 0, waves = 0;
  double damage = 0;
  for (const Json& e : Lines(ReadAll(dir / "trace.jsonl"))) {
    const std::string ev = e.value("ev", "");
    casts += ev == "shot" && e.value("slot", 0) == 1;
    kills += ev == "death" && e.value("slot", 0) == 1;
    waves += ev == "wave";
    if (ev == "hit" && e.value("slot", 0) == 1) damage += e.value("damage", 0.0);
  }
  ASSERT_GT(casts, 10);
  const std::vector<Shown> shown = ShownTexts(r.output);
  ASSERT_TRUE(HasText(shown, "Battle statistics")) << r.output;
  const std::vector<std::string> arrow = Row(shown, "1  Arrow");
  ASSERT_EQ(arrow.size(), 4u) << r.output;
  EXPECT_EQ(arrow[1], std::to_string(casts));
  EXPECT_LE(std::abs(std::stod(arrow[2]) - damage), 1.0) << arrow[2] << " vs " << damage;
  EXPECT_EQ(arrow[3], std::to_string(kills));
  const std::vector<std::string> reached = Row(shown, "Waves reached", 300);
  ASSERT_EQ(reached.size(), 3u) << r.output;
  EXPECT_EQ(reached[1], std::to_string(waves));
}

}  // namespace
