// The campaign driver's choices between battles: when a paid draw waits for a level-up, and when
// the recommended set replaces what is equipped.
#include <gtest/gtest.h>

#include "app/campaign_policy.h"

namespace {

using app::CampaignPolicy;

// DrawNow takes plain numbers, so the rule is tested without a running campaign. The price must be
// payable first; then a level-up that is affordable, or within two battles' income, makes the draw
// wait.
TEST(CampaignPolicy, ADrawWaitsForALevelUpWithinReach) {
  struct Case {
    const char* name;
    int coins, price, levelCost, income;
    bool draw;
  };
  // A shortfall of 2000 - 1200 = 800 is exactly two battles at 400, so the limit itself still
  // holds the draw back, while 4000 - 1100 = 2900 lies beyond it. With an income of 0 the missing
  // 3000 never comes within reach, so the draw goes ahead.
  const Case cases[] = {
      {"cannot pay", 979, 980, 0, 500, false},
      {"top level: nothing to save for", 980, 980, 0, 500, true},
      {"the level-up is affordable and goes first", 2000, 980, 2000, 500, false},
      {"short by two battles' pay: keep the coins", 1200, 980, 2000, 400, false},
      {"short by more than two battles' pay: draw", 1100, 980, 4000, 400, true},
      {"no income known: only an affordable level-up holds the draw back", 1000, 980, 4000, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CampaignPolicy::DrawNow(c.coins, c.price, c.levelCost, c.income), c.draw) << c.name;
}

ReadCsv::SO_Iteam Item(float atk, float mp, float level = 1, float levelup = 10) {
  ReadCsv::SO_Iteam it;
  it.Atk = atk;
  it.Mp = mp;
  it.Hp = 1;
  it.level = level;
  it.levelup = levelup;
  return it;
}

TEST(CampaignPolicy, ItemWorthCountsTheLevelsGain) {
  EXPECT_FLOAT_EQ(CampaignPolicy::ItemWorth(Item(100, 10)), 10.f);
  // Level 3 is two steps above level 1, so 100 / 10 = 10 grows by 2 * 10 % to 12; compounding
  // would give 12.1.
  EXPECT_FLOAT_EQ(CampaignPolicy::ItemWorth(Item(100, 10, 3)), 12.f) << "two levels of 10 % each";
}

TEST(CampaignPolicy, TheRecommendedSetReplacesOnlyWhatItDoesNotLoseTo) {
  const auto arrow = Item(100, 10), fire = Item(150, 20), hammer = Item(250, 35);
  const std::vector<std::string> two{"arrow", "fire"}, five{"arrow", "fire", "hammer"};
  // Names and records run in parallel, and the pointers borrow the locals above, which must
  // outlive the calls.
  const std::vector<const ReadCsv::SO_Iteam*> twoItems{&arrow, &fire}, fiveItems{&arrow, &fire, &hammer};
  const auto weakHammer = Item(50, 35);
  const std::vector<const ReadCsv::SO_Iteam*> weakItems{&arrow, &fire, &weakHammer};

  CampaignPolicy p;
  EXPECT_TRUE(p.EquipRecommended(3, two, twoItems, five, fiveItems)) << "not played yet: worth no less";
  EXPECT_TRUE(p.EquipRecommended(3, two, twoItems, two, twoItems)) << "the same names, maybe higher levels";
  EXPECT_FALSE(p.EquipRecommended(3, two, twoItems, {}, {})) << "nothing to equip";

  // Played on stage 3: the equipped pair won there, the recommended set lost twice.
  p.Record(3, two, true, 500);
  p.Record(3, five, false, 100);
  p.Record(3, five, false, 100);
  EXPECT_FALSE(p.EquipRecommended(3, two, twoItems, five, fiveItems)) << "it lost where the pair won";
  EXPECT_TRUE(p.EquipRecommended(4, two, twoItems, five, fiveItems)) << "another stage: judged by worth";
  // Slot order does not make another set.
  EXPECT_FALSE(p.EquipRecommended(3, two, twoItems, {"hammer", "", "fire", "arrow"}, fiveItems));
  for (int i = 0; i < 3; ++i) p.Record(3, five, true, 500);
  EXPECT_FALSE(p.EquipRecommended(3, two, twoItems, five, fiveItems)) << "three wins in five: not yet";
  // The set now stands at 6 wins in 8 against 1 in 1. Its plain rate of 75 % is still below 100 %,
  // so the number of battles has to count as well as the rate.
  for (int i = 0; i < 3; ++i) p.Record(3, five, true, 500);
  EXPECT_TRUE(p.EquipRecommended(3, two, twoItems, five, fiveItems)) << "six wins in eight beat one in one";
}

}  // namespace
