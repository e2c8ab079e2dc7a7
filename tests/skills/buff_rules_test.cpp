// What each buff level does to the equipped items, the player and the shots, checked against the
// buff catalogue's own rules rather than against the handlers' code; and the info-text numbers.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "battle/player.h"
#include "skills/buff_manager.h"
#include "skills/skill_data.h"
#include "tests/battle/battle_fixture.h"

namespace {

using ReadCsv::AttributesType;
using ReadCsv::IteamType;

// Five equipped items of different kinds and attributes, all at the same round numbers.
struct Layout {
  IteamType type;
  AttributesType attr;
};
// The touched lists in the stat table index into this array: weapons sit at 0 and 3, magic at 1
// and 4, the one summon at 2. Reordering the entries would shift what those lists mean.
constexpr Layout kSlots[] = {{IteamType::武具, AttributesType::刃},
                             {IteamType::魔法, AttributesType::火},
                             {IteamType::召喚, AttributesType::水},
                             {IteamType::武具, AttributesType::打},
                             {IteamType::魔法, AttributesType::風}};
constexpr int kSlotCount = 5;
constexpr float kStart = 100;

class BuffRules : public battle_test::BattleFixture {
 protected:
  BuffManager& bm() { return *BuffManager::instance; }
  SO_Iteam& slot(int i) { return *gm()->SkillButtonLists[i]->iteamData; }
  ISkill& buff(const std::string& name) { return *bm().BuffsDic.Find(name); }
  // Runs the handler once per level, so three takes pass through levels 1, 2 and 3 and leave their
  // effects stacked, unlike a single run at level 3.
  void Take(const std::string& name, int times = 1) {
    for (int i = 0; i < times; ++i) buff(name).action();
  }
  // Gives back false instead of asserting, so callers wrap it in ASSERT_TRUE and stop there. The
  // size test stands after Start because there is no battle to look at until that succeeds.
  bool StartWithFiveSlots() {
    battle_test::BattleSetup s;
    s.items = {"箭矢", "火球", "史萊姆", "鐵鎚", "風刃"};
    if (!Start(s) || gm()->SkillButtonLists.size() < kSlotCount) return false;
    for (int i = 0; i < kSlotCount; ++i) {
      SO_Iteam& it = slot(i);
      it.type = kSlots[i].type;
      it.attributesType = kSlots[i].attr;
      it.Hp = it.Mp = kStart;
      it.atkUp = it.repel = 0;
    }
    return true;
  }
  // A fresh fired object's combat stats.
  Stetas* Shot(Stetas::Type type, std::shared_ptr<SO_Iteam> item) {
    engine::GameObject* obj = engine::GameObject::Create("Shot", gm()->transform());
    Stetas* st = obj->AddComponent<Stetas>();
    st->type = type;
    st->iteam = std::move(item);
    return st;
  }
};

// ---- stat buffs ----

enum class Stat { Hp, Mp, AtkUp, Repel };
// How level L changes a touched item's stat x.
enum class Rule {
  Add,       // x += v
  AddTimesL, // x += L × v
  Grow,      // x += L × v × x
  Cut,       // x −= L × v × x, then the slot shows (and keeps) a whole number
  SaveTenth, // x −= L × x ÷ 10 rounded to the nearest, halves to even
};

// Works out one level's change from the value the level before left, so a caller folds it over L =
// 1, 2, 3. Cut with v = 0.18 takes 100 to 82, then 52.48 shown as 52, then 23.92 shown as 24.
// SaveTenth takes 100 to 90, then 72 and, as 21.6 rounds to 22, 50.
double Apply(Rule rule, double v, int L, double x) {
  switch (rule) {
    case Rule::Add: return x + v;
    case Rule::AddTimesL: return x + L * v;
    case Rule::Grow: return x + L * v * x;
    case Rule::Cut: return std::nearbyint(x - L * v * x);
    case Rule::SaveTenth: return x - std::nearbyint(L * x / 10.0);
  }
  return x;
}

float& StatOf(SO_Iteam& it, Stat s) {
  switch (s) {
    case Stat::Hp: return it.Hp;
    case Stat::Mp: return it.Mp;
    case Stat::AtkUp: return it.atkUp;
    case Stat::Repel: return it.repel;
  }
  return it.Hp;
}

TEST_F(BuffRules, StatBuffsChangeTheRightItemsByTheirAmount) {
  struct Case {
    const char* buff;
    Stat stat;
    Rule rule;
    double v;
    std::vector<int> touched;  // slots of kSlots the buff acts on
    double playerAtkUp = 0;    // per level
    double playerMpUp = 0;     // per level
    bool thunder = false;      // slot 4 is a thunder item instead of a wind one
  };
  const std::vector<int> all = {0, 1, 2, 3, 4};
  const Case cases[] = {
      {"攻擊力提升", Stat::AtkUp, Rule::Add, 0, {}, 10},
      {"耐久度提升", Stat::Hp, Rule::Grow, 0.10, all},
      {"堅硬武具", Stat::Hp, Rule::Grow, 0.12, {0, 3}},
      {"穩固魔力", Stat::Hp, Rule::Grow, 0.12, {1, 4}},
      {"強健生物", Stat::Hp, Rule::Grow, 0.12, {2}},
      {"武具強化", Stat::AtkUp, Rule::Add, 12, {0, 3}},
      {"魔力強化", Stat::AtkUp, Rule::Add, 12, {1, 4}},
      {"召靈強化", Stat::AtkUp, Rule::Add, 12, {2}},
      {"銳化刀刃", Stat::AtkUp, Rule::Add, 15, {0}},
      {"堅刃", Stat::Hp, Rule::Grow, 0.15, {0}},
      {"強化衝擊", Stat::AtkUp, Rule::Add, 15, {3}},
      {"硬化", Stat::Hp, Rule::Grow, 0.15, {3}},
      {"烈炎", Stat::AtkUp, Rule::Add, 18, {1}},
      {"召炎", Stat::Mp, Rule::Cut, 0.18, {1}},
      {"止水", Stat::AtkUp, Rule::Add, 18, {2}},
      {"引水", Stat::Mp, Rule::Cut, 0.18, {2}},
      {"狂風", Stat::AtkUp, Rule::AddTimesL, 18, {4}},
      {"呼風", Stat::Mp, Rule::Cut, 0.18, {4}},
      {"響雷", Stat::AtkUp, Rule::AddTimesL, 18, {4}, 0, 0, true},
      {"喚雷", Stat::Mp, Rule::Cut, 0.18, {4}, 0, 0, true},
      {"魔力節約", Stat::Mp, Rule::SaveTenth, 0, all},
      {"凝縮魔力", Stat::AtkUp, Rule::Add, 18, all, 0, -5},
      {"召靈附能 - 發勁", Stat::Repel, Rule::Add, 1, all},
  };
  // Three levels tell a fixed step from a growing one: 18 a level gives 54 under Add, but 18 + 36
  // + 54 = 108 under AddTimesL.
  constexpr int kLevels = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buff);
    ASSERT_TRUE(StartWithFiveSlots());
    if (c.thunder) slot(4).attributesType = AttributesType::雷;
    // The helper resets the items but not the player, so the player's bonuses are compared as
    // differences from here.
    const float atkUp = player().AtkUp;
    const float mpUp = player().mpUp;
    Take(c.buff, kLevels);
    // A handler at its maximum does nothing, so a buff with fewer than three levels stops here
    // rather than showing up as a wrong stat.
    ASSERT_EQ(buff(c.buff).buffLevel, kLevels);
    for (int i = 0; i < kSlotCount; ++i) {
      const bool touched = std::find(c.touched.begin(), c.touched.end(), i) != c.touched.end();
      for (Stat s : {Stat::Hp, Stat::Mp, Stat::AtkUp, Stat::Repel}) {
        double want = s == Stat::AtkUp || s == Stat::Repel ? 0 : kStart;
        if (touched && s == c.stat)
          for (int L = 1; L <= kLevels; ++L) want = Apply(c.rule, c.v, L, want);
        // The tolerance is relative, about 0.17 for a want of 171.6, with a floor of 0.001 so that
        // a want of 0 still has some room.
        EXPECT_NEAR(StatOf(slot(i), s), want, 1e-3 * std::max(1.0, std::fabs(want)))
            << "slot " << i << " stat " << static_cast<int>(s);
      }
    }
    EXPECT_NEAR(player().AtkUp - atkUp, kLevels * c.playerAtkUp, 1e-4);
    EXPECT_NEAR(player().mpUp - mpUp, kLevels * c.playerMpUp, 1e-4);
    // googletest calls SetUp and TearDown once per test, so ending a battle by hand here means
    // Start must work after a TearDown, and TearDown must bear the second call at the end of the
    // test.
    TearDown();
  }
}

