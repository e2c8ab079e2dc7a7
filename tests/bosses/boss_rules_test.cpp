// The pure boss rules: lane orders, bullet choice, shot spreading, HP and the table limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "battle/boss.h"
#include "battle/boss_table.h"
#include "battle/teach_manager.h"
#include "engine/random.h"
#include "tests/battle/battle_fixture.h"
#include "tests/bosses/boss_stage.h"

namespace {

// Each expected order is written out, so the table doubles as the definition of the patterns. Type
// 8 goes back and forth between lanes 1 and 3, turning at the outer lanes without firing there
// twice. Parameter and start together fix the first direction: start 1 goes up under both
// parameters tried, while start 2 with parameter 2 goes down to lane 1 first.
TEST(BossRules, LaneOrders) {
  struct Case {
    int start, parameter, volleys;
    std::vector<int> lanes;
  };
  const Case cases[] = {
      {3, 1, 9, {3, 2, 1, 2, 3, 2, 1, 2, 3}},
      {1, 1, 5, {1, 2, 3, 2, 1}},
      {1, 0, 9, {1, 2, 3, 2, 1, 2, 3, 2, 1}},  // backwards through the negative positions
      {2, 2, 3, {2, 1, 2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BossTable::Type8Lanes(c.start, c.parameter, c.volleys), c.lanes) << c.start << "/" << c.parameter;
  // Type 7 goes round instead of back: from lane 2 it goes to 3, wraps to 1 and reaches 2 again on
  // the fourth volley.
  EXPECT_EQ(BossTable::Type7Lanes(2, 4), (std::vector<int>{2, 3, 1, 2}));
  // Type 2's parameter names a set of lanes: 1 to 3 a single lane, 4 to 6 the pairs, 7 the whole
  // row. Values just outside, 0 and 8, give an empty list and not a clamped one.
  const std::map<int, std::vector<int>> type2 = {{1, {1}}, {3, {3}}, {4, {1, 2}}, {5, {1, 3}},
                                                 {6, {2, 3}}, {7, {1, 2, 3}}, {0, {}}, {8, {}}};
  for (const auto& [p, lanes] : type2) EXPECT_EQ(BossTable::Type2Lanes(p), lanes) << p;
}

// The choice code names a set of entries in the same numbering as type 2's lanes, so 4 stands for
// entries 1 and 2. The cases add what happens when the code is unknown (9 gives entry 1) or
// reaches past the filled entries (6 with one filled falls back to entry 1).
TEST(BossRules, BulletChoiceSpreadsEvenlyAndClamps) {
  engine::Random::InitState(7);
  struct Case {
    int code, filled;
    std::map<int, double> share;
  };
  const Case cases[] = {
      {7, 3, {{1, 1 / 3.0}, {2, 1 / 3.0}, {3, 1 / 3.0}}},
      {4, 2, {{1, 0.5}, {2, 0.5}}},
      {2, 3, {{2, 1.0}}},
      {9, 3, {{1, 1.0}}},
      {3, 2, {{2, 1.0}}},   // names entry 3 of two: the last filled one
      {6, 1, {{1, 1.0}}},
  };
  for (const auto& c : cases) {
    std::map<int, int> seen;
    // With 6000 draws a share of one half has a standard deviation of about 0.0065, so the
    // tolerance of 0.03 used below lies more than four deviations out. Fewer draws would need a
    // wider tolerance.
    const int n = 6000;
    for (int i = 0; i < n; ++i) seen[BossTable::ChooseEntry(c.code, c.filled)]++;
    for (const auto& [entry, share] : c.share)
      EXPECT_NEAR(seen[entry] / double(n), share, 0.03) << "code " << c.code << " entry " << entry;
    // The shares alone would let a rare stray entry pass within the tolerance. Counting the draws
    // that fall inside the set and asking for exactly n catches even one outside it.
    int total = 0;
    for (const auto& [entry, k] : seen) total += c.share.count(entry) ? k : 0;
    EXPECT_EQ(total, n) << "code " << c.code << " picked an entry outside its set";
  }
  // Entries count from 1, so 0 is the answer for a boss without any filled entry.
  EXPECT_EQ(BossTable::ChooseEntry(7, 0), 0);
}

// Both helpers are tested by their invariants and not by exact lists: the sum, the cap per volley,
// and distinct lanes within range.
TEST(BossRules, SpreadShotsAndRandomLanes) {
  engine::Random::InitState(3);
  struct Case {
    int shots, volleys, expected;
  };
  // A volley holds at most 3 shots, one for each lane, so 12 shots over 3 volleys lose 3 and end
  // at 9. Without volleys the list is empty and the shots are dropped.
  const Case cases[] = {{5, 3, 5}, {9, 3, 9}, {12, 3, 9}, {0, 4, 0}, {4, 0, 0}};
  for (const auto& c : cases) {
    // The same input is spread 50 times, so that the limits are tried on more than one possible
    // split.
    for (int rep = 0; rep < 50; ++rep) {
      auto per = BossTable::SpreadShots(c.shots, c.volleys);
      ASSERT_EQ(static_cast<int>(per.size()), std::max(c.volleys, 0));
      int sum = 0;
      for (int n : per) {
        EXPECT_LE(n, 3);
        sum += n;
      }
      EXPECT_EQ(sum, c.expected) << c.shots << " over " << c.volleys;
    }
  }
  // Asking for 5 lanes gives the 3 that exist, and asking for 0 gives an empty list.
  for (int n : {0, 1, 2, 3, 5}) {
    auto lanes = BossTable::RandomLanes(n);
    EXPECT_EQ(static_cast<int>(lanes.size()), std::min(n, 3));
    std::sort(lanes.begin(), lanes.end());
    // std::unique finds only neighbouring duplicates, so the sort above has to come first. It
    // returns the end unchanged when no lane occurs twice.
    EXPECT_EQ(std::unique(lanes.begin(), lanes.end()), lanes.end());
    for (int l : lanes) EXPECT_TRUE(l >= 1 && l <= 3);
  }
}

TEST(BossRules, MaxHpAndDrain) {
  struct Case {
    double base, percent;
    int wave;
    bool end;
    double hp;
  };
  // Worked through for an end boss: 1000 at 200 % is 2000, and wave 3 multiplies by 1.5 to give
  // 3000. Wave 6 multiplies by 2.25 (2500 becomes 5625) and wave 1 by 1. A road boss gets a fifth
  // of that, so 3000 becomes 600, and 10 at 25 % comes to 2.5 / 5 = 0.5 before rounding.
  const Case cases[] = {
      {1000, 200, 3, true, 3000}, {1000, 200, 3, false, 600}, {100, 2500, 6, true, 5625},
      {50, 600, 1, true, 300},    {10, 25, 1, false, 0},  // 0.5 rounds to the even 0
      {10, 75, 1, false, 2},      // 1.5 rounds to the even 2
  };
  for (const auto& c : cases) EXPECT_EQ(Boss::MaxHp(c.base, c.percent, c.wave, c.end), c.hp);
  // Never hit: the drain alone ends the boss after about 200 s (end) or 100 s (road).
  for (bool end : {true, false}) {
    double hp = 3000;
    int seconds = 0;
    // The first step is taken in the loop's start and not counted, so 200 steps of a two-hundredth
    // each give 199. The tolerance of 1 covers rounding that leaves a sliver of HP after the last
    // step.
    for (hp -= Boss::DrainStep(end) * 3000; hp > 0; hp -= Boss::DrainStep(end) * 3000) ++seconds;
    EXPECT_NEAR(seconds, end ? 199 : 99, 1);
  }
}

TEST(BossRules, TableLimits) {
  ReadCsv::Table t;
  // Builds a row that passes the limits, so that each case below can spoil one thing and be sure
  // what caused the fault. Within an attack slot the choice is at offset 0, the type at 1, the
  // parameter at 2 and the volleys at 5. Only bullet entry 1 is filled, which is what makes
  // choices 2 and 7 faulty.
  auto base = [] {
    ReadCsv::Row r(52, "");
    r[0] = "1001";
    r[1] = "x";
    r[3] = "200%";
    r[4] = "5";
    r[5] = "2";
    r[8] = "1";
    for (int s = 0; s < 3; ++s) {
      int c = BossTable::AttackColumn(s);
      r[c] = "1"; r[c + 1] = "1"; r[c + 2] = "0"; r[c + 3] = "1"; r[c + 4] = "100"; r[c + 5] = "2"; r[c + 6] = "50";
    }
    int b = BossTable::BullotColumn(0);
    r[b] = "子彈"; r[b + 1] = "0"; r[b + 2] = "100%"; r[b + 3] = "3"; r[b + 4] = "6";
    return r;
  };
  struct Case {
    const char* what;
    int column;
    std::string value;
    int faultColumn;  // -1: no fault
  };
  const int c0 = BossTable::AttackColumn(0);
  // ChooseEntry would clamp a choice that names an empty entry, but the table check still reports
  // it, at the column of the choice itself.
  const Case cases[] = {
      {"sound row", c0, "1", -1},
      {"choice names an empty entry", c0, "2", c0},
      {"choice 7 with one entry", c0, "7", c0},
      {"type outside 1-9", c0 + 1, "10", c0 + 1},
  };
  for (const auto& c : cases) {
    ReadCsv::Table table{base()};
    table[0][c.column] = c.value;
    auto row = BossTable::ReadBossRow(table, 0);
    // The text after << is evaluated only when the assertion fails, so error() is not asked of a
    // row that was read. The same holds for problems[0] on an empty list below.
    ASSERT_TRUE(row) << c.what << ": " << row.error().ToString();
    auto problems = BossTable::CheckLimits(*row);
    if (c.faultColumn < 0) {
      EXPECT_TRUE(problems.empty()) << c.what << ": " << problems[0].message;
    } else {
      ASSERT_FALSE(problems.empty()) << c.what;
      EXPECT_EQ(problems[0].column, c.faultColumn) << c.what;
    }
  }
  struct TypeCase {
    const char* what;
    int type;
    std::string parameter;
    int volleys;
    bool fault;
  };
  // The meaning of the parameter depends on the type: a number of lanes for type 3, a bullet entry
  // for type 4, a total of shots for type 9. With 2 volleys of at most 3 shots, 6 still fits and 7
  // does not.
  const TypeCase typeCases[] = {
      {"type 3 in 3 lanes", 3, "3", 2, false}, {"type 3 in 4 lanes", 3, "4", 2, true},
      {"type 4 names entry 1", 4, "1", 2, false}, {"type 4 names empty entry 2", 4, "2", 2, true},
      {"type 9 fits", 9, "6", 2, false},        {"type 9 over 3 per volley", 9, "7", 2, true},
  };
  for (const auto& c : typeCases) {
    ReadCsv::Table table{base()};
    table[0][c0 + 1] = std::to_string(c.type);
    table[0][c0 + 2] = c.parameter;
    table[0][c0 + 5] = std::to_string(c.volleys);
    auto row = BossTable::ReadBossRow(table, 0);
    ASSERT_TRUE(row);
    auto problems = BossTable::CheckLimits(*row);
    EXPECT_EQ(!problems.empty(), c.fault) << c.what;
    if (c.fault && !problems.empty()) {
      // A bad combination is reported at the parameter's column, even where the volleys or the
      // missing entry have a part in it.
      EXPECT_EQ(problems[0].column, c0 + 2) << c.what;
    }
  }
  ReadCsv::Table bad{base()};
  // Text in a number cell fails already while reading, before there is a row whose limits could be
  // checked.
  bad[0][3] = "lots";
  EXPECT_FALSE(BossTable::ReadBossRow(bad, 0));
}

// ---- in the battle scene ----


class BossRulesScene : public battle_test::BattleFixture {};

// Where the button panel stands against the overlay of the first two hints: the buttons a hint
// asks for are in front of it, except for the skill hint of mode A, which it just covers.
TEST_F(BossRulesScene, TutorialPanelOrder) {
  enum class Place { front, justBehind };
  struct Hint {
    int overlay;
    Place panel;
  };
  struct Case {
    ControlleMode mode;
    Hint first, second;
  };
  const Case cases[] = {
      {ControlleMode::modeA, {0, Place::front}, {1, Place::justBehind}},
      {ControlleMode::modeB, {1, Place::front}, {0, Place::front}},
  };
  for (const auto& c : cases) {
    const char* mode = c.mode == ControlleMode::modeA ? "mode A" : "mode B";
    // Clear stage -1 with stage 1 starts the tutorial battle, where TeachManager runs.
    ASSERT_TRUE(Start(boss_test::BossStage(1, -1, c.mode)));
    ASSERT_TRUE(Until([] { return TeachManager::instance && TeachManager::instance->waiting() == TeachManager::Wait::first; }, 3));
    TeachManager* t = TeachManager::instance;
    ASSERT_TRUE(t->RightPanel);
    ASSERT_EQ(t->ShadowPenel.size(), 2u);
    t->firstButton->Press();
    ASSERT_TRUE(Until([&] { return t->waiting() != TeachManager::Wait::nothing; }, 2));
    // The ASSERT lines inside leave only this lambda, not the test. Sibling indexes can be
    // compared only under one parent, hence the parent check before them; a higher index is drawn
    // further in front.
    auto check = [&](const Hint& h, const char* which) {
      engine::Transform* o = t->ShadowPenel[h.overlay]->transform();
      ASSERT_TRUE(o->gameObject()->activeSelf()) << mode << " " << which;
      ASSERT_EQ(o->parent(), t->RightPanel->parent()) << mode << " " << which;
      const int panel = t->RightPanel->GetSiblingIndex(), overlay = o->GetSiblingIndex();
      if (h.panel == Place::front)
        EXPECT_GT(panel, overlay) << mode << " " << which << ": the buttons are under the hint";
      else
        EXPECT_EQ(panel, overlay - 1) << mode << " " << which;
    };
    // Mode B's first hint places nothing; only the second hint of each mode and mode A's first do.
    if (c.mode == ControlleMode::modeA) check(c.first, "hint 1");
    // The two modes ask for lane and skill in opposite order, so the button to press is taken from
    // what the tutorial waits for now. Pressing it brings up the second hint.
    auto& buttons = t->waiting() == TeachManager::Wait::lane ? t->wayButton : t->skillsButton;
    buttons[0]->Press();
    check(c.second, "hint 2");
    // Each case starts a battle of its own inside one test, so the last one is taken down by hand.
    // gtest calls TearDown once more after the body, so it must stand being called twice.
    TearDown();
  }
}

// Volley timing of the patterns not pinned elsewhere: a boss of the stage with all three slots
// set to one pattern fires one attack; every shot is logged as (seconds from the first, entry,
// lane), with lanes written relative to the boss's lane L (0 = L, 1 and 2 = the other two in
// rising order).
TEST_F(BossRulesScene, PatternTiming) {
  struct Shot {
    double t;
    int entry, lane;
    // Shots of one volley share their time, so entry and lane decide the order. Without them the
    // comparison by position below would depend on the order of firing.
    bool operator<(const Shot& o) const {
      return std::tie(t, entry, lane) < std::tie(o.t, o.entry, o.lane);
    }
  };
  struct Case {
    const char* what;
    BossTable::AttackSlot slot;
    double horizon;  // seconds logged after the first shot
    std::vector<Shot> shots;
  };
  // Both waits are in hundredths of a second: a wait of 50 puts volleys 0.5 s apart, and a ground
  // wait of 100 lasts 1 s.
  auto slot = [](int choice, int type, float parameter, int count, float groundWait, int volleys, float wait) {
    BossTable::AttackSlot a;
    a.bullotChoice = choice;
    a.type = type;
    a.parameter = parameter;
    a.count = count;
    a.groundWait = groundWait;
    a.bullotCnt = volleys;
    a.bullotWait = wait;
    return a;
  };
  // In the type 7 case the first round's last volley is at 1.5; its volley pause of 0.5 and the
  // ground wait of 1 put the second round at 3.0. Type 5 spends the volley pause twice per volley,
  // once between L and the other lanes and once before the next volley. Type 6's parameter is the
  // volley, counted from 0, at which the other lanes join.
  const Case cases[] = {
      {"type 4: chosen entry in L, entry 2 in the others",
       slot(1, 4, 2, 1, 100, 2, 50), 1.4,
       {{0, 1, 0}, {0, 2, 1}, {0, 2, 2}, {0.5, 1, 0}, {0.5, 2, 1}, {0.5, 2, 2}}},
      {"type 5: L, a pause, then the other two, and the volley pause",
       slot(1, 5, 0, 1, 100, 2, 50), 2.4,
       {{0, 1, 0}, {0.5, 1, 1}, {0.5, 1, 2}, {1.0, 1, 0}, {1.5, 1, 1}, {1.5, 1, 2}}},
      {"type 6: the others join from volley 1",
       slot(1, 6, 1, 1, 100, 3, 50), 1.9,
       {{0, 1, 0}, {0.5, 1, 0}, {0.5, 1, 1}, {0.5, 1, 2}, {1.0, 1, 0}, {1.0, 1, 1}, {1.0, 1, 2}}},
      {"type 6 with parameter above the volleys: L only",
       slot(1, 6, 5, 1, 100, 2, 50), 1.4, {{0, 1, 0}, {0.5, 1, 0}}},
      {"type 7: the sweep restarts at L, after a pause behind the last volley too",
       slot(1, 7, 0, 2, 100, 4, 50), 4.9,
       {{0, 1, 0}, {0.5, 1, 1}, {1.0, 1, 2}, {1.5, 1, 0}, {3.0, 1, 0}, {3.5, 1, 1}, {4.0, 1, 2}, {4.5, 1, 0}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Start(boss_test::BossStage(0)));
    ASSERT_TRUE(BossInit::instance->Init(1001));
    // Init appends the new boss, so it is the last child, behind those the stage itself set up.
    engine::GameObject* made = gm()->BossTran->GetChild(gm()->BossTran->childCount() - 1)->gameObject();
    Boss* b = made->GetComponent<Boss>();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->bullotList.size(), 2u);
    // The same pattern goes into all three slots, so it does not matter which slot the boss picks.
    // This has to happen before it is activated, as the first attack starts right then.
    b->bossData.attacks = {c.slot, c.slot, c.slot};
    std::vector<Shot> shots;
    double t0 = -1;
    int L = 0;
    // Set before SetActive because the first shots fall during activation, as the check on the
    // shots right after it shows. The first shot sets both the zero of time and L.
    BossBase::shotObserver = [&](int e, int l) {
      if (t0 < 0) {
        t0 = engine::Time::time;
        L = b->Lane();
      }
      // Lanes as steps on from L in the sweep order 1 -> 2 -> 3 -> 1.
      const int rel = (l - L + 3) % 3;
      // With L = 2, a shot in lane 1 gives (1 - 2 + 3) % 3 = 2; the added 3 keeps the remainder
      // from going negative. Times are rounded to hundredths so that tiny differences do not upset
      // the sort.
      shots.push_back({std::round((engine::Time::time - t0) * 100) / 100, e, rel});
    };
    gm()->TargetBoss = engine::Ref<engine::GameObject>(made);
    made->SetActive(true);
    ASSERT_EQ(b->stage(), Boss::Stage::攻擊) << c.what;
    ASSERT_FALSE(shots.empty()) << c.what;
    Seconds(c.horizon + 0.05);
    std::vector<Shot> seen;
    for (const auto& x : shots)
      if (x.t <= c.horizon) seen.push_back(x);
    std::sort(seen.begin(), seen.end());
    auto want = c.shots;
    std::sort(want.begin(), want.end());
    // Must stop the case here, since the loop below indexes both lists by the length of the
    // expected one.
    ASSERT_EQ(seen.size(), want.size()) << c.what;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(seen[i].t, want[i].t, 0.02) << c.what << " shot " << i;
      EXPECT_EQ(seen[i].entry, want[i].entry) << c.what << " shot " << i;
      EXPECT_EQ(seen[i].lane, want[i].lane) << c.what << " shot " << i << " (L " << L << ")";
    }
    // The observer is static and refers to locals of this loop pass, so it is removed before they
    // go out of scope.
    BossBase::shotObserver = nullptr;
    TearDown();
  }
}

// The bullet entries of the stage's bosses, built in row order: names count the bosses of this
// battle and the slot, templates follow the kind, and each entry has a pool of 15 movers.
TEST_F(BossRulesScene, BulletEntriesAndPools) {
  ASSERT_TRUE(Start(boss_test::BossStage(0)));
  ASSERT_EQ(gm()->BossTran->childCount(), 2);
  struct Case {
    int boss, entry;
    const char* name;
    const char* perfab;
    float hp, atk, speed;
    int itemNo;
    Stetas::Type type;
  };
  // The boss is a child index from 0, the entry a number from 1. An entry with item number 0 takes
  // the template named after its boss and acts as 道具; the one with item number 1 takes an enemy
  // template and is a 召喚.
  const Case cases[] = {
      {0, 1, "Boss1_子彈1", "Perfab/Enemy/Bullot/BossBullot_1001_01", 100, 3, 6, 0, Stetas::Type::道具},
      {0, 2, "Boss1_子彈2", "Perfab/Enemy/Boss_Weapon/Enemy_1", 80, 30, 5, 1, Stetas::Type::召喚},
      {1, 1, "Boss2_子彈1", "Perfab/Enemy/Bullot/BossBullot_1002_01", 100, 3, 6, 0, Stetas::Type::道具},
  };
  for (const auto& c : cases) {
    Boss* b = gm()->BossTran->GetChild(c.boss)->gameObject()->GetComponent<Boss>();
    ASSERT_NE(b, nullptr);
    ASSERT_GE(static_cast<int>(b->bullotList.size()), c.entry) << c.name;
    const auto& item = b->bullotList[c.entry - 1];
    EXPECT_EQ(item->IteamName, c.name);
    EXPECT_EQ(item->IteamPerfab, c.perfab) << c.name;
    EXPECT_FLOAT_EQ(item->Hp, c.hp) << c.name;
    EXPECT_FLOAT_EQ(item->Atk, c.atk) << c.name;
    EXPECT_FLOAT_EQ(item->Speed, c.speed) << c.name;
    EXPECT_EQ(item->ItemNo, c.itemNo) << c.name;
    // The pool is found by the entry's name, so two entries with equal names could not be told
    // apart here.
    engine::Transform* pool = Pool(gm()->iteamGround_Enemy.get(), c.name);
    ASSERT_NE(pool, nullptr) << c.name;
    EXPECT_EQ(pool->childCount(), BossTable::kPoolSize) << c.name;
    for (auto* o : pool->children()) {
      EXPECT_FALSE(o->gameObject()->activeSelf()) << c.name;
      auto* st = o->gameObject()->GetComponent<Stetas>();
      ASSERT_NE(st, nullptr) << c.name;
      // Each mover refers to the very entry in the boss's list, so a change to that entry reaches
      // the whole pool.
      EXPECT_EQ(st->iteam, item) << c.name;
      EXPECT_EQ(st->type, c.type) << c.name;
    }
  }
  EXPECT_EQ(gm()->BossTran->GetChild(1)->gameObject()->GetComponent<Boss>()->bullotList.size(), 1u);
}

// The battle's own boss portraits: one per boss number, 2 apart from 1001 on; the tutorial has
// only the model 1000, left of the others.
TEST_F(BossRulesScene, BattlePortraits) {
  struct Case {
    int clearStage, stage;
    std::map<int, float> x;  // portrait number -> local x
  };
  // The position follows from the number as (number - 1001) × 2, which puts the tutorial's 1000 at
  // -2.
  const Case cases[] = {{0, 0, {{1001, 0.f}, {1002, 2.f}}}, {-1, 1, {{1000, -2.f}}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Start(boss_test::BossStage(c.stage, c.clearStage)));
    BossInit* bi = BossInit::instance;
    ASSERT_NE(bi, nullptr);
    // Comparing the sizes as well as the entries shows that no portrait is built for a boss this
    // battle does not have.
    EXPECT_EQ(bi->bossDic.size(), c.x.size()) << c.clearStage;
    EXPECT_EQ(bi->texTure.size(), c.x.size()) << c.clearStage;
    for (const auto& [no, x] : c.x) {
      ASSERT_TRUE(bi->bossDic.count(no) && bi->bossDic[no]) << no;
      engine::GameObject* model = bi->bossDic[no].get();
      EXPECT_EQ(model->transform()->parent(), bi->bossTran.get()) << no;
      EXPECT_FLOAT_EQ(model->transform()->localPosition.x, x) << no;
      EXPECT_TRUE(model->activeSelf()) << no;
      auto* cam = model->GetComponentInChildren<engine::Camera>(true);
      ASSERT_NE(cam, nullptr) << no;
      EXPECT_EQ(cam->targetTexture, bi->texTure[std::to_string(no)]) << no;
      EXPECT_EQ(cam->backgroundColor.a, 0.f) << no << ": the figure stands on the banner, not on a square";
    }
    TearDown();
  }
}

// A banner shown while another is still on screen takes its place: the boss's never lies over
// a wave's, and it shows the portrait of the boss that comes.
TEST_F(BossRulesScene, OneBannerAtATime) {
  ASSERT_TRUE(Start(boss_test::BossStage(0, 0)));
  WaveManager* waves = gm()->waveManager.get();
  ASSERT_NE(waves, nullptr);
  // The template banner is a child of the same parent as its copies, so it is left out by
  // identity; hidden banners do not count either.
  auto shown = [waves] {
    std::vector<WaveView*> out;
    for (engine::Transform* t : waves->transform()->children())
      if (t->gameObject() != waves->waveViewPerfab.get() && t->gameObject()->activeSelf())
        if (auto* v = t->gameObject()->GetComponent<WaveView>()) out.push_back(v);
    return out;
  };
  waves->SetWave(2, WaveView::Type::wave);
  // Five frames leave the wave banner still on screen when the boss's is asked for, which is the
  // overlap under test.
  Frames(5);
  waves->SetWave(1001, WaveView::Type::boss);
  Frames(1);
  const std::vector<WaveView*> now = shown();
  ASSERT_EQ(now.size(), 1u);
  ASSERT_EQ(now[0]->viewObjs.size(), 2u);
  EXPECT_FALSE(now[0]->viewObjs[0]->activeSelf()) << "the wave part";
  EXPECT_TRUE(now[0]->viewObjs[1]->activeSelf()) << "the boss part";
  auto* portrait = now[0]->BossWave->GetComponentInChildren<engine::RawImage>(true);
  ASSERT_NE(portrait, nullptr);
  EXPECT_EQ(portrait->texture, BossInit::instance->texTure["1001"]);
  Seconds(4);
  EXPECT_TRUE(shown().empty()) << "gone again within a few seconds";
}

}  // namespace
