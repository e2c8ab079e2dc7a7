// The published rates of a pool: both formulas on the worked examples, a pool without
// pick-ups, and the two-decimal text.
#include <gtest/gtest.h>

#include <numeric>

#include "progression/draw_chance_panel.h"

namespace draw_chance_test {

using QuorvelLogin::Json;

// Consecutive numbers from a first value and a count, not an end: Range(1001, 10) is 1001 to 1010.
std::vector<int> Range(int from, int count) {
  std::vector<int> v(count);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Returns a pointer into the vector passed in, so that vector must outlive its use. It is null
// when the heading is missing, which callers assert before they read rows.
const DrawChanceSection* Find(const std::vector<DrawChanceSection>& s, const std::string& heading) {
  for (const auto& x : s)
    if (x.heading == heading) return &x;
  return nullptr;
}

// One section as the player sees it. A single rate is enough, because the rows of a section share
// their part equally.
struct Expect {
  std::string heading;
  size_t rows;
  std::string rate;  // every row of the section
};

// The pool is given in the service's form, where numbers may come as JSON numbers or as strings;
// the two-pick-up weapon case uses strings throughout.
struct Case {
  const char* name;
  Json pool;
  std::vector<int> characters, items;
  std::vector<Expect> sections;  // in the order shown
};

TEST(DrawChancePanel, SectionsAndRatesOfBothFormulas) {
  // 11 characters; items: 10 weapons (1001..1010), 10 magic (3001..3010), 40 in all with 20 summons.
  std::vector<int> items = Range(1001, 10);
  for (int n : Range(3001, 10)) items.push_back(n);
  for (int n : Range(5001, 20)) items.push_back(n);
  // With Round1 50 and one pick-up, the pick-up gets 10%, the ten other characters share 40% and
  // the 40 items share 50%. With Round2 60 and two pick-ups, these take 9% each, the eight other
  // weapons share 42%, and summons and magic get 20% each. Without pick-ups the main group shares
  // 90% of its round: 60 * 0.9 / 10 = 5.40%.
  const std::vector<Case> cases = {
      {"character pool, one pick-up, Round1 50",
       Json{{"Type", "Charater"}, {"PickupNo1", 2}, {"PickupNo2", 0}, {"PickupNo3", 0}, {"Round1", 50}, {"Round2", 0}},
       Range(1, 11), items,
       {{"Gacya_rate_pickup", 1, "10.00%"}, {"Gacya_rate_charater", 10, "4.00%"}, {"Gacya_rate_iteam", 40, "1.25%"}}},
      {"weapon pool, two pick-ups, Round2 60",
       Json{{"Type", "Weapon"}, {"PickupNo1", "1004"}, {"PickupNo2", "1006"}, {"PickupNo3", "0"}, {"Round2", "60"}},
       Range(1, 11), items,
       {{"Gacya_rate_pickup", 2, "9.00%"},
        {"Gacya_rate_weapon", 8, "5.25%"},
        {"Gacya_rate_invoked", 20, "1.00%"},
        {"Gacya_rate_magic", 10, "2.00%"}}},
      {"weapon pool without pick-ups: the others share 90 % of R",
       Json{{"Type", "Weapon"}, {"PickupNo1", 0}, {"PickupNo2", 0}, {"PickupNo3", 0}, {"Round2", 60}}, Range(1, 11),
       items,
       {{"Gacya_rate_weapon", 10, "5.40%"}, {"Gacya_rate_invoked", 20, "1.00%"}, {"Gacya_rate_magic", 10, "2.00%"}}},
      {"character pool without pick-ups",
       Json{{"Type", "Charater"}, {"PickupNo1", 0}, {"PickupNo2", 0}, {"PickupNo3", 0}, {"Round1", 50}}, Range(1, 10),
       Range(1001, 10), {{"Gacya_rate_charater", 10, "4.50%"}, {"Gacya_rate_iteam", 10, "5.00%"}}},
  };
  for (const Case& c : cases) {
    const auto got = DrawChancePanel::Sections(c.pool, c.characters, c.items);
    // An assertion, because the loop indexes the expected sections by the same position. It also
    // catches an empty pick-up section where none is expected.
    ASSERT_EQ(got.size(), c.sections.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].heading, c.sections[i].heading) << c.name;
      // The flag must agree with the heading, so that code can tell pick-ups apart without
      // comparing texts.
      EXPECT_EQ(got[i].pickup, c.sections[i].heading == "Gacya_rate_pickup") << c.name;
      ASSERT_EQ(got[i].rows.size(), c.sections[i].rows) << c.name << " " << got[i].heading;
      for (const auto& row : got[i].rows)
        EXPECT_EQ(DrawChancePanel::RateText(row.rate), c.sections[i].rate) << c.name << " " << row.number;
    }
  }
}

TEST(DrawChancePanel, PickupsLeaveTheOtherSectionsAndItemsAreSorted) {
  // A character and an item are both picked up in one character pool. PickupNo3 and Round2 are
  // left out to show that absent fields are accepted.
  const Json pool{{"Type", "Charater"}, {"PickupNo1", 3}, {"PickupNo2", 1002}, {"Round1", 40}};
  // The items are passed out of order, so the sorted result below cannot come from the input
  // order.
  const auto got = DrawChancePanel::Sections(pool, {1, 2, 3, 4}, {3001, 1002, 1001});
  const auto* pick = Find(got, "Gacya_rate_pickup");
  ASSERT_NE(pick, nullptr);
  ASSERT_EQ(pick->rows.size(), 2u);
  // Pick-ups keep the order of their fields in the pool: PickupNo1, then PickupNo2.
  EXPECT_EQ(pick->rows[0].number, 3);
  EXPECT_EQ(pick->rows[1].number, 1002);
  const auto* others = Find(got, "Gacya_rate_charater");
  ASSERT_NE(others, nullptr);
  // A pick-up has its own rate, so listing it among the others too would publish it twice.
  for (const auto& row : others->rows) EXPECT_NE(row.number, 3);
  const auto* rest = Find(got, "Gacya_rate_iteam");
  ASSERT_NE(rest, nullptr);
  ASSERT_EQ(rest->rows.size(), 2u);
  // 1002 has moved to the pick-ups, and the remaining items come in rising order.
  EXPECT_EQ(rest->rows[0].number, 1001);
  EXPECT_EQ(rest->rows[1].number, 3001);
}

TEST(DrawChancePanel, RateTextRoundsToTwoDecimals) {
  // The value is already a percentage, so a third prints as 0.33% and not 33.33%. 2.005 gives
  // 2.00% because the nearest double lies just below it.
  const std::pair<double, const char*> cases[] = {{7.5, "7.50%"}, {100.0, "100.00%"}, {1.0 / 3.0, "0.33%"}, {2.005, "2.00%"},
                                                   {0, "0.00%"}};
  for (auto [v, text] : cases) EXPECT_EQ(DrawChancePanel::RateText(v), text) << v;
}

}  // namespace draw_chance_test
