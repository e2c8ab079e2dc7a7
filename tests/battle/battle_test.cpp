#include <cmath>

#include "battle/battle_keys.h"
#include "battle/battle_util.h"
#include "battle/enemy.h"
#include "engine/input.h"
#include "engine/ui/modal.h"
#include "engine/ui/pad_focus.h"
#include "engine/ui/palette.h"
#include "battle/weapon_move_player.h"
#include "battle_fixture.h"

namespace battle_test {
namespace {

using Battle = BattleFixture;

TEST_F(Battle, CurvesAtZero) {
  ASSERT_TRUE(Start({}));
  const float want[15] = {1, 0.75f, 0.5f, 0.8f, 1.2f, 0.5f, 1.5f, 0.6f, 0.75f, 1, 1, 0.68f, 0.49f, 0.7f, 0.8f};
  ASSERT_EQ(gm()->createEnemyTimeFunc.size(), 15u);
  for (int k = 1; k <= 15; ++k) EXPECT_FLOAT_EQ(gm()->createEnemyTimeFunc[k](0.f), want[k - 1]) << "curve " << k;
  // A few points away from 0 where the formulas differ.
  struct Case { int key; float x; float want; } cases[] = {
      {2, 10, 0.85f}, {4, 10, 1.2f}, {5, 10, 0.8f}, {8, 50, 2.0f}, {9, 20, 1.5f}, {10, 15, 1.4618802f},
      {12, 10, 0.88f}, {14, 30, 0.9f}, {15, 20, 0.9f}};
  for (const auto& c : cases) EXPECT_NEAR(gm()->createEnemyTimeFunc[c.key](c.x), c.want, 1e-5) << c.key << "@" << c.x;
}

TEST_F(Battle, WaveClockRunsTwoWavesThenTheEndBoss) {
  ASSERT_TRUE(Start({.stage = 0}));
  gm()->mudekiFlag = true;  // the clock is under test, not the fight
  EXPECT_EQ(gm()->Wave, 1);
  // The clock starts one second after set-up; each wave lasts 30 s.
  Seconds(30.5);
  EXPECT_EQ(gm()->Wave, 1);
  ASSERT_TRUE(Until([&] { return gm()->Wave == 2; }, 2));
  const float wave2At = engine::Time::time;
  ASSERT_TRUE(Until([&] { return gm()->Wave == 3; }, 31));
  EXPECT_NEAR(engine::Time::time - wave2At, 30.0, 0.1);
  // The end boss row: the boss enters and the wave seconds stand still while it lives.
  ASSERT_TRUE(Until([&] { return bool(gm()->TargetBoss); }, 1));
  Seconds(5);
  EXPECT_EQ(gm()->Wave, 3);
  EXPECT_TRUE(ended.empty());
  // Its defeat clears the stage.
  gm()->TargetBoss->GetComponent<Stetas>()->Hp = 0;
  EXPECT_TRUE(Until([&] { return !ended.empty(); }, 10));
  EXPECT_EQ(ended, "clear");
  EXPECT_TRUE(gm()->GameClear->activeSelf());
  EXPECT_EQ(engine::Time::timeScale, 0.f);
}

TEST_F(Battle, RoadBossRowCountsAsAWave) {
  ASSERT_TRUE(Start({.stage = 1}));
  gm()->mudekiFlag = true;
  ASSERT_TRUE(Until([&] { return gm()->Wave == 2; }, 22));
  // Row 2 is a boss row: the road boss comes instead of spawners, and the clock waits for it.
  EXPECT_EQ(gm()->stageData.waveDate[gm()->Wave - 1][0], "B");
  ASSERT_TRUE(Until([&] { return bool(gm()->TargetBoss); }, 1));
  Seconds(25);
  EXPECT_EQ(gm()->Wave, 2);
  gm()->TargetBoss->GetComponent<Stetas>()->Hp = 0;
  // The first tick after it has gone starts wave 3 with its spawners.
  ASSERT_TRUE(Until([&] { return gm()->Wave == 3; }, 10));
  EXPECT_FALSE(gm()->waveChangeIEList.empty());
  EXPECT_TRUE(ended.empty());
}

TEST_F(Battle, SpawnerReleasesEveryTwoSecondsAndStopsBeforeTheWaveEnds) {
  ASSERT_TRUE(Start({.stage = 0}));
  gm()->mudekiFlag = true;  // the clock is under test, not the fight
  std::vector<float> at;
  gm()->CreatEnemy.Add([&](Stetas*) {
    if (gm()->Wave == 1) at.push_back(engine::Time::time);
  });
  ASSERT_TRUE(Until([&] { return gm()->Wave == 2; }, 33));
  // generationRate 0.5, rate 1, count 1, curve 1: one monster every 2 s while the elapsed
  // whole seconds stay below 30 - 2.
  ASSERT_EQ(at.size(), 14u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 2.0, 0.02);
}

TEST_F(Battle, SpawnCountStepsUpEveryFiveWaves) {
  ASSERT_TRUE(Start({.stage = 3}));
  gm()->mudekiFlag = true;  // the clock is under test, not the fight
  std::map<int, std::vector<float>> times;
  gm()->CreatEnemy.Add([&](Stetas* s) {
    times[gm()->Wave].push_back(engine::Time::time);
    s->Hp = 0;  // back to the pool at once, so the pool never runs out
  });
  ASSERT_TRUE(Until([&] { return gm()->Wave == 11 && times[11].size() >= 2; }, 11 * 21));
  struct Case { int wave; float interval; } cases[] = {{1, 2.f}, {5, 2.f}, {6, 1.f}, {10, 1.f}, {11, 2.f / 3.f}};
  for (const auto& c : cases) {
    ASSERT_GE(times[c.wave].size(), 2u) << c.wave;
    EXPECT_NEAR(times[c.wave][1] - times[c.wave][0], c.interval, 0.02) << "wave " << c.wave;
  }
}

TEST_F(Battle, RandomCurveNeverPicksTheLastTwo) {
  ASSERT_TRUE(Start({.stage = 4}));
  std::set<float> seen;
  for (int i = 0; i < 400; ++i) {
    gm()->FuncGet();
    seen.insert(gm()->enemyCreateFloat);
  }
  const std::set<float> allowed = {1, 0.75f, 0.5f, 0.8f, 1.2f, 1.5f, 0.6f, 0.68f, 0.49f};
  for (float v : seen) EXPECT_TRUE(allowed.count(v)) << v;
  EXPECT_FALSE(seen.count(0.7f));  // key 14
  EXPECT_GE(seen.size(), 8u);
}

TEST_F(Battle, DamageRules) {
  ASSERT_TRUE(Start({.stage = 2}));
  engine::GameObject* m = Release("慢史萊姆", 0);
  ASSERT_TRUE(m);
  Stetas& st = *m->GetComponent<Stetas>();
  std::vector<float> counted;
  gm()->damageCountAction.Add([&](float e) { counted.push_back(e); return false; });
  struct Case { float damageDown, damage; bool plain; float want; } cases[] = {
      {-100, 500, false, 5}, {-150, 500, false, 5}, {-100, 50, false, 1}, {50, 10, false, 15},
      {0, 0, false, 1}, {0, -3, false, 1}, {0, 0.2f, true, 1}, {0, 7.5f, true, 7.5f}};
  for (const auto& c : cases) {
    st.Hp = st.HpMax = 10000;
    counted.clear();
    if (c.plain) st.TakeDamage(c.damage, "", nullptr);
    else st.TakeDamage(c.damage, c.damageDown, "", nullptr);
    EXPECT_FLOAT_EQ(10000 - st.Hp, c.want) << c.damageDown << " " << c.damage;
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_FLOAT_EQ(counted[0], c.want);
  }
  // A hit below zero HP still applies; the mover removes the monster on its next frame.
  st.Hp = 0.5f;
  st.TakeDamage2(3, "", nullptr);
  EXPECT_FLOAT_EQ(st.Hp, -2.5f);
  Frames(90);
  EXPECT_FALSE(m->activeSelf());
  EXPECT_EQ(m->transform()->parent(), Pool(gm()->iteamGround_Enemy.get(), "慢史萊姆"));
}

TEST_F(Battle, WeaponAttackTruncatesTheBuffFactor) {
  ASSERT_TRUE(Start({.stage = 2}));
  player().stetas->player->Atk = 100;
  player().AtkUp = 0;
  Stetas shot;
  shot.iteam = std::make_shared<SO_Iteam>();
  shot.iteam->Atk = 150;
  struct Case { float buff, atkUp, temp; int want; } cases[] = {
      {0, 0, 0, 150}, {60, 0, 0, 150}, {99, 0, 0, 150}, {100, 0, 0, 300}, {199, 0, 0, 300}, {200, 0, 0, 450},
      {0, 20, 0, 180}, {0, 0, 50, 225}};
  for (const auto& c : cases) {
    shot.BuffAtkUp = c.buff;
    shot.iteam->atkUp = c.atkUp;
    shot.temporaryAtkUp = c.temp;
    EXPECT_EQ(shot.WeaponAtkChange(shot), c.want) << c.buff << " " << c.atkUp << " " << c.temp;
  }
}

TEST_F(Battle, BossBarRoundsHalvesToEven) {
  ASSERT_TRUE(Start({.stage = 2}));
  engine::GameObject* m = Release("慢史萊姆", 0);
  Stetas& st = *m->GetComponent<Stetas>();
  st.BossHpBarFlag = true;
  gm()->infoPanel->BossHpImage->transform()->parent()->gameObject()->SetActive(true);
  struct Case { float hp; const char* text; } cases[] = {{3.5f, "2 / 10"}, {4.5f, "4 / 10"}, {1.0f, "0 / 10"}};
  for (const auto& c : cases) {
    st.HpMax = 10;
    st.Hp = c.hp;
    st.TakeDamage(1, "", nullptr);
    EXPECT_EQ(gm()->infoPanel->BossHpText->text, c.text) << c.hp;
  }
  // At full HP the bar is left alone.
  gm()->infoPanel->BossHpText->text = "untouched";
  st.Hp = 11;
  st.HpMax = 10;
  st.TakeDamage(1, "", nullptr);
  EXPECT_EQ(gm()->infoPanel->BossHpText->text, "untouched");
}

TEST_F(Battle, HooksRunInOrderAndReturnTheLastValue) {
  ASSERT_TRUE(Start({.stage = 2}));
  std::vector<int> order;
  auto h = [&](int id, bool r) { return [&order, id, r](Player*, SO_Iteam*) { order.push_back(id); return r; }; };
  gm()->testAction.Add(h(1, true));
  gm()->testAction.Add(h(2, false));
  const float mp = player().mp = 100;
  gm()->Skill = gm()->SkillButtonLists[0]->iteamData;
  gm()->SetSkill();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_LT(player().mp, mp);  // the last subscriber said false: the shot was fired and paid
  gm()->testAction.Add(h(3, true));
  player().mp = 100;
  const int shots = BattleTrace::stats.shots;
  gm()->SetSkill();
  EXPECT_EQ(player().mp, 100);  // cancelled by the last subscriber: no charge
  EXPECT_EQ(BattleTrace::stats.shots, shots);
}

TEST_F(Battle, MonsterAndProjectileHp) {
  ASSERT_TRUE(Start({.stage = 2}));
  // BaseHp 1000, monster hp 80 %: wave factor 1 + 0.25 per wave.
  struct Case { int wave; float hpMax; } cases[] = {{1, 800}, {3, 1200}, {5, 1600}};
  for (const auto& c : cases) {
    gm()->Wave = c.wave;
    engine::GameObject* m = Release("慢史萊姆", 1);
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->GetComponent<Stetas>()->HpMax, c.hpMax) << c.wave;
    m->GetComponent<Enemy>()->ReSet();
  }
  // Projectile HP: item Hp 100 % x (5 + 0.2 per wave after the first).
  struct PCase { int wave; float hp; } pcases[] = {{1, 5}, {11, 7}};
  for (const auto& c : pcases) {
    gm()->Wave = c.wave;
    engine::Transform* pool = Pool(gm()->iteamGround_Enemy.get(), "弓手子彈");
    ASSERT_TRUE(pool);
    engine::GameObject* b = pool->GetChild(0)->gameObject();
    b->transform()->SetParent(gm()->EnemyPoints[0].get(), false);
    b->SetActive(true);
    EXPECT_FLOAT_EQ(b->GetComponent<Stetas>()->HpMax, c.hp) << c.wave;
    b->GetComponent<WeaponMove_Enemy>()->ReSet();
  }
}

TEST_F(Battle, MonsterCruisesAfterFiveStepsAndStrikesThePlayer) {
  ASSERT_TRUE(Start({.stage = 2}));
  engine::GameObject* m = Release("慢史萊姆", 0);
  Enemy& e = *m->GetComponent<Enemy>();
  const float lane = gm()->LaneLength();
  EXPECT_FLOAT_EQ(e.speedMax, lane / 5.f);
  EXPECT_FLOAT_EQ(e.speed, 0.f);
  Seconds(0.5);
  EXPECT_NEAR(e.speed, 2 * e.speedMax / 5, 1e-4);
  Seconds(0.6);
  EXPECT_FLOAT_EQ(e.speed, e.speedMax);
  // At the player's line: Atk 30 with damageDown -50 takes 15 HP per strike.
  ASSERT_TRUE(Until([&] { return e.StopFlag; }, 10));
  m->GetComponent<Stetas>()->damageDown = -50;
  const float hp = player().stetas->Hp;
  e.canAttack = true;
  Frames(2);
  EXPECT_FLOAT_EQ(hp - player().stetas->Hp, 15.f);
  gm()->mudekiFlag = true;
  const float hp2 = player().stetas->Hp;
  Seconds(3);
  EXPECT_FLOAT_EQ(player().stetas->Hp, hp2);
}

// The speed routine of a monster at cruising speed clamps `speed` once per wait, and the wait
// comes from the knock-back value held when the routine began: a knock-back of 10 taken during
// this life leaves 0.03 s, while the next use of the same monster waits 0.21 s.
TEST_F(Battle, SpeedRoutineWaitIsTakenWhenTheRoutineStarts) {
  ASSERT_TRUE(Start({.stage = 2}));
  engine::GameObject* m = Release("慢史萊姆", 0);
  ASSERT_TRUE(m);
  Enemy& e = *m->GetComponent<Enemy>();
  Stetas& st = *m->GetComponent<Stetas>();
  // Frames from pushing `speed` over the cruise until the routine clamps it again.
  auto framesToClamp = [&] {
    e.speed = 2 * e.speedMax;
    int n = 0;
    while (e.speed > e.speedMax && n < 120) {
      Frames(1);
      ++n;
    }
    return n;
  };
  struct Case {
    const char* life;
    bool reuse;
    float wait;
  } cases[] = {{"first life, knocked back by 10", false, 0.03f}, {"next use", true, 0.21f}};
  for (const auto& c : cases) {
    if (c.reuse) {
      m->SetActive(false);
      m->SetActive(true);
    }
    Seconds(1.2);
    ASSERT_FLOAT_EQ(e.speed, e.speedMax) << c.life;
    st.repelMax = 10;
    framesToClamp();  // lines the sample up with the routine's wait
    const int frames = framesToClamp();
    EXPECT_NEAR(frames / 60.0, c.wait, 1.0 / 60 + 1e-6) << c.life;
  }
}

TEST_F(Battle, KnockBackOnlyWhenRepelExceedsWeight) {
  // The summon weighs 30; monster 1 knocks back with 30, monster 2 with 31.
  struct Case { const char* monster; bool pushed; } cases[] = {{"慢史萊姆", false}, {"重史萊姆", true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Start({.stage = 2, .items = {"史萊姆"}}));
    engine::GameObject* m = Release(c.monster, 1);
    ASSERT_TRUE(m);
    player().mp = 100;
    PressSkill(0);
    engine::Transform* melee = gm()->EnemyPoints[1]->GetChild(1);
    ASSERT_TRUE(Until([&] { return melee->childCount() > 0; }, 10)) << c.monster;
    InvokedMove* s = melee->GetChild(0)->gameObject()->GetComponent<InvokedMove>();
    bool stunned = false;
    Until([&] {
      stunned = stunned || s->stetas->actionType == Stetas::ActionType::不能動作;
      return stunned;
    }, 3);
    EXPECT_EQ(stunned, c.pushed) << c.monster;
    if (c.pushed) {
      EXPECT_FLOAT_EQ(s->stetas->repelMax, 31.f);
    }
  }
}

TEST_F(Battle, WeaponWearsDownAndStrikesEveryContact) {
  ASSERT_TRUE(Start({.stage = 2}));
  // Arrow: Hp 30 in the fixture; monsters hit back with Atk 30 each, so one contact wears it out.
  player().mp = 100;
  engine::GameObject* a = Release("慢史萊姆", 1);
  ASSERT_TRUE(a);
  gm()->Skill = gm()->SkillButtonLists[0]->iteamData;
  gm()->SetSkill();
  Stetas& ms = *a->GetComponent<Stetas>();
  const float before = ms.Hp;
  ASSERT_TRUE(Until([&] { return ms.Hp < before; }, 5));
  // 100 attack x 150 % = 150.
  EXPECT_FLOAT_EQ(before - ms.Hp, 150.f);
  engine::Transform* pool = Pool(gm()->iteamGround_Player.get(), "箭矢");
  EXPECT_TRUE(Until([&] { return ActiveIn(pool) == 0 && pool->childCount() >= 5; }, 1));
}

// Skill slots the MP do not cover are dimmed with their cost in red; pressing one says why.
TEST_F(Battle, SkillSlotsShowWhichCanBeCast) {
  ASSERT_TRUE(Start({.stage = 2}));
  std::vector<IteamUI*> slots;
  for (auto& b : gm()->SkillButtonLists)
    if (b && b->iteamData) slots.push_back(b.get());
  ASSERT_FALSE(slots.empty());
  for (float mp : {0.f, 1000.f}) {
    player().mp = mp;
    player().ResetPlayerMp();
    for (IteamUI* s : slots) EXPECT_EQ(s->Castable(), mp >= s->iteamData->Mp) << s->iteamData->IteamName << " at " << mp;
  }
  // The MP costs are in the display palette's MP colour and follow the colour-blind option.
  auto same = [](engine::Color a, engine::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  for (bool colourBlind : {true, false}) {
    engine::Palette::Set(colourBlind, false);
    player().ResetPlayerMp();
    Frames(1);
    const engine::Color mpColour = engine::Palette::Of(engine::Meaning::Mp);
    for (IteamUI* s : slots)
      EXPECT_TRUE(same(s->SkillLimitText->color, mpColour)) << s->iteamData->IteamName << " colour-blind " << colourBlind;
    ASSERT_TRUE(gm()->BuffCostText);
    EXPECT_TRUE(same(gm()->BuffCostText->color, mpColour)) << "colour-blind " << colourBlind;
  }
  IteamUI* costly = nullptr;
  for (IteamUI* s : slots)
    if (s->iteamData->Mp >= 1) costly = s;
  ASSERT_NE(costly, nullptr);
  player().mp = 0;
  player().ResetPlayerMp();
  gm()->Skill = costly->iteamData;
  gm()->SetSkill();
  EXPECT_FLOAT_EQ(player().mp, 0);
  EXPECT_NE(battle_util::LastShortOfMp().find(std::to_string(static_cast<int>(costly->iteamData->Mp))), std::string::npos)
      << battle_util::LastShortOfMp();
}

TEST_F(Battle, BuffPriceAndPurchase) {
  ASSERT_TRUE(Start({.stage = 2}));
  player().mpMax = 100;
  struct Case { int count; float price; } cases[] = {{0, 56}, {1, 80}, {2, 100}, {5, 100}};
  for (const auto& c : cases) {
    gm()->buffCount = c.count;
    gm()->BuffCostReSet();
    EXPECT_FLOAT_EQ(gm()->BuffCost, c.price) << c.count;
    EXPECT_EQ(gm()->BuffCostText->text, std::to_string(static_cast<int>(c.price)));
  }
  gm()->buffCount = 0;
  gm()->BuffCostReSet();
  player().mp = 55;
  Press(gm()->BuffButton.get());
  EXPECT_EQ(gm()->buffCount, 0);
  EXPECT_FLOAT_EQ(player().mp, 55);
  EXPECT_NE(battle_util::LastShortOfMp().find("56"), std::string::npos) << "the press says why";
  player().mp = 56;
  Press(gm()->BuffButton.get());
  EXPECT_EQ(gm()->buffCount, 1);
  EXPECT_FLOAT_EQ(player().mp, 0);
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  EXPECT_TRUE(gm()->skillPanel->activeSelf());
  EXPECT_FLOAT_EQ(gm()->BuffCost, 80);
  EXPECT_TRUE(gm()->BuffPanel->activeSelf());
  // The choice screen resumes the game.
  auto* panel = gm()->skillPanel->GetComponent<BuffChoicePanel>();
  Press(panel->options[0].get());
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  EXPECT_FALSE(gm()->skillPanel->activeSelf());
}

TEST_F(Battle, PlayerStatsFromTheCharacterRow) {
  // Fixture character: HP 1000 (+10 % a rank), MP 100 (+20 % a rank), attack 100 (+5 % a rank).
  struct Case { int rank; float hp, mpMax, mp, atk; } cases[] = {{0, 1000, 100, 30, 100}, {2, 1200, 140, 30, 110}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Start({.stage = 2, .rank = c.rank}));
    EXPECT_FLOAT_EQ(player().stetas->HpMax, c.hp) << c.rank;
    EXPECT_FLOAT_EQ(player().tmpBaseMPMax, c.mpMax) << c.rank;
    EXPECT_NEAR(player().mp, c.mp, 1.0) << c.rank;  // 30 % of the base, plus a second of regeneration
    EXPECT_FLOAT_EQ(player().stetas->player->Atk, c.atk) << c.rank;
    EXPECT_EQ(gm()->infoPanel->PlayerHpText->text,
              std::to_string(static_cast<int>(c.hp)) + " / " + std::to_string(static_cast<int>(c.hp)));
  }
}

TEST_F(Battle, MpRegeneration) {
  // REC 5: 0.5 MP every 0.1 s; each bought draw adds 20 % to the rate and to the maximum.
  struct Case { int buffs; float step; float mpMax; } cases[] = {{0, 0.5f, 100}, {2, 0.7f, 140}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Start({.stage = 2}));
    gm()->buffCount = c.buffs;
    player().mp = 10;
    Seconds(1.0);
    EXPECT_NEAR(player().mp - 10, c.step * 10, c.step * 1.01) << c.buffs;
    EXPECT_FLOAT_EQ(player().mpMax, c.mpMax);
  }
  // MP stops at the maximum; the markers light when it is full.
  player().mp = player().mpMax - 0.1f;
  Seconds(0.3);
  EXPECT_FLOAT_EQ(player().mp, player().mpMax);
  EXPECT_TRUE(gm()->skillPoint[0]->activeSelf());
}

