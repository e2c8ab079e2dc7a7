// Bosses, portraits and the tutorial guide in the real battle scene, run headless.
#include <gtest/gtest.h>

#include "battle/boss.h"
#include "battle/idle_manager.h"
#include "battle/teach_manager.h"
#include <functional>
#include <set>
#include <cmath>
#include "tests/battle/battle_fixture.h"
#include "tests/bosses/boss_stage.h"

namespace {

using battle_test::BattleSetup;


// Runs whole battles on a test stage and checks the bosses' wave hold, HP drain, shots and attack
// patterns, then the portrait registry and the tutorial guide's hints. The battle tests start a
// stage, step game time until the awaited state appears, then compare HP, clocks and logged shots.
// Shots arrive through the static BossBase::shotObserver, whose lambdas hold references to a
// test's local variables, so it has to be cleared before those results are used again. The
// registry test uses no battle fixture and resets the engine itself.
class BossBattle : public battle_test::BattleFixture {
 protected:
  // Clears the observer before the base tear-down, also when a failed ASSERT left the test early;
  // otherwise a later shot would call a lambda whose captured locals are gone.
  void TearDown() override {
    BossBase::shotObserver = nullptr;
    battle_test::BattleFixture::TearDown();
  }
  // Null while no boss is targeted, so the Until conditions test it before they ask whether the
  // boss is active.
  Boss* Target() { return gm()->TargetBoss ? gm()->TargetBoss->GetComponent<Boss>() : nullptr; }
};

TEST_F(BossBattle, RoadBossHoldsTheWavesAndTheEndBossClears) {
  ASSERT_TRUE(Start(boss_test::BossStage(0)));
  ASSERT_EQ(gm()->BossTran->childCount(), 2);  // both "B" rows built, inactive, in row order
  EXPECT_FALSE(gm()->BossTran->GetChild(0)->gameObject()->activeSelf());
  ASSERT_TRUE(Until([&] { return Target() != nullptr && Target()->gameObject()->activeSelf(); }, 30));
  Boss* road = Target();
  EXPECT_EQ(road->bossData.no, 1001);
  EXPECT_FALSE(road->EndBoss);
  EXPECT_EQ(gm()->Wave, 2);
  EXPECT_EQ(road->stetas->HpMax, Boss::MaxHp(1000, 200, 2, false));
  // The wave clock stands still while the road boss lives.
  const int frozen = gm()->waveTimecount_sec;
  // Fifteen seconds is long enough for a running wave clock to show itself; with the road boss
  // alive, neither the wave seconds nor the wave number may move.
  Seconds(15);
  EXPECT_EQ(gm()->waveTimecount_sec, frozen);
  EXPECT_EQ(gm()->Wave, 2);
  EXPECT_GE(road->stetas->roadNo, 1);
  EXPECT_LE(road->stetas->roadNo, 3);
  // Kills the boss by HP alone, without a strike. The 2.1 s that follow leave room for its removal
  // and for the whole-second tick that starts wave 3.
  road->stetas->Hp = 0;
  Seconds(2.1);
  EXPECT_EQ(Boss::defeated, 1);
  EXPECT_EQ(gm()->Wave, 3);  // the next wave starts on the tick after the boss went
  Seconds(3);
  EXPECT_GT(gm()->waveTimecount_sec, 0);
  ASSERT_TRUE(Until([&] { return Target() != nullptr && Target()->gameObject()->activeSelf(); }, 30));
  EXPECT_TRUE(Target()->EndBoss);
  EXPECT_EQ(Target()->bossData.no, 1002);
  EXPECT_TRUE(ended.empty());
  Target()->stetas->Hp = 0;
  // The end boss needs no wait for a tick: two frames after its HP reaches 0 the battle has ended
  // with "clear".
  Frames(2);
  EXPECT_EQ(ended, "clear");
  EXPECT_EQ(Boss::defeated, 2);
}

TEST_F(BossBattle, DrainTextAndBarFollowTheHp) {
  ASSERT_TRUE(Start(boss_test::BossStage(0)));
  ASSERT_TRUE(Until([&] { return Target() != nullptr && Target()->gameObject()->activeSelf(); }, 30));
  Boss* b = Target();
  const float max = b->stetas->HpMax;  // 1000 × 2 ÷ 5 × 1.25 = 500
  EXPECT_EQ(max, 500.f);
  EXPECT_NEAR(b->stetas->Hp, max * 0.99f, 0.01f);  // 1 % at once
  Seconds(10.05);
  // Ten more drains of 1 % follow the one at the start: 495 - 10 × 5 = 445 of 500, which is 0.89.
  // The extra 0.05 s lets the tenth drain land without reaching the eleventh.
  EXPECT_NEAR(b->stetas->Hp, max * 0.89f, 0.05f);
  EXPECT_EQ(gm()->infoPanel->BossHpText->text, "445 / 500");
  EXPECT_NEAR(gm()->infoPanel->BossHpImage->fillAmount, 0.89f, 0.001f);
}

TEST_F(BossBattle, PlayerShotsHitTheBoss) {
  ASSERT_TRUE(Start(boss_test::BossStage(0)));
  ASSERT_TRUE(Until([&] { return Target() != nullptr && Target()->gameObject()->activeSelf(); }, 30));
  Boss* b = Target();
  // Lane() counts from 1 and PressLane takes an index from 0, so a boss in lane 2 is aimed at with
  // 1.
  const int lane = b->Lane() - 1;
  const float before = b->stetas->Hp;
  // Fills the mana before the skill is pressed, so that its cost cannot stop the shot.
  player().mp = player().mpMax;
  PressLane(lane);
  PressSkill(0);
  const int shots = BattleTrace::stats.shots;
  EXPECT_GT(shots, 0);
  Seconds(4);
  // More than four seconds of drain (1 % a second) took.
  EXPECT_LT(b->stetas->Hp, before - 0.05f * b->stetas->HpMax) << "lane " << lane;
}

// The boss of the first boss wave with its attack slots fixed to one pattern, its shots logged.
struct Shot {
  double t;
  int entry, lane;
};

TEST_F(BossBattle, AttackTimingAndLanes) {
  ASSERT_TRUE(Start(boss_test::BossStage(0)));
  std::vector<Shot> shots;
  // Has to be set before the wait, because the first volley is already logged by the time the boss
  // is seen active.
  BossBase::shotObserver = [&](int e, int l) { shots.push_back({engine::Time::time, e, l}); };
  ASSERT_TRUE(Until([&] { return Target() != nullptr && Target()->gameObject()->activeSelf(); }, 30));
  Boss* b = Target();
  ASSERT_EQ(b->stage(), Boss::Stage::攻擊);
  // Boss 1001: type 1, 2 salvos of 3 volleys, 0.5 s apart, 2 s pause.
  ASSERT_EQ(shots.size(), 1u);
  const double t0 = shots[0].t;
  const int lane = b->Lane();
  // Ends between the last volley at 4.0 s and the earliest next attack near 8 s, so exactly one
  // attack of 2 × 3 shots is in the log.
  Seconds(6.5);
  ASSERT_EQ(shots.size(), 6u);
  // Volleys are 0.5 s apart within a salvo; the second salvo starts 2 s after the last volley of
  // the first: 1.0 + 2 = 3.0.
  const double at[] = {0, 0.5, 1.0, 3.0, 3.5, 4.0};
  for (int i = 0; i < 6; ++i) {
    // The tolerance is a little over one frame at 60 per second (0.0167 s).
    EXPECT_NEAR(shots[i].t - t0, at[i], 0.02) << i;
    EXPECT_EQ(shots[i].lane, lane);
    EXPECT_EQ(shots[i].entry, 1);
  }
  EXPECT_FALSE(b->attacking);
  // Noticed at a whole-second check, then 2 s of pause before the next lane jump.
  ASSERT_TRUE(Until([&] { return shots.size() > 6; }, 6));
  EXPECT_NEAR(shots[6].t - t0, 9.0, 1.05);
}

// Each case starts a fresh battle, builds one more boss by its number and activates it by hand, so
// a pattern is checked without playing through to its wave.
TEST_F(BossBattle, PatternLanes) {
  struct Case {
    int boss;
    std::function<void(const std::vector<Shot>&, int lane)> check;
  };
  const Case cases[] = {
      {1002,
       [](const std::vector<Shot>& s, int) {  // type 2, parameter 5: lanes 1 and 3 every volley
         ASSERT_EQ(s.size(), 6u);
         // Shots of one volley are logged in lane order, so even indexes are lane 1 and odd ones
         // lane 3; six shots make three volleys.
         for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].lane, i % 2 == 0 ? 1 : 3);
       }},
      {1003,
       [](const std::vector<Shot>& s, int lane) {  // type 8 from the boss's lane
         ASSERT_EQ(s.size(), 9u);
         auto expect = BossTable::Type8Lanes(lane, 1, 9);
         for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].lane, expect[i]);
       }},
      {1004,
       [](const std::vector<Shot>& s, int) {  // type 9: 7 shots over 3 volleys, never a lane twice per volley
         ASSERT_EQ(s.size(), 7u);
         std::map<double, std::set<int>> perVolley;
         // Shots of one volley share a time, so the time in rounded hundredths serves as the
         // volley's key. insert().second is false when that volley already holds the lane.
         for (const auto& x : s) EXPECT_TRUE(perVolley[std::round(x.t * 100)].insert(x.lane).second);
         EXPECT_LE(perVolley.size(), 3u);
       }},
      {1005,
       [](const std::vector<Shot>& s, int) {  // type 3 asking for 5 lanes fires in 3; choice 3 clamps to entry 1
         ASSERT_EQ(s.size(), 6u);
         for (const auto& x : s) EXPECT_EQ(x.entry, 1);
       }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Start(boss_test::BossStage(0)));
    ASSERT_TRUE(BossInit::instance->Init(c.boss));
    // The new boss is appended behind the two the stage built, so it is the last child.
    engine::Transform* made = gm()->BossTran->GetChild(gm()->BossTran->childCount() - 1);
    Boss* b = made->gameObject()->GetComponent<Boss>();
    ASSERT_NE(b, nullptr);
    std::vector<Shot> shots;
    int lane = 0;
    BossBase::shotObserver = [&](int e, int l) {
      // Keeps the lane held at the first shot, which is the lane the expected pattern starts from.
      if (shots.empty()) lane = b->Lane();
      shots.push_back({engine::Time::time, e, l});
    };
    gm()->TargetBoss = engine::Ref<engine::GameObject>(made->gameObject());
    // Activation comes last, since it can fire the first volley at once: the observer and the
    // target have to be in place by then.
    made->gameObject()->SetActive(true);
    Seconds(1.5);  // one attack, before its end is noticed
    c.check(shots, lane);
    BossBase::shotObserver = nullptr;
  }
}