// The saving's cut is a tenth of L × MP brought to the nearest whole number with halves to even,
// also where L × 0.1 is not exact in binary (level 3).
TEST_F(BuffRules, MpSavingRoundsExactHalvesToEven) {
  struct Case {
    float mp;
    int level;  // the level the take reaches
    float want;
  } cases[] = {
      {25, 1, 23},  // 2.5 -> 2
      {35, 1, 31},  // 3.5 -> 4
      {15, 3, 11},  // 4.5 -> 4
      {35, 3, 25},  // 10.5 -> 10
      {25, 3, 17},  // 7.5 -> 8
      {13, 5, 7},   // 6.5 -> 6
      {40, 2, 32},  // 8, no half
  };
  ASSERT_TRUE(StartWithFiveSlots());
  for (const auto& c : cases) {
    // The action raises the level before it uses it, so the level is set one short: for 15 MP at
    // level 3 it starts from 2, cuts 4.5 rounded to 4 and leaves 11. One battle serves the whole
    // table because both inputs are set afresh.
    buff("魔力節約").buffLevel = c.level - 1;
    slot(0).Mp = c.mp;
    Take("魔力節約");
    EXPECT_FLOAT_EQ(slot(0).Mp, c.want) << c.mp << " at level " << c.level;
  }
}