TEST_F(Battle, ShotCostAndReviveWindow) {
  ASSERT_TRUE(Start({.stage = 2}));
  const float cost = gm()->SkillButtonLists[0]->iteamData->Mp;
  struct Case { float mp; bool fires; float after; } cases[] = {{cost, true, 0}, {cost - 0.1f, false, cost - 0.1f}};
  for (const auto& c : cases) {
    player().mp = c.mp;
    const int shots = BattleTrace::stats.shots;
    PressSkill(0);
    EXPECT_EQ(BattleTrace::stats.shots - shots, c.fires ? 1 : 0) << c.mp;
    EXPECT_NEAR(player().mp, c.after, 1e-4);
  }
  gm()->StartRoutine(gm()->IEMpNoCost());
  player().mp = cost;
  PressSkill(0);
  EXPECT_FLOAT_EQ(player().mp, cost);
  EXPECT_TRUE(gm()->mudekiFlag);
  Seconds(5.1);
  EXPECT_FALSE(gm()->SkillNoCost);
  EXPECT_FALSE(gm()->mudekiFlag);
}

TEST_F(Battle, ControlModes) {
  {
    ASSERT_TRUE(Start({.stage = 2, .items = {"箭矢", "火球"}, .mode = ControlleMode::modeA}));
    player().mp = 100;
    PressSkill(1);  // fires item 2 into the middle lane at once
    EXPECT_EQ(BattleTrace::stats.shots, 1);
    EXPECT_EQ(gm()->saveIteam->IteamName, "火球");
    PressLane(0);  // only moves
    EXPECT_EQ(player().Lane(), 0);
    EXPECT_EQ(BattleTrace::stats.shots, 1);
  }
  {
    ASSERT_TRUE(Start({.stage = 2, .items = {"箭矢", "火球"}, .mode = ControlleMode::modeB}));
    player().mp = 100;
    PressSkill(1);  // selects only; the others are dimmed
    EXPECT_EQ(BattleTrace::stats.shots, 0);
    EXPECT_TRUE(gm()->SkillButtonLists[0]->shadowObj->activeSelf());
    EXPECT_FALSE(gm()->SkillButtonLists[1]->shadowObj->activeSelf());
    PressLane(0);
    EXPECT_EQ(player().Lane(), 0);
    EXPECT_EQ(BattleTrace::stats.shots, 1);
    EXPECT_EQ(gm()->saveIteam->IteamName, "火球");
    PressLane(0);
    EXPECT_EQ(BattleTrace::stats.shots, 2);
  }
}

