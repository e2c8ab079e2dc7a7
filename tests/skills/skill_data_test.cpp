// The buff catalogue rules that need no battle: info markers, table faults, the class draw,
// offers, the passive-skill selectors, the shockwave damage and the hook raise rules.
#include <gtest/gtest.h>

#include <set>

#include "battle/battle_event.h"
#include "data/read_csv.h"
#include "engine/engine.h"
#include "skills/buff_manager.h"
#include "skills/iteam_skills.h"
#include "skills/player_skill_manager.h"
#include "skills/skill_data.h"

namespace {

// A number between two $ is multiplied by the level, and one between two @ is divided by it and
// rounded up, so @10@ at level 3 is 3.33 and reads 4. The closing marker also swallows the
// character after it: the space before % goes in the first case, and the x in "$5$x" goes as well.
TEST(ParseBuffInfo, MarkersBecomeNumbersForTheLevel) {
  struct Case {
    const char* info;
    int level;
    const char* want;
  } cases[] = {
      {"ATK +$10$ %", 3, "ATK +30%"},
      {"every @3@ s", 2, "every 2s"},
      {"$5$x", 3, "15"},
      {"$2.5$", 1, "2"},  // halves to even
      {"$3.5$", 1, "4"},
      {"@10@", 3, "4"},   // rounded up
      {"@15@ 秒", 2, "8秒"},
      {"$$ab", 1, "b"},   // an empty marker still drops the next character
      {"攻擊 +$10$ %（目前）", 2, "攻擊 +20%（目前）"},
      {"累計 +$1$ ", 4, "累計 +4"},
  };
  for (const auto& c : cases) {
    auto got = ParseBuffInfo(c.info, c.level);
    ASSERT_TRUE(got) << c.info;
    EXPECT_EQ(*got, c.want) << c.info << " at level " << c.level;
  }
}

TEST(ParseBuffInfo, UnclosedOrNonNumericMarkerIsRefused) {
  // A huge number would come out as a negative amount.
  for (const char* bad : {"ATK +$10 %", "every @3 s", "$ten$ x", "ATK +$.5e38$ %", "every @-1e30@ s"}) {
    // The parser and the checker must agree on what is malformed. The parser refuses with an empty
    // result, while the checker needs no level and answers with a non-empty text.
    EXPECT_FALSE(ParseBuffInfo(bad, 1)) << bad;
    EXPECT_FALSE(CheckBuffInfo(bad).empty()) << bad;
  }
  // Stripping removes just the marker signs. The number stays unscaled and the space after the
  // closing marker survives, unlike in ParseBuffInfo.
  EXPECT_EQ(StripBuffMarkers("ATK +$10$ % every @3@ s"), "ATK +10 % every 3 s");
}

// The header takes index 0, so the first body row is row 1 in the error positions expected below.
ReadCsv::Table Rows(std::vector<ReadCsv::Row> body) {
  ReadCsv::Table t{{"name", "effect", "max", "note", "class"}};
  for (auto& r : body) t.push_back(r);
  return t;
}

// The names set plays the part of the known handlers. Row and column count from zero with the
// header included, and a duplicate is reported at its second appearance, hence row 2.
TEST(BuildSkillData, TableFaultsNameTheRow) {
  const std::set<std::string> names = {"A", "B"};
  struct Case {
    ReadCsv::Table rows;
    int row;
    int column;
  } cases[] = {
      {Rows({{"A", "x", "3", "", "1"}, {"C", "x", "3", "", "1"}}), 2, 0},   // no handler
      {Rows({{"A", "x", "3", "", "1"}, {"A", "x", "3", "", "2"}}), 2, 0},   // twice
      {Rows({{"A", "x", "three", "", "1"}}), 1, 2},                         // bad maximum
      {Rows({{"A", "x", "3", "", "one"}}), 1, 4},                           // bad class
      {Rows({{"A", "ATK +$10 %", "3", "", "1"}}), 1, 1},                    // unclosed marker
  };
  for (const auto& c : cases) {
    auto got = BuildSkillData(c.rows, names);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().row, c.row) << got.error().ToString();
    EXPECT_EQ(got.error().column, c.column) << got.error().ToString();
    EXPECT_EQ(got.error().table, "Csv/Buff");
  }
  // A maximum of "-" stands for no stated limit and becomes 999. The first body row receives
  // skillNo 2, and the class column ends up in Weight.
  auto ok = BuildSkillData(Rows({{"A", "ATK +$10$ %", "-", "", "1"}, {"B", "x", "4", "", "3"}}), names);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].maxLevel, 999);
  EXPECT_EQ((*ok)[0].skillNo, 2);
  EXPECT_EQ((*ok)[1].maxLevel, 4);
  EXPECT_EQ((*ok)[1].Weight, 3);
}