// ---- the frame every handler shares ----

TEST_F(BuffRules, HandlerAtItsMaximumLevelChangesNothing) {
  ASSERT_TRUE(StartWithFiveSlots());
  auto hooks = [&] {
    return std::vector<size_t>{gm()->testAction.Count(),        gm()->IteamATKUp.Count(),
                               gm()->CreatIteam_AddDeath.Count(), gm()->magicAction.Count(),
                               gm()->damageCountAction.Count(),  gm()->damageInvokedAction.Count()};
  };
  int shots = 0;
  bm().roll = [&](int, int hi) {
    if (hi == 3) ++shots;  // a lane pick: something was fired
    return 0;
  };
  for (auto& [name, s] : bm().BuffsDic) {
    SCOPED_TRACE(name);
    // Setting the level directly applies no effects, so one battle can serve the whole catalogue
    // as long as each handler leaves it alone.
    s.buffLevel = s.data.maxLevel;
    const auto before = hooks();
    const float atkUp = player().AtkUp, mpUp = player().mpUp;
    std::vector<float> stats;
    for (int i = 0; i < kSlotCount; ++i)
      for (Stat st : {Stat::Hp, Stat::Mp, Stat::AtkUp, Stat::Repel}) stats.push_back(StatOf(slot(i), st));
    s.action();
    EXPECT_EQ(s.buffLevel, s.data.maxLevel);
    EXPECT_EQ(hooks(), before);
    EXPECT_FLOAT_EQ(player().AtkUp, atkUp);
    EXPECT_FLOAT_EQ(player().mpUp, mpUp);
    std::vector<float> after;
    for (int i = 0; i < kSlotCount; ++i)
      for (Stat st : {Stat::Hp, Stat::Mp, Stat::AtkUp, Stat::Repel}) after.push_back(StatOf(slot(i), st));
    EXPECT_EQ(after, stats);
  }
  // Read once after the loop, as these two gather traces of the whole catalogue: a cost bar left
  // behind or a shot fired by one of the handlers.
  EXPECT_TRUE(bm().MpCostBar.empty());
  EXPECT_EQ(shots, 0);
}

// ---- hook buffs ----

TEST_F(BuffRules, HookBuffsSubscribeOncePerLevelWhereTheyAct) {
  // An unscoped enum, so that a value can index the counts vector; its order has to match the
  // order in which counts lists the hooks.
  enum Hook { Test, AtkUp, AddDeath, Magic, DamageCount, DamageInvoked, kHooks };
  struct Case {
    const char* buff;
    Hook hook;
    int perLevel;  // subscriptions a level adds; 0: one that each level replaces
  } cases[] = {
      {"雙重施法", Test, 1},           {"雙重投擲", Test, 1},
      {"雙重召喚", Test, 1},           {"千變", AtkUp, 1},
      {"魔力回收", Test, 1},           {"破滅衝擊", AddDeath, 1},
      {"再生", AddDeath, 1},           {"魔源回歸", Magic, 1},
      {"召靈附能 - 轉命", DamageInvoked, 1}, {"召命 - 史萊姆", Test, 0},
      {"召命 - 巨大史萊姆", Test, 0},  {"創炎 - 火球", DamageCount, 0},
      {"生津 - 水矛", DamageCount, 0}, {"狂嵐 - 風刃", DamageCount, 0},
      {"鍊雷 - 電矢", DamageCount, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buff);
    ASSERT_TRUE(StartWithFiveSlots());
    auto counts = [&] {
      return std::vector<size_t>{gm()->testAction.Count(),        gm()->IteamATKUp.Count(),
                                 gm()->CreatIteam_AddDeath.Count(), gm()->magicAction.Count(),
                                 gm()->damageCountAction.Count(),  gm()->damageInvokedAction.Count()};
    };
    const auto before = counts();
    Take(c.buff, 3);
    auto want = before;
    // Three takes leave three more subscriptions for a stacking buff, but just one more where each
    // level replaces the last. The other entries keep their old counts, so a subscription on a
    // wrong hook fails as well.
    want[c.hook] += c.perLevel ? 3 * c.perLevel : 1;
    EXPECT_EQ(counts(), want);
    TearDown();
  }
}