TEST_F(Battle, PoolsAndTheirGrowth) {
  ASSERT_TRUE(Start({.stage = 2}));
  // Monster pools hold 30 each; the ranged monster's projectile pool 10; items 5.
  struct Case { engine::GameObject* holder; const char* key; int size; } cases[] = {
      {gm()->iteamGround_Enemy.get(), "慢史萊姆", 30}, {gm()->iteamGround_Enemy.get(), "重史萊姆", 30},
      {gm()->iteamGround_Enemy.get(), "弓手", 30},     {gm()->iteamGround_Enemy.get(), "弓手子彈", 10},
      {gm()->iteamGround_Player.get(), "箭矢", 5},     {gm()->iteamGround_Player.get(), "火球", 5}};
  for (const auto& c : cases) {
    engine::Transform* pool = Pool(c.holder, c.key);
    ASSERT_TRUE(pool) << c.key;
    EXPECT_EQ(pool->childCount(), c.size) << c.key;
    EXPECT_EQ(ActiveIn(pool), 0) << c.key;
  }
  // A weapon pool never runs dry: at one idle object it grows before the shot.
  gm()->SkillNoCost = true;
  engine::Transform* arrows = Pool(gm()->iteamGround_Player.get(), "箭矢");
  gm()->Skill = gm()->SkillButtonLists[0]->iteamData;
  for (int i = 0; i < 8; ++i) {
    gm()->SetSkill();
    EXPECT_GE(arrows->childCount(), 1) << "shot " << i;
  }
  EXPECT_EQ(BattleTrace::stats.shots, 8);
  EXPECT_EQ(arrows->childCount(), 1);  // 5 made at start, 4 grown one at a time, 8 in flight
  // With all 30 monsters in play a release finds the pool empty; monster pools never grow.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Release("慢史萊姆", i % 3));
  EXPECT_EQ(Release("慢史萊姆", 0), nullptr);
}