TEST(BossPortraits, Registry) {
  struct Case {
    const char* idle;
    size_t textures;
    size_t bosses;
  };
  const Case cases[] = {{"Idle.csv", 8, 3}, {"Idle_gap.csv", 6, 2}};
  for (const auto& c : cases) {
    engine::Engine::Reset();
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
    const std::string file = c.idle;
    // Swaps only the Idle table for the fixture; every other path still goes to the normal loader.
    ReadCsv::MyReadCSV::SetTextLoader([file](std::string_view path) -> std::optional<std::string> {
      if (path == "Csv/Idle") return battle_test::Fixture("../bosses/" + file);
      return ReadCsv::LoadTableText(path);
    });
    IdleManager* m = IdleManager::Ensure();
    ASSERT_TRUE(m->Init());
    EXPECT_EQ(m->texTure.size(), c.textures) << c.idle;
    EXPECT_EQ(m->bossDic.size(), c.bosses) << c.idle;
    ASSERT_EQ(m->nameList.front(), "1001");
    std::set<const engine::RenderTexture*> picked, all;
    for (auto& [k, t] : m->texTure) all.insert(t.get());
    EXPECT_EQ(all.size(), c.textures) << "every portrait has a texture of its own";
    // With at most seven candidates, 400 draws make it practically certain that each one turns up.
    // The set must then hold every texture but that of "1001": 7 of 8, or 5 of 6.
    for (int i = 0; i < 400; ++i) picked.insert(m->RenderTexture().get());
    EXPECT_EQ(picked.count(m->texTure["1001"].get()), 0u);
    EXPECT_EQ(picked.size(), c.textures - 1);
    // Bosses have two children besides the camera: the camera stands 0.4 up.
    auto* cam = m->bossDic[1001]->GetComponentInChildren<engine::Camera>(true);
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->transform()->localPosition.y, 0.4f);
    EXPECT_EQ(cam->targetTexture, m->texTure["1001"]);
    EXPECT_FLOAT_EQ(m->bossDic[1002]->transform()->localPosition.x, 2.f);
    m->Alloff();
    for (auto& [no, obj] : m->enemyDic) EXPECT_FALSE(obj->activeSelf());
    // Puts back the loader and the engine, which are global, so the next case and later tests do
    // not read this fixture.
    ReadCsv::MyReadCSV::ResetTextLoader();
    engine::Engine::Reset();
  }
}