// Runs a lone BuffManager without a battle scene. The engine is reset on both sides of each test
// so that no object carries over, and tests replace roll when they need a fixed draw.
class BuffDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    obj = engine::GameObject::Create("BuffManager");
    bm = obj->AddComponent<BuffManager>();
  }
  void TearDown() override { engine::Engine::Reset(); }
  // Catalogue rows "name,class,max" over real handler names.
  void Catalogue(const std::vector<std::tuple<std::string, int, std::string>>& rows) {
    ReadCsv::Table t{{"name", "effect", "max", "note", "class"}};
    // The tuple order (name, class, max) differs from the column order, so the fields are
    // rearranged here.
    for (auto& [n, c, m] : rows) t.push_back({n, "x", m, "", std::to_string(c)});
    // SetAllSkill returns something truthy on a fault. A failed ASSERT leaves only this helper, so
    // the calling test would still run on.
    ASSERT_FALSE(bm->SetAllSkill(t));
  }
  engine::GameObject* obj = nullptr;
  BuffManager* bm = nullptr;
};

// A roll runs from 0 to 100 and the upper bounds 30, 40 and 100 are inclusive. Class 1 therefore
// owns 31 of the 101 values, class 2 ten and class 3 sixty.
TEST_F(BuffDrawTest, ClassBoundaries) {
  EXPECT_EQ(bm->GetTotalWeight(), 100);
  struct Case {
    int r, cls;
  } cases[] = {{0, 1}, {30, 1}, {31, 2}, {40, 2}, {41, 3}, {100, 3}};
  for (auto c : cases) EXPECT_EQ(bm->ClassOfRoll(c.r), c.cls) << "r=" << c.r;
  std::vector<int> order;
  for (auto& [k, w] : bm->weightDict) order.push_back(k);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(BuffDrawTest, HandlersAreTheFortyNames) {
  // Adding or removing a handler means changing this count too.
  EXPECT_EQ(bm->BuffFunc.size(), 40u);
}

TEST_F(BuffDrawTest, OfferNeverRepeatsNorOffersMaxed) {
  Catalogue({{"攻擊力提升", 3, "-"}, {"耐久度提升", 3, "1"}, {"堅硬武具", 3, "5"}, {"穩固魔力", 3, "5"},
             {"召炎", 1, "5"}});
  bm->BuffsDic.Find("耐久度提升")->buffLevel = 1;  // at its maximum
  // An upper bound of 101 marks the class roll; other calls pick an index. With the index stuck at
  // 0, three different names can come out only if each picked buff leaves the candidates. The
  // maxed one must be skipped as well, which leaves exactly three in class 3.
  bm->roll = [](int, int hi) { return hi == 101 ? 60 : 0; };  // always class 3, always the first
  auto offer = bm->GetSkillLists(3);
  ASSERT_EQ(offer.size(), 3u);
  std::set<std::string> names;
  for (auto* s : offer) names.insert(s->data.skillName);
  EXPECT_EQ(names, (std::set<std::string>{"攻擊力提升", "堅硬武具", "穩固魔力"}));
  EXPECT_EQ(offer[0]->data.skillName, "攻擊力提升");  // order of picking
}

// The first class roll, 35, falls in class 2, which has no rows, and the second, 10, falls in
// class 1. The fake has to change its answer, since a constant 35 would hit the empty class every
// time.
TEST_F(BuffDrawTest, EmptyClassIsRedrawn) {
  Catalogue({{"攻擊力提升", 3, "-"}, {"召炎", 1, "5"}});
  int calls = 0;
  // Class 2 has nothing: the next class roll lands on class 1.
  bm->roll = [&](int lo, int hi) {
    if (hi == 101) return ++calls == 1 ? 35 : 10;
    return 0;
  };
  auto offer = bm->GetSkillLists(1);
  ASSERT_EQ(offer.size(), 1u);
  EXPECT_EQ(offer[0]->data.skillName, "召炎");
  EXPECT_EQ(calls, 2);
}

// The roll is left at its default here, so the checks hold whatever is drawn: a request for five
// gets the three that can still rise, and full levels give an empty offer.
TEST_F(BuffDrawTest, OfferShrinksToWhatIsLeft) {
  Catalogue({{"攻擊力提升", 3, "1"}, {"召炎", 1, "1"}, {"雙重施法", 2, "1"}});
  EXPECT_EQ(bm->GetSkillLists(5).size(), 3u);
  for (auto& [n, s] : bm->BuffsDic) s.buffLevel = 1;
  EXPECT_TRUE(bm->GetSkillLists(3).empty());
  bm->BuffsDic.Find("召炎")->buffLevel = 0;
  auto one = bm->GetSkillLists(3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]->data.skillName, "召炎");
}