TEST_F(Battle, TutorialStageCannotBeLost) {
  ASSERT_TRUE(Start({.stage = 5, .clearStage = -1}));
  player().stetas->Hp = 3;
  gm()->EAttack(10);
  EXPECT_FLOAT_EQ(player().stetas->Hp, 1);
  EXPECT_TRUE(ended.empty());
  // Its clock is the tutorial one: every monster comes down the middle lane.
  std::set<int> lanes;
  gm()->CreatEnemy.Add([&](Stetas* s) { lanes.insert(s->transform()->parent()->GetSiblingIndex()); });
  Seconds(8);
  EXPECT_EQ(lanes, std::set<int>{1});
}

TEST_F(Battle, LosingShowsGameOverOnce) {
  ASSERT_TRUE(Start({.stage = 2}));
  int ends = 0;
  GamePlayManager::onBattleEnd = [&](const std::string& r) {
    ended = r;
    ++ends;
  };
  player().stetas->Hp = 5;
  gm()->EAttack(10);
  EXPECT_FLOAT_EQ(player().stetas->Hp, 0);
  EXPECT_EQ(gm()->infoPanel->PlayerHpText->text, "0 / 1000");
  EXPECT_TRUE(gm()->GameOver->activeSelf());
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  gm()->EAttack(10);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(ended, "lose");
}