// What the hooks of the shot buffs do to one shot, by the shot and the roll.
TEST_F(BuffRules, ShotHooksActOnTheirShotsOnly) {
  struct Case {
    const char* name;
    const char* buff;
    Stetas::Type type;
    IteamType kind;
    const char* item;  // the item's name
    // The roll matters in the rebirth cases, where 10 still acts and 11 does not; the weapon case
    // uses 99 to show that breaking into a shockwave needs no luck.
    int roll;
    size_t shattering, regeneration;
  } cases[] = {
      {"weapon breaks into a shockwave", "破滅衝擊", Stetas::Type::道具, IteamType::武具, "箭矢", 99, 1, 0},
      {"magic is no weapon", "破滅衝擊", Stetas::Type::道具, IteamType::魔法, "火球", 0, 0, 0},
      {"a summoned weapon is no item shot", "破滅衝擊", Stetas::Type::召喚, IteamType::武具, "箭矢", 0, 0, 0},
      {"summon reborn on a roll of 10", "再生", Stetas::Type::召喚, IteamType::召喚, "史萊姆", 10, 0, 1},
      {"not on 11", "再生", Stetas::Type::召喚, IteamType::召喚, "史萊姆", 11, 0, 0},
      {"giant slime never", "再生", Stetas::Type::召喚, IteamType::召喚, "巨大史萊姆", 0, 0, 0},
      {"nekomata never", "再生", Stetas::Type::召喚, IteamType::召喚, "貓又", 0, 0, 0},
      {"phoenix never", "再生", Stetas::Type::召喚, IteamType::召喚, "鳳凰", 0, 0, 0},
      {"an item shot is no summon", "再生", Stetas::Type::道具, IteamType::召喚, "史萊姆", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartWithFiveSlots());
    Take(c.buff);
    auto item = std::make_shared<SO_Iteam>();
    item->IteamName = c.item;
    item->type = c.kind;
    Stetas* st = Shot(c.type, item);
    bm().roll = [&](int, int) { return c.roll; };
    gm()->CreatIteam_AddDeath.Invoke(st);
    EXPECT_EQ(st->gameObject()->GetComponents<ShatteringShock>().size(), c.shattering);
    EXPECT_EQ(st->gameObject()->GetComponents<Regeneration>().size(), c.regeneration);
    TearDown();
  }
}

TEST_F(BuffRules, SwitchBonusOnlyWhenTheItemChanges) {
  ASSERT_TRUE(StartWithFiveSlots());
  // Two takes leave two subscriptions, so the bonus of 40 is what stands on the shot after both
  // have run.
  Take("千變", 2);
  struct Case {
    // Null means nothing was used before, which counts as a change; the same pointer on both sides
    // does not.
    SO_Iteam* previous;
    int item;
    float want;
  } cases[] = {{nullptr, 0, 40}, {&slot(0), 1, 40}, {&slot(1), 1, 0}};
  for (const auto& c : cases) {
    Stetas* st = Shot(Stetas::Type::道具, gm()->SkillButtonLists[c.item]->iteamData);
    gm()->IteamATKUp.Invoke(c.previous, &slot(c.item), st);
    EXPECT_FLOAT_EQ(st->BuffAtkUp, c.want) << "slot " << c.item;
  }
}

