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
  engine::Time::timeScale = 1.f;  // the advert closes and the game goes on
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

}  // namespace
}  // namespace battle_test