class Tutorial : public battle_test::BattleFixture {};

// Empty references are skipped, but an empty list fails for either value of `on`, so buttons that
// were never filled in cannot pass as shut.
bool AllPressable(const std::vector<engine::Ref<engine::Button>>& b, bool on) {
  for (auto& x : b)
    if (x && x->interactable != on) return false;
  return !b.empty();
}

TEST_F(Tutorial, SequencesOfBothModes) {
  struct Step {
    TeachManager::Wait wait;
    float timeScale;
  };
  struct Case {
    ControlleMode mode;
    TeachManager::Wait first;
    bool lanesPressableBeforeBossHint;
  };
  const Case cases[] = {{ControlleMode::modeA, TeachManager::Wait::lane, true},
                        {ControlleMode::modeB, TeachManager::Wait::skill, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Start(boss_test::BossStage(1, -1, c.mode)));
    ASSERT_TRUE(Until([] { return TeachManager::instance && TeachManager::instance->waiting() == TeachManager::Wait::first; }, 3));
    TeachManager* t = TeachManager::instance;
    EXPECT_EQ(engine::Time::timeScale, 0.f);
    EXPECT_TRUE(AllPressable(t->wayButton, false));
    EXPECT_TRUE(AllPressable(t->skillsButton, false));
    t->firstButton->Press();
    EXPECT_EQ(engine::Time::timeScale, 1.f);
    // Hint 1 after 1 s.
    ASSERT_TRUE(Until([&] { return t->waiting() == c.first; }, 2));
    EXPECT_EQ(engine::Time::timeScale, 0.f);
    EXPECT_EQ(TeachManager::hints, 1);
    // The modes ask for the same two presses in opposite order; swapping the lists here lets one
    // script serve both.
    auto& firstButtons = c.first == TeachManager::Wait::lane ? t->wayButton : t->skillsButton;
    auto& secondButtons = c.first == TeachManager::Wait::lane ? t->skillsButton : t->wayButton;
    EXPECT_TRUE(AllPressable(firstButtons, true));
    // Answering hint 1 brings up hint 2 at once, with time still stopped; only the second press
    // lets the battle run.
    firstButtons[0]->Press();
    EXPECT_EQ(t->waiting(), c.first == TeachManager::Wait::lane ? TeachManager::Wait::skill : TeachManager::Wait::lane);
    EXPECT_EQ(TeachManager::hints, 2);
    EXPECT_EQ(engine::Time::timeScale, 0.f);
    secondButtons[0]->Press();
    EXPECT_EQ(t->waiting(), TeachManager::Wait::nothing);
    EXPECT_EQ(engine::Time::timeScale, 1.f);
    ASSERT_TRUE(Until([&] { return t->waiting() != TeachManager::Wait::nothing; }, 2));
    EXPECT_EQ(engine::Time::timeScale, 0.f);
    EXPECT_EQ(TeachManager::hints, 3);
    secondButtons[0]->Press();
    EXPECT_EQ(engine::Time::timeScale, 1.f);
    // The 3.5 s before the boss hint: in mode A the skill buttons are shut, in mode B the lanes stay open.
    if (c.mode == ControlleMode::modeA) EXPECT_TRUE(AllPressable(t->skillsButton, false));
    else EXPECT_TRUE(AllPressable(t->wayButton, true));
    // Stops short of the 3.5 s delay to show that hint 4 does not come early; the next wait allows
    // one second more for it.
    Seconds(3.0);
    EXPECT_EQ(TeachManager::hints, 3);
    ASSERT_TRUE(Until([&] { return t->waiting() != TeachManager::Wait::nothing; }, 1));
    EXPECT_EQ(TeachManager::hints, 4);
    EXPECT_EQ(engine::Time::timeScale, 0.f);
    EXPECT_TRUE(t->ShadowPenel[c.mode == ControlleMode::modeA ? 1 : 0]->transform()->GetChild(1)->gameObject()->activeSelf());
    auto& endButtons = c.mode == ControlleMode::modeA ? t->skillsButton : t->wayButton;
    EXPECT_TRUE(AllPressable(endButtons, true));
    endButtons[0]->Press();
    EXPECT_EQ(engine::Time::timeScale, 1.f);
    EXPECT_EQ(t->waiting(), TeachManager::Wait::nothing);
    // Later presses leave the time scale alone.
    engine::Time::timeScale = 0.5f;
    endButtons[0]->Press();
    EXPECT_EQ(engine::Time::timeScale, 0.5f);
    engine::Time::timeScale = 1.f;
    // Ends this battle so the next mode starts afresh. The test framework calls TearDown once more
    // after the body, so it has to stand being run twice.
    TearDown();
  }
}

