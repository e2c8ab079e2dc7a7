#include <algorithm>
#include <cmath>

#include "battle/battle_util.h"
#include "battle/boss.h"
#include "battle/enemy.h"
#include "battle_fixture.h"

namespace battle_test {
namespace {

using Director = BattleFixture;

// A revive takes a lost battle back: the wave clock runs on, and a second loss ends the battle
// again with its panel. The revive window itself lasts 5 s.
TEST_F(Director, ReviveTakesTheLostBattleBack) {
  ASSERT_TRUE(Start({.stage = 0}));
  int ends = 0;
  GamePlayManager::onBattleEnd = [&](const std::string& r) {
    ended = r;
    ++ends;
  };
  Seconds(3.5);
  player().stetas->Hp = 5;
  gm()->EAttack(10);
  ASSERT_EQ(ended, "lose");
  ASSERT_TRUE(gm()->GameOver->activeSelf());
  const int waveSec = gm()->waveTimecount_sec;
  const int sec = gm()->timecount_sec;

  player().Revive();
  EXPECT_EQ(engine::Time::timeScale, 1.f) << "the revived battle runs again";
  EXPECT_FALSE(gm()->GameOver->activeSelf());
  EXPECT_TRUE(gm()->mudekiFlag);
  Seconds(2);
  EXPECT_EQ(gm()->waveTimecount_sec, waveSec + 2);
  EXPECT_EQ(gm()->timecount_sec, sec + 2);
  Seconds(3.1);
  EXPECT_FALSE(gm()->mudekiFlag);
  EXPECT_FALSE(gm()->SkillNoCost);

  gm()->EAttack(player().stetas->HpMax + 1);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(ended, "lose");
  EXPECT_TRUE(gm()->GameOver->activeSelf());
  EXPECT_EQ(engine::Time::timeScale, 0.f);
}

// The settings screen holds the whole battle: the clock, the wave seconds and the spawners' waits
// stand still until it closes; closing plays its sound and lets them run on.
TEST_F(Director, SettingsScreenHoldsTheClockAndSpawners) {
  ASSERT_TRUE(Start({.stage = 0}));
  gm()->mudekiFlag = true;
  std::vector<std::string> se;
  battle_util::Sounds::play = [&](const std::string& k) { se.push_back(k); };
  int spawns = 0;
  gm()->CreatEnemy.Add([&](Stetas*) { ++spawns; });
  Seconds(4.5);  // the clock has run 3.5 s
  const int sec = gm()->timecount_sec, waveSec = gm()->waveTimecount_sec, before = spawns;
  ASSERT_GT(before, 0);

  engine::GameObject* panel = gm()->SettingPanel.get();
  gm()->OpenSetting(panel);
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  EXPECT_TRUE(panel->activeSelf());
  Frames(600);
  EXPECT_EQ(gm()->timecount_sec, sec);
  EXPECT_EQ(gm()->waveTimecount_sec, waveSec);
  EXPECT_EQ(spawns, before);

  gm()->CloseSetting(panel);
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_NE(std::find(se.begin(), se.end(), "Home_page_button_Close"), se.end());
  Seconds(2);
  EXPECT_EQ(gm()->timecount_sec, sec + 2);
  EXPECT_EQ(gm()->waveTimecount_sec, waveSec + 2);
  EXPECT_GT(spawns, before);
  battle_util::Sounds::play = nullptr;
}

// The HUD clock: minutes and seconds with two digits each, seconds rolling over at 60; the wave
// text counts the rows of the stage.
TEST_F(Director, HudClockAndWaveTexts) {
  ASSERT_TRUE(Start({.stage = 0}));
  gm()->mudekiFlag = true;
  Seconds(1.05);  // the clock starts one second after set-up
  struct Case { double runFor; const char* time; const char* wave; } cases[] = {
      {5, "00 : 05", "1 / 3"}, {26, "00 : 31", "2 / 3"}, {30, "01 : 01", "2 / 3"}};
  for (const auto& c : cases) {
    Seconds(c.runFor);
    EXPECT_EQ(gm()->infoPanel->TimeText->text, c.time) << c.runFor;
    EXPECT_EQ(gm()->infoPanel->WaveText->text, c.wave) << c.runFor;
  }
}

}  // namespace
}  // namespace battle_test
