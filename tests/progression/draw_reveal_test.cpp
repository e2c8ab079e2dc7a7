// The marks of draw results: first copies and duplicates in the order the service applies them,
// the ownership before a draw worked back from the service's lists after it, and rarities.
#include <gtest/gtest.h>

#include "progression/draw_reveal.h"
#include "engine/ui/palette.h"

namespace draw_reveal_test {

using draw_reveal::Mark;
using draw_reveal::Owned;
using draw_reveal::Rarity;

struct MarkCase {
  const char* name;
  std::vector<int> numbers;
  Owned owned;
  std::vector<Mark> expect;
};

TEST(DrawReveal, MarksFollowTheServiceOrder) {
  const std::vector<MarkCase> cases = {
      {"a new item, then its second copy in the same draw", {1002, 1002}, {}, {{true, false, 0, 1}, {false, false, 1, 2}}},
      {"an owned item raises its level", {1001}, {{1001, 3}}, {{false, false, 3, 4}}},
      {"a character: new, and an owned one's rank", {4, 1}, {{1, 1}}, {{true, true, 0, 1}, {false, true, 1, 2}}},
      {"an entry owned at 0 is not owned", {3001}, {{3001, 0}}, {{true, false, 0, 1}}},
  };
  for (const auto& c : cases) {
    const auto got = draw_reveal::Marks(c.numbers, c.owned);
    ASSERT_EQ(got.size(), c.expect.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.expect[i].first) << c.name << " #" << i;
      EXPECT_EQ(got[i].character, c.expect[i].character) << c.name << " #" << i;
      EXPECT_EQ(got[i].from, c.expect[i].from) << c.name << " #" << i;
      EXPECT_EQ(got[i].to, c.expect[i].to) << c.name << " #" << i;
    }
  }
}

TEST(DrawReveal, OwnershipBeforeADrawIsTheServiceListLessTheDraw) {
  struct Case {
    const char* name;
    Owned after;
    std::vector<int> numbers;
    Owned before;
  };
  const std::vector<Case> cases = {
      {"two copies of a new item", {{1001, 2}, {1, 1}}, {1001, 1001}, {{1, 1}}},
      {"a duplicate of an owned item and a new character", {{1001, 4}, {3, 1}}, {1001, 3}, {{1001, 3}}},
      {"nothing drawn", {{5001, 1}}, {}, {{5001, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(draw_reveal::Before(c.after, c.numbers), c.before) << c.name;
    // Applying the draw to what came before gives the service's list back.
    Owned replay = c.before;
    const auto marks = draw_reveal::Marks(c.numbers, c.before);
    for (size_t i = 0; i < marks.size(); ++i) replay[c.numbers[i]] = marks[i].to;
    EXPECT_EQ(replay, c.after) << c.name;
  }
}

TEST(DrawReveal, RarityFromTheItemTableAndOneSwappablePalette) {
  const std::vector<std::vector<std::string>> rows = {
      {"no", "name", "kind", "element", "rarity"}, {"1001", "a", "k", "e", "N"}, {"1007", "b", "k", "e", "SR"},
      {"3008", "c", "k", "e", "SSR"},           {"5005", "d", "k", "e", "R"}, {"5006", "e"}};
  const std::vector<std::pair<int, Rarity>> cases = {
      {1001, Rarity::N}, {1007, Rarity::SR}, {3008, Rarity::SSR}, {5005, Rarity::R},
      {5006, Rarity::N},  // a row without the column
      {9999, Rarity::N},  // no row
      {2, Rarity::SSR},   // a character
  };
  for (auto [number, rarity] : cases) EXPECT_EQ(draw_reveal::RarityOf(number, rows), rarity) << number;

  // Four distinct colours in each palette, and the colour-blind option is what every lookup
  // then gives.
  for (bool colourBlind : {false, true}) {
    engine::Palette::Set(colourBlind, false);
    for (int a = 0; a < 4; ++a) {
      EXPECT_EQ(draw_reveal::RarityColour(Rarity(a)), engine::Palette::RarityColor(draw_reveal::RarityName(Rarity(a))));
      for (int b = a + 1; b < 4; ++b)
        EXPECT_NE(draw_reveal::RarityColour(Rarity(a)), draw_reveal::RarityColour(Rarity(b))) << a << " " << b;
    }
  }
  engine::Palette::Set(false, false);
}

}  // namespace draw_reveal_test