// The lane hint asks for the lane a monster walks in (the others shown off and unpressable),
// so that the shot asked for next can hit; once pressed, every lane is open again.
TEST_F(Tutorial, TheLaneHintAsksForTheMonstersLane) {
  ASSERT_TRUE(Start(boss_test::BossStage(1, -1, ControlleMode::modeA)));
  ASSERT_TRUE(Until([] { return TeachManager::instance && TeachManager::instance->waiting() == TeachManager::Wait::first; }, 3));
  TeachManager* t = TeachManager::instance;
  ASSERT_GE(gm()->EnemyPoints.size(), 3u);
  // Placed while the guide still waits for its first press, so the monster is there when the lane
  // hint picks its lane. A bare object with the "Enemy" tag under point 2 is enough, and
  // wayButton[2] is the button that matches.
  engine::GameObject* monster = engine::GameObject::Create("Walker", gm()->EnemyPoints[2].get());
  monster->tag = "Enemy";
  t->firstButton->Press();
  ASSERT_TRUE(Until([&] { return t->waiting() == TeachManager::Wait::lane; }, 2));
  ASSERT_EQ(t->wayButton.size(), 3u);
  EXPECT_FALSE(t->wayButton[0]->interactable);
  EXPECT_FALSE(t->wayButton[1]->interactable);
  EXPECT_TRUE(t->wayButton[2]->interactable);
  t->wayButton[2]->Press();
  EXPECT_EQ(t->waiting(), TeachManager::Wait::skill);
  EXPECT_TRUE(AllPressable(t->wayButton, true));
}

TEST_F(Tutorial, GuideLeavesAPlayerPastTheTutorial) {
  // The second argument is 0 here where the guided battles pass -1; with it no guide is left after
  // 2 s and nothing holds the time scale at 0.
  ASSERT_TRUE(Start(boss_test::BossStage(1, 0)));
  Seconds(2);
  EXPECT_EQ(TeachManager::instance, nullptr);
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  EXPECT_GT(gm()->timecount_sec, 0);  // the normal clock runs
}

}  // namespace