TEST_F(Battle, BadContentStopsTheSetUpWithOneLine) {
  struct Case { const char* table; const char* file; const char* want; } cases[] = {
      {"Csv/Steages", "Steages_unknown_monster.csv", "Csv/Steages row 13 column 2"},
      {"Csv/Steages", "Steages_not_a_number.csv", "Csv/Steages row 13 column 3"},
      {"Csv/Steages", "Steages_missing_prefab.csv", "Csv/Enemy row 99 column 1"},
  };
  for (const auto& c : cases) {
    BattleSetup s;
    s.tables[c.table] = c.file;
    if (std::string(c.file) == "Steages_missing_prefab.csv") s.tables["Csv/Enemy"] = "Enemy_missing_prefab.csv";
    EXPECT_FALSE(Start(s)) << c.file;
    EXPECT_NE(failed.find(c.want), std::string::npos) << failed;
    int naming = 0;
    for (auto& e : errors) naming += e.find(c.want) != std::string::npos ? 1 : 0;
    EXPECT_EQ(naming, 1) << c.file;
    // Nothing runs on: no clock and no spawns after the failure.
    Seconds(3);
    EXPECT_EQ(BattleTrace::stats.shots + BattleTrace::stats.kills, 0);
  }
}

TEST_F(Battle, DamageNumbersRefillTenAtATime) {
  ASSERT_TRUE(Start({.stage = 2}));
  engine::Transform* holder = gm()->damageManager->damageMonoTran.get();
  ASSERT_EQ(holder->childCount(), 10);
  engine::GameObject* m = Release("慢史萊姆", 0);
  Stetas& st = *m->GetComponent<Stetas>();
  st.Hp = st.HpMax = 1e6f;
  for (int i = 0; i < 11; ++i) st.TakeDamage(7 + i, 0, "", nullptr);
  // Ten came from the first fill, one from the second; none was lost.
  EXPECT_EQ(holder->childCount(), 9);
  int shown = 0;
  for (engine::Transform* t : gm()->Rect->children()) shown += t->gameObject()->GetComponent<DamageText>() ? 1 : 0;
  EXPECT_EQ(shown, 11);
  // Plain hits show nothing; the texts close themselves after their fade.
  st.TakeDamage(5, "", nullptr);
  EXPECT_EQ(holder->childCount(), 9);
  Seconds(1.5);
  shown = 0;
  for (engine::Transform* t : gm()->Rect->children()) shown += t->gameObject()->GetComponent<DamageText>() ? 1 : 0;
  EXPECT_EQ(shown, 0);
}