TEST_F(BuffDrawTest, HandlerAtMaximumChangesNothing) {
  Catalogue({{"攻擊力提升", 3, "2"}});
  ISkill* s = bm->BuffsDic.Find("攻擊力提升");
  s->action();
  s->action();
  // The third call comes at the maximum of 2 and must leave the level there.
  s->action();
  EXPECT_EQ(s->buffLevel, 2);
  EXPECT_FALSE(s->CheckCanLevelUp());
  EXPECT_FALSE(s->BuffLevelUp());
}

// Selectors 1 to 6 match one attribute each, 7 to 12 a pair, and 0 and 13 none. Every selector is
// tried against all seven listed attributes, so a surplus match fails just like a missing one.
TEST(PassiveSelectors, KindAndAttribute) {
  using A = ReadCsv::AttributesType;
  using K = ReadCsv::IteamType;
  EXPECT_TRUE(PlayerSkillManager::KindSelected(0, K::召喚));
  EXPECT_TRUE(PlayerSkillManager::KindSelected(1, K::武具));
  EXPECT_FALSE(PlayerSkillManager::KindSelected(1, K::魔法));
  EXPECT_TRUE(PlayerSkillManager::KindSelected(3, K::召喚));
  EXPECT_FALSE(PlayerSkillManager::KindSelected(4, K::武具));
  struct Case {
    int x;
    std::set<A> selected;
  } cases[] = {{1, {A::刃}},        {2, {A::打}},        {3, {A::火}},        {4, {A::雷}},
               {5, {A::風}},        {6, {A::水}},        {7, {A::雷, A::火}}, {8, {A::水, A::風}},
               {9, {A::風, A::雷}}, {10, {A::火, A::水}}, {11, {A::雷, A::水}}, {12, {A::風, A::火}},
               {0, {}},             {13, {}}};
  for (const auto& c : cases)
    for (A a : {A::打, A::刃, A::火, A::水, A::風, A::雷, A::No})
      EXPECT_EQ(PlayerSkillManager::AttributeSelected(c.x, a), c.selected.count(a) == 1)
          << "x=" << c.x << " attribute " << static_cast<int>(a);
}

// The expected values correspond to dividing by 15 at a hit of 1 and by 35 at 5, as in 70 / 35 x
// 20 = 40. A hit of 9 still gives 40, and a zero factor yields 1 rather than no damage.
TEST(CircleCheck, DamageFallsWithTheMonstersHit) {
  EXPECT_NEAR(CircleCheck::DamageFor(70, 1, 20), 70.f / 15.f * 20.f, 1e-3);
  EXPECT_NEAR(CircleCheck::DamageFor(70, 5, 20), 40.f, 1e-3);
  EXPECT_NEAR(CircleCheck::DamageFor(70, 9, 20), 40.f, 1e-3);
  EXPECT_EQ(CircleCheck::DamageFor(1, 5, 0), 1.f);
}

TEST(BattleHooks, RaiseRules) {
  BattleEvent<bool(float)> hook;
  int runs = 0;
  auto h = [&](float) {
    ++runs;
    return false;
  };
  hook.Add(h);
  hook.Add(h);
  hook.Add([&](float) {
    ++runs;
    return true;
  });
  auto r = hook.Invoke(1.f);
  EXPECT_EQ(runs, 3);  // the handler subscribed twice ran twice
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);  // the last subscriber's value
  // Subscribing h once more puts it last, so its false replaces the true as the result of the
  // whole call.
  hook.Add(h);
  EXPECT_FALSE(*hook.Invoke(1.f));
}

}  // namespace