TEST_F(BuffRules, MpRefundGivesHalfTheCostOnAChanceOfTwenty) {
  ASSERT_TRUE(StartWithFiveSlots());
  Take("魔力回收");
  struct Case {
    // The chance includes its bound, so 20 refunds and 21 does not; the gain of 50 is half of the
    // 100 MP that the slots start with.
    int roll;
    float gain;
  } cases[] = {{0, 50}, {20, 50}, {21, 0}, {99, 0}};
  for (const auto& c : cases) {
    player().mp = 10;
    bm().roll = [&](int, int) { return c.roll; };
    // The result is tested in two steps: it must hold a value, and that value must be false so
    // that the normal use goes on.
    auto handled = gm()->testAction.Invoke(&player(), &slot(0));
    ASSERT_TRUE(handled);
    EXPECT_FALSE(*handled) << "the refund never replaces the use";
    EXPECT_FLOAT_EQ(player().mp, 10 + c.gain) << "roll " << c.roll;
  }
}

TEST_F(BuffRules, LifeDrainHealsTheDealerUpToItsMaximum) {
  struct Case {
    // The share and the number of heals both grow with the level: 5% once gives 50, 10% twice
    // gives 200, 15% three times gives 450. From 990 the 50 is cut off at the maximum.
    int level;
    float hp, want;  // of a maximum of 1000
  } cases[] = {{1, 500, 550}, {2, 500, 700}, {3, 500, 950}, {1, 990, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_TRUE(StartWithFiveSlots());
    Take("召靈附能 - 轉命", c.level);
    Stetas* st = Shot(Stetas::Type::召喚, nullptr);
    st->HpMax = 1000;
    st->Hp = c.hp;
    gm()->damageInvokedAction.Invoke(st->gameObject());
    EXPECT_FLOAT_EQ(st->Hp, c.want);
    TearDown();
  }
}

// ---- info text numbers ----

TEST(BuffInfoNumbers, MarkerNumbersAreDecimalsTimesTheLevel) {
  // Between $ marks the number is multiplied by the level and rounded with halves to even; between
  // @ marks it is divided by the level and rounded up, so -10 / 3 = -3.33 becomes -3 and 0.3
  // becomes 1. A leading plus is dropped.
  struct Case {
    const char* info;
    int level;
    const char* want;
  } cases[] = {
      {"$0.1$", 5, "0"},   // 0.5 -> 0, though 0.1 is a little more than a tenth in binary
      {"$0.7$", 5, "4"},   // 3.5 -> 4, though 0.7 is a little less than it reads
      {"$0.3$", 5, "2"},   // 1.5 -> 2
      {"$-2.5$", 1, "-2"}, // halves to even on both sides
      {"$-3.5$", 1, "-4"},
      {"$+12$", 3, "36"},
      {"$1e1$", 3, "30"},  // an exponent form still reads
      {"@0.3@", 1, "1"},
      {"@-10@", 3, "-3"},  // rounded up
      {"@2.4@", 2, "2"},   // 1.2 -> 2
      {"@7.5@", 5, "2"},   // 1.5 -> 2
      {"@6@", 3, "2"},     // exact
  };
  for (const auto& c : cases) {
    auto got = ParseBuffInfo(c.info, c.level);
    ASSERT_TRUE(got) << c.info;
    EXPECT_EQ(*got, c.want) << c.info << " at level " << c.level;
  }
}

}  // namespace