TEST_F(Battle, UntouchedSpellRaisesMagicAction) {
  struct Case { bool monster; int raised; } cases[] = {{false, 1}, {true, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Start({.stage = 2}));
    int raised = 0;
    gm()->magicAction.Add([&](engine::GameObject*) { ++raised; return false; });
    if (c.monster) {
      engine::GameObject* m = Release("慢史萊姆", 1);
      m->GetComponent<Stetas>()->HpMax = m->GetComponent<Stetas>()->Hp = 1e6f;
    }
    player().mp = 100;
    PressSkill(1);  // the fireball, into the middle lane
    Seconds(4);
    EXPECT_EQ(raised, c.raised) << "monster " << c.monster;
    engine::Transform* pool = Pool(gm()->iteamGround_Player.get(), "火球");
    EXPECT_EQ(ActiveIn(pool), 0);
  }
}

// A controller's buttons play as the keys do; on the buff offer and the pause screen the d-pad
// moves the focus, and the A that picks a card does not also fire the first skill slot.
TEST_F(Battle, ControllerPlay) {
  ASSERT_TRUE(Start({.stage = 2, .items = {"箭矢", "火球"}}));
  auto tap = [&](engine::PadButton b) {
    engine::Input::TapPad(b);
    Frames(3);
  };
  player().mp = 100;
  Frames(1);  // the battle holds the controller from its first update on
  tap(engine::PadButton::DpadUp);
  EXPECT_EQ(player().Lane(), 0);
  tap(engine::PadButton::DpadDown);
  EXPECT_EQ(player().Lane(), 2);
  tap(engine::PadButton::DpadRight);  // the middle lane
  EXPECT_EQ(player().Lane(), 1);
  tap(engine::PadButton::B);  // the second slot
  EXPECT_EQ(BattleTrace::stats.shots, 1);
  EXPECT_EQ(gm()->saveIteam->IteamName, "火球");

  player().mp = gm()->BuffCost + 100;
  tap(engine::PadButton::LeftShoulder);
  ASSERT_EQ(gm()->buffCount, 1);
  ASSERT_TRUE(gm()->skillPanel->activeInHierarchy()) << "the offer is shown";
  tap(engine::PadButton::DpadRight);  // the focus shows on the offer
  ASSERT_NE(engine::PadFocus::focused(), nullptr);
  EXPECT_TRUE(gm()->skillPanel->GetComponent<engine::Modal>()
                  ? gm()->skillPanel->GetComponent<engine::Modal>()->Contains(engine::PadFocus::focused()->gameObject())
                  : true);
  const int shots = BattleTrace::stats.shots;
  tap(engine::PadButton::A);
  EXPECT_FALSE(gm()->skillPanel->activeInHierarchy()) << "A took the focused card";
  EXPECT_EQ(BattleTrace::stats.shots, shots) << "and fired nothing";

  tap(engine::PadButton::Start);
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  ASSERT_TRUE(gm()->SettingPanel->activeSelf());
  tap(engine::PadButton::DpadDown);
  tap(engine::PadButton::B);  // back: the pause screen's Resume
  EXPECT_FALSE(gm()->SettingPanel->activeSelf());
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  tap(engine::PadButton::Back);
  EXPECT_EQ(BattleKeys::gameSpeed, 2);
  tap(engine::PadButton::Back);
  EXPECT_EQ(BattleKeys::gameSpeed, 3);
}

// The keys come from the binding table: a rebound action answers to its new key only.
TEST_F(Battle, ReboundKeysPlay) {
  ASSERT_TRUE(Start({.stage = 2, .items = {"箭矢", "火球"}}));
  ASSERT_TRUE(BattleKeys::Bindings().Bind("skill1", engine::KeyCode::Z).ok());
  ASSERT_TRUE(BattleKeys::Bindings().Bind("lane1", engine::KeyCode::Alpha1).ok());
  auto tap = [&](engine::KeyCode k) {
    engine::Input::TapKey(k);
    Frames(2);
  };
  player().mp = 100;
  tap(engine::KeyCode::Alpha1);
  EXPECT_EQ(player().Lane(), 0);
  EXPECT_EQ(BattleTrace::stats.shots, 0) << "1 is a lane key now";
  tap(engine::KeyCode::Q);
  EXPECT_EQ(player().Lane(), 0) << "Q no longer moves";
  tap(engine::KeyCode::Z);
  EXPECT_EQ(BattleTrace::stats.shots, 1);
  EXPECT_EQ(gm()->saveIteam->IteamName, "箭矢");
  BattleKeys::Bindings().Reset();
}

TEST_F(Battle, KeyboardPlay) {
  ASSERT_TRUE(Start({.stage = 2, .items = {"箭矢", "火球"}}));
  auto tap = [&](engine::KeyCode k) {
    engine::Input::TapKey(k);
    Frames(2);
  };
  player().mp = 100;
  tap(engine::KeyCode::Q);
  EXPECT_EQ(player().Lane(), 0);
  tap(engine::KeyCode::DownArrow);
  EXPECT_EQ(player().Lane(), 1);
  tap(engine::KeyCode::E);
  EXPECT_EQ(player().Lane(), 2);
  tap(engine::KeyCode::Alpha2);
  EXPECT_EQ(BattleTrace::stats.shots, 1);
  EXPECT_EQ(gm()->saveIteam->IteamName, "火球");
  // Pause and resume set the time scale as the buttons do; the battle speed is apart from it.
  tap(engine::KeyCode::Escape);
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  EXPECT_TRUE(gm()->SettingPanel->activeSelf());
  tap(engine::KeyCode::Alpha1);  // nothing fires while paused
  EXPECT_EQ(BattleTrace::stats.shots, 1);
  tap(engine::KeyCode::P);
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  EXPECT_FALSE(gm()->SettingPanel->activeSelf());
  tap(engine::KeyCode::Tab);
  EXPECT_EQ(BattleKeys::gameSpeed, 2);
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  player().mp = gm()->BuffCost;
  tap(engine::KeyCode::B);
  EXPECT_EQ(gm()->buffCount, 1);
  // K is a developer key; without --dev it does nothing.
  int runs = 0;
  BattleKeys::devBuffShortcut = [&] { ++runs; };
  Press(gm()->skillPanel->GetComponent<BuffChoicePanel>()->options[0].get());
  tap(engine::KeyCode::K);
  EXPECT_EQ(runs, 0);
  BattleKeys::devKeys = true;
  tap(engine::KeyCode::K);
  EXPECT_EQ(runs, 1);
  BattleKeys::devKeys = false;
  BattleKeys::devBuffShortcut = nullptr;
}

}  // namespace
}  // namespace battle_test