namespace {

// The shot buffs in a real use of a skill slot: the component rides the fired object and acts
// when it goes.
class ShotBuffFlow : public BuffRules {
 protected:
  // Uses slot i in the given lane and returns the object expected to be fired, or null when the
  // pool is missing or empty. The pool's first child is noted before SetSkill, because that call
  // may take it out of the pool.
  engine::GameObject* FireSlot(int i, int lane) {
    PressLane(lane);
    player().mp = player().mpMax * 10;
    gm()->Skill = gm()->SkillButtonLists[i]->iteamData;
    engine::Transform* pool = Pool(gm()->iteamGround_Player.get(), slot(i).IteamName);
    engine::GameObject* next = pool && pool->childCount() > 0 ? pool->GetChild(0)->gameObject() : nullptr;
    gm()->SetSkill();
    return next;
  }
  std::vector<CircleCheck*> Circles(int lane) {
    std::vector<CircleCheck*> out;
    for (auto* c : gm()->EnemyPoints[lane]->children())
      if (auto* cc = c->gameObject()->GetComponent<CircleCheck>()) out.push_back(cc);
    return out;
  }
};

TEST_F(ShotBuffFlow, BrokenWeaponLeavesOneCircleCarryingItsCost) {
  struct Case {
    int levels;
    bool broken;
    size_t circles;
  } cases[] = {{1, true, 1}, {2, true, 2}, {1, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + (c.broken ? " broken" : " whole"));
    ASSERT_TRUE(StartWithFiveSlots());
    // A cost with a fraction shows how the circle stores it: 37.9 must arrive as 37, where
    // rounding would give 38.
    slot(0).Mp = 37.9f;
    Take("破滅衝擊", c.levels);
    engine::GameObject* shot = FireSlot(0, 2);
    ASSERT_NE(shot, nullptr);
    ASSERT_TRUE(shot->activeSelf());
    EXPECT_EQ(shot->GetComponents<ShatteringShock>().size(), static_cast<size_t>(c.levels));
    // Moved before the shot goes, so the circle's x can be traced to where the weapon was and not
    // to where it was fired from.
    shot->transform()->localPosition = {1.5f, shot->transform()->localPosition.y, 0};
    // HP at 0 is what makes the shot count as broken; with 1 left the same deactivation must leave
    // no circle.
    shot->GetComponent<Stetas>()->Hp = c.broken ? 0 : 1;
    shot->SetActive(false);
    Frames(1);
    auto circles = Circles(2);
    ASSERT_EQ(circles.size(), c.circles);
    for (auto* circle : circles) {
      EXPECT_EQ(circle->MP, 37);
      EXPECT_FLOAT_EQ(circle->transform()->localPosition.x, 1.5f);
    }
    // Checked for the whole weapon too, since the object is reused and a leftover component would
    // act again on its next use.
    EXPECT_TRUE(shot->GetComponents<ShatteringShock>().empty()) << "the component stays for the next use";
    TearDown();
  }
}

}  // namespace

namespace {

TEST_F(ShotBuffFlow, RebornSummonComesBackOnceWhereItWent) {
  ASSERT_TRUE(StartWithFiveSlots());
  Take("再生");
  // A roll of 0 lies within the chance of rebirth, so the outcome does not depend on luck.
  bm().roll = [](int, int) { return 0; };
  engine::GameObject* summon = FireSlot(2, 1);
  ASSERT_NE(summon, nullptr);
  // The pooled slime is used for the first time: its kind comes from its template.
  ASSERT_EQ(summon->GetComponents<Regeneration>().size(), 1u);
  summon->transform()->localPosition = {2.25f, summon->transform()->localPosition.y, 0};
  summon->SetActive(false);
  Frames(1);
  std::vector<engine::GameObject*> again;
  // An object that is still switched off does not count, so what remains is the returned summon.
  for (auto* c : gm()->EnemyPoints[1]->children())
    if (c->gameObject()->activeSelf() && c->gameObject()->name == slot(2).IteamName) again.push_back(c->gameObject());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_FLOAT_EQ(again[0]->transform()->localPosition.x, 2.25f);
  auto* st = again[0]->GetComponent<Stetas>();
  EXPECT_EQ(st->roadNo, 1);
  if (st->Skill) {
    EXPECT_FALSE(st->Skill->enabled()) << "a reborn summon comes without its behaviour";
  }
  EXPECT_TRUE(again[0]->GetComponents<Regeneration>().empty()) << "a reborn summon is not reborn again";
  EXPECT_TRUE(summon->GetComponents<Regeneration>().empty());
}

}  // namespace

namespace {

// A full spell meter fires the buff's own item into the drawn lane with its behaviour on.
TEST_F(ShotBuffFlow, SpellMeterFiresItsItemIntoTheDrawnLane) {
  ASSERT_TRUE(StartWithFiveSlots());
  Take("鍊雷 - 電矢");
  // The drawn number is the lane, so 2 sends the bolt to lane 2, where bolts looks.
  bm().roll = [](int, int) { return 2; };
  gm()->damageCountAction.Invoke(1799.9f);  // 1799 counted: one short
  auto bolts = [&] {
    std::vector<engine::GameObject*> out;
    for (auto* c : gm()->EnemyPoints[2]->children())
      if (c->gameObject()->activeSelf() && c->gameObject()->name == "電矢") out.push_back(c->gameObject());
    return out;
  };
  EXPECT_TRUE(bolts().empty());
  gm()->damageCountAction.Invoke(1.f);
  auto fired = bolts();
  ASSERT_EQ(fired.size(), 1u);
  auto* st = fired[0]->GetComponent<Stetas>();
  EXPECT_EQ(st->roadNo, 2);
  if (st->Skill) {
    EXPECT_TRUE(st->Skill->enabled());
  }
  // The meter starts again from 0 once 1800 has been reached.
  EXPECT_EQ(bm().FindDir("鍊雷 - 電矢")->count, 0);
}

}  // namespace
