/*
 * Tests the readers that turn CSV tables into typed records: stages, enemies, items, characters,
 * idle lists and coin products, together with the number parsing they rest on. Tables come from
 * fixture files or are written inline, then good rows are compared field by field and damaged ones
 * by the place their error names. Rows and columns in errors count from 0; column -1 means that no
 * single cell is at fault, and row -1 that no row is. An item asset is a case of its own: it is
 * read from JSON first and then overwritten by its table row.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/coin_products.h"
#include "data/iteam_asset.h"
#include "data/records.h"
#include "engine/resources.h"

namespace {

using namespace ReadCsv;

// Reports a file that cannot be read and goes on with an empty table, because a gtest ASSERT
// cannot be used in a function that returns a value.
Table Fixture(const char* name) {
  engine::Resources::SetContentRoot(SANDRIFT_FIXTURES_DIR);
  auto t = MyReadCSV::Read(std::string("data/") + name);
  EXPECT_TRUE(t.ok()) << t.error().ToString();
  return t.ok() ? *t : Table{};
}

TEST(Stages, ThreeBlocksGiveThreeRecordsInFileOrder) {
  auto stages = ReadSteages(Fixture("three_stages"));
  ASSERT_TRUE(stages.ok()) << stages.error().ToString();
  ASSERT_EQ(stages->size(), 3u);

  const Steages& a = (*stages)[0];
  EXPECT_EQ(a.steageNumber, 1);
  EXPECT_EQ(a.WaveSecond, 20.0f);
  EXPECT_EQ(a.steageName, "草原");
  EXPECT_EQ(a.map, 1);
  EXPECT_EQ(a.Bgm, "Stage_BGM_1");
  EXPECT_EQ(a.BBgm, "Stage_BBGM_1");
  EXPECT_EQ(a.monster1, 2);
  EXPECT_EQ(a.monster2, 1);  // empty cell
  EXPECT_EQ(a.Boss, 1001);
  // The empty cell in the middle stays in the list, so positions in it match the columns of the
  // table.
  EXPECT_EQ(a.allMonster, (std::vector<std::string>{"1", "2", "", "3"}));
  EXPECT_EQ(a.BaseHp, 100.0f);
  EXPECT_EQ(a.BounsCoin, 300);
  EXPECT_EQ(a.FirstCoin, 50);
  ASSERT_EQ(a.waveDate.size(), 2u);
  EXPECT_EQ(a.waveDate[1][0], "B");
  EXPECT_EQ(a.waveDate[1][2], "1001");
  EXPECT_EQ(a.waveDate[1][8], "");

  const Steages& b = (*stages)[1];
  // The comma belongs to the name: a quoted cell must reach the record in one piece.
  EXPECT_EQ(b.steageName, "沙丘, 東");
  EXPECT_EQ(b.monster1, 1);
  EXPECT_EQ(b.Boss, 1);
  ASSERT_EQ(b.waveDate.size(), 4u);
  EXPECT_EQ(b.waveDate[2][8], "15");

  // The last block is the tutorial.
  EXPECT_EQ((*stages)[2].steageNumber, 99);
  EXPECT_EQ((*stages)[2].waveDate.back()[2], "1000");
}

// The reader does not skip a line that belongs to no block. It becomes a record without waves and
// moves the real stages back by one index.
TEST(Stages, StrayLineAddsAnEmptyRecord) {
  auto t = Fixture("three_stages");
  t.insert(t.begin(), Row{"stray"});
  auto stages = ReadSteages(t);
  ASSERT_TRUE(stages.ok());
  ASSERT_EQ(stages->size(), 4u);
  EXPECT_TRUE((*stages)[0].waveDate.empty());
  EXPECT_EQ((*stages)[1].steageNumber, 1);
}

TEST(Stages, BrokenBlocksNameRowAndColumn) {
  const Table good = Fixture("three_stages");
  struct Case {
    const char* name;
    std::function<void(Table&)> damage;
    int row, column;
  };
  // The first block takes rows 0 to 15, with its waves in rows 13 and 14. The second has four
  // waves and takes rows 16 to 33, so the third begins at 34. A bad cell is named by its own
  // place, while a fault of a whole block, such as a missing end row or no waves, is named by the
  // row the block starts at.
  const Case cases[] = {
      {"non_integer_wave_second", [](Table& t) { t[1][1] = "20s"; }, 1, 1},
      {"decimal_base_hp", [](Table& t) { t[10][1] = "100.5"; }, 10, 1},
      {"missing_value_cell", [](Table& t) { t[3].resize(1); }, 3, 1},
      {"no_end_row", [](Table& t) { t.resize(t.size() - 1); }, 34, 0},
      {"block_cut_short", [](Table& t) { t.resize(20); }, 16, -1},
      {"no_wave_rows", [](Table& t) { t.erase(t.begin() + 13, t.begin() + 15); }, 0, 0},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so that one fault cannot hide the next.
    Table t = good;
    c.damage(t);
    auto got = ReadSteages(t);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().table, "Csv/Steages") << c.name;
    EXPECT_EQ(got.error().row, c.row) << c.name << ": " << got.error().ToString();
    EXPECT_EQ(got.error().column, c.column) << c.name << ": " << got.error().ToString();
  }
}

// Which column gives the attack wait depends on the row: a filled column 13 makes the enemy ranged
// and replaces column 7.
TEST(Enemy, MeleeAndRangedRows) {
  const Table t = Fixture("enemy");
  auto melee = ReadEnemyRow(t, 1);
  ASSERT_TRUE(melee.ok()) << melee.error().ToString();
  EXPECT_EQ(melee->name, "史萊姆");
  EXPECT_FLOAT_EQ(melee->hp, 100);
  EXPECT_FLOAT_EQ(melee->generationRate, 0.5f);
  EXPECT_EQ(melee->Atk, 10);
  EXPECT_FLOAT_EQ(melee->speed, 12);
  EXPECT_FLOAT_EQ(melee->Atk_wait, 1.5f);  // column 7, as column 13 is "0"
  EXPECT_FLOAT_EQ(melee->repel, 1);
  EXPECT_FLOAT_EQ(melee->weight, 2);
  EXPECT_FLOAT_EQ(melee->scale, 100);
  EXPECT_FALSE(melee->hasBullot);

  auto ranged = ReadEnemyRow(t, 2);
  ASSERT_TRUE(ranged.ok()) << ranged.error().ToString();
  EXPECT_TRUE(ranged->hasBullot);
  EXPECT_FLOAT_EQ(ranged->Atk_wait, 2.5f);  // column 13; column 7 holds 9 and is ignored
  EXPECT_FLOAT_EQ(ranged->speed, 15);
  EXPECT_FLOAT_EQ(ranged->bullotHp, 30);
  EXPECT_FLOAT_EQ(ranged->bullotAtk, 12);
  EXPECT_FLOAT_EQ(ranged->bullotSpeed, 4);
  EXPECT_FLOAT_EQ(ranged->bullotRepel, 0.5f);
}

TEST(RowReaders, BadCellsNameTableRowAndColumn) {
  const Table enemies = Fixture("enemy");
  // Row 1 is good, row 2 has text in the mp cell, and row 3 ends after column 7, so column 8 is
  // the first one missing.
  Table items = {
      {"no", "name", "a", "b", "c", "atk", "up", "wait", "mp", "hp", "size", "speed", "bhp", "bsp", "w"},
      {"1001", "箭矢", "", "", "", "80%", "5%", "", "10", "1", "1", "3", "", "", "1"},
      {"1002", "長槍", "", "", "", "90", "5", "", "ten", "1", "1", "3", "", "", "1"},
      {"1003", "短", "", "", "", "90", "5", ""},
  };
  // The skills start at column 11 and take four columns each, so their kinds are in 11, 15, 19, 23
  // and 27. Row 2 has kind 21 in the first of them, just above the 20 that row 1 uses. Row 3
  // carries the number 7, although a character's number must equal its row.
  Table chars = {
      {"no", "name"},
      {"1", "A", "", "100", "50", "1.5", "20", "0.1", "0.1", "0.1", "", "1", "0", "5", "",
       "2", "9", "x", "", "3", "1", "10", "", "7", "1", "", "", "20", "30", "", ""},
      {"2", "B", "", "100", "50", "1.5", "20", "0.1", "0.1", "0.1", "", "21", "0", "5", "",
       "2", "9", "x", "", "3", "1", "10", "", "7", "1", "", "", "20", "30", "", ""},
      {"7", "C", "", "100", "50", "1.5", "20", "0.1", "0.1", "0.1", "", "1", "0", "5", "",
       "2", "9", "x", "", "3", "1", "10", "", "7", "1", "", "", "20", "30", "", ""},
  };
  struct Case {
    const char* name;
    ContentError error;
  };
  // The readers return different result types, so a generic lambda brings them down to the error.
  // A reader that wrongly succeeds gives an error with an empty message, which the loop below
  // reports.
  auto errorOf = [](auto result) { return result.ok() ? ContentError{} : result.error(); };
  const Case cases[] = {
      {"enemy_text_in_percent_column", errorOf(ReadEnemyRow(enemies, 3))},
      {"enemy_header_row", errorOf(ReadEnemyRow(enemies, 0))},
      {"enemy_past_the_end", errorOf(ReadEnemyRow(enemies, 4))},
      {"item_text_in_mp", errorOf(ReadIteamRow(items, 2))},
      {"item_short_row", errorOf(ReadIteamRow(items, 3))},
      {"item_unknown_number", errorOf(FindIteamByNo(items, 1999))},
      {"charater_kind_out_of_range", errorOf(ReadCharaterRow(chars, 2))},
      {"charater_number_not_its_row", errorOf(ReadCharaterRow(chars, 3))},
  };
  // Runs parallel to the cases above by position, so an entry added to one list needs its partner
  // in the other.
  const struct {
    const char* table;
    int row, column;
  } want[] = {{"Csv/Enemy", 3, 3},  {"Csv/Enemy", 0, -1}, {"Csv/Enemy", 4, -1},
              {"Csv/Iteam", 2, 8},  {"Csv/Iteam", 3, 8},  {"Csv/Iteam", -1, 0},
              {"Csv/Charater", 2, 11}, {"Csv/Charater", 3, 0}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& e = cases[i].error;
    EXPECT_FALSE(e.message.empty()) << cases[i].name << " did not fail";
    EXPECT_EQ(e.table, want[i].table) << cases[i].name;
    EXPECT_EQ(e.row, want[i].row) << cases[i].name << ": " << e.ToString();
    EXPECT_EQ(e.column, want[i].column) << cases[i].name << ": " << e.ToString();
  }
  // The message must quote the offending cell, so that whoever edits the table can find it.
  EXPECT_NE(cases[0].error.ToString().find("abc%"), std::string::npos);

  // The good rows read, with an unparsable y of a passive skill counting as 0.
  auto item = FindIteamByName(items, "箭矢");
  ASSERT_TRUE(item.ok()) << item.error().ToString();
  // The percent sign is dropped and the number kept as it is: "80%" reads as 80, not 0.8. The
  // empty wait cell next to it reads as 0.
  EXPECT_FLOAT_EQ(item->Atk, 80);
  EXPECT_FLOAT_EQ(item->Atk_wait, 0);
  auto a = ReadCharaterRow(chars, 1);
  ASSERT_TRUE(a.ok()) << a.error().ToString();
  EXPECT_EQ(a->skills[1].kind, 2);
  EXPECT_EQ(a->skills[1].x, 9);
  EXPECT_EQ(a->skills[1].y, 0);
  EXPECT_EQ(a->skills[4].kind, 20);

  // A low-level character needs only the skill cells of its levels.
  const Table oneSkill = {{"no"}, {"1", "A", "", "100", "50", "1.5", "20", "0.1", "0.1", "0.1", "", "17", "0", "", ""}};
  // The row ends at column 14, after the first skill. At level 1 that is enough and the other
  // skills keep kind 0; at level 5 the same row fails at column 15, where the second skill would
  // begin.
  auto low = ReadCharaterRow(oneSkill, 1, 1);
  ASSERT_TRUE(low.ok()) << low.error().ToString();
  EXPECT_EQ(low->skills[0].kind, 17);
  EXPECT_EQ(low->skills[1].kind, 0);
  auto full = ReadCharaterRow(oneSkill, 1, 5);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().column, 15);
}

// A cell must be a plain decimal number from end to end: spaces, a decimal comma, hexadecimal, inf
// and nan are refused. "99999999999" does not fit an int but still reads as a float.
TEST(RowReaders, NumberCells) {
  struct Case {
    const char* text;
    bool isInt, isFloat;
  };
  const Case cases[] = {
      {"12", true, true},  {"-3", true, true},    {"+4", true, true},   {"2.5", false, true},
      {".5", false, true}, {"1e2", false, true},  {"", false, false},   {" 1", false, false},
      {"1 ", false, false}, {"1,5", false, false}, {"inf", false, false}, {"nan", false, false},
      {"+-1", false, false}, {"0x10", false, false}, {"99999999999", false, true},
  };
  for (const auto& c : cases) {
    int i = 0;
    float f = 0;
    EXPECT_EQ(ParseIntText(c.text, i), c.isInt) << '"' << c.text << '"';
    EXPECT_EQ(ParseFloatText(c.text, f), c.isFloat) << '"' << c.text << '"';
  }
}

TEST(Items, TableRowOverwritesAssetNumbersAndLevelRaisesAttack) {
  // Mp is set to 999 so that the 25 from the row shows that the table wins. The level comes from
  // the asset, as the row gives only the attack per level.
  SO_Iteam item = nlohmann::json::parse(R"({"IteamName":"火球","type":1,"attributesType":2,
      "level":3,"Mp":999})").get<SO_Iteam>();
  EXPECT_EQ(item.type, IteamType::魔法);
  EXPECT_EQ(item.attributesType, AttributesType::火);
  IteamRow row;
  row.ItemNo = 3001;
  row.Atk = 120;
  row.levelup = 10;
  row.Mp = 25;
  ApplyIteamRow(row, item);
  EXPECT_EQ(item.ItemNo, 3001);
  EXPECT_FLOAT_EQ(item.Mp, 25);
  EXPECT_FLOAT_EQ(item.Atk, 140);  // 120 + 10 × (3 − 1)
}

TEST(Items, AssetWithUnknownFieldOrKindIsRejected) {
  // The three texts are valid JSON, so it is the conversion to SO_Iteam that has to throw, for a
  // misspelt field as well as for a kind outside its range.
  for (const char* text : {R"({"IteamNmae":"x"})", R"({"type":7})", R"({"attributesType":6})"}) {
    EXPECT_THROW(nlohmann::json::parse(text).get<SO_Iteam>(), std::exception) << text;
  }
}

TEST(Idle, ColumnsStopAtTheirFirstEmptyCell) {
  // The columns end independently. The enemies stop at the empty cell in row 3, so the 5 below it
  // is not read; the bosses stop at row 2, so 1004 is left out. The last row may even lack the
  // second cell.
  const Table t = {{"1", "1001"}, {"2", "1002"}, {"3", ""}, {"", "1004"}, {"5"}};
  auto got = ReadIdle(t);
  ASSERT_TRUE(got.ok()) << got.error().ToString();
  EXPECT_EQ(got->enemies, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(got->bosses, (std::vector<int>{1001, 1002}));
}

}  // namespace

namespace {

// The product table the shop's cards, the store's sheet and the service's grant all read: a
// table that would make them disagree (a product twice, no coins) is refused with its row.
TEST(CoinProducts, EachProductOnceWithWholeCoinsAboveZero) {
  struct Case {
    const char* what;
    ReadCsv::Table rows;
    int errorRow;  // -2: read
  };
  const ReadCsv::Row head = {"product", "coins", "price"};
  // A repeated product is reported at its second row, 2, and not at the first. The price may be
  // missing, but the coins must be a whole number above 0. A table with only its header has no row
  // to blame and gives -1, which is why success is marked with -2.
  const Case cases[] = {
      {"two packs", {head, {"www.coin.01", "120", "US$0.99"}, {"www.coin.02", "650", "US$4.99"}}, -2},
      {"a price left to the store", {head, {"www.coin.01", "120"}}, -2},
      {"a product twice", {head, {"www.coin.01", "120", "a"}, {"www.coin.01", "300", "b"}}, 2},
      {"no coins", {head, {"www.coin.01", "0", "a"}}, 1},
      {"coins as text", {head, {"www.coin.01", "300 coins", "a"}}, 1},
      {"no product id", {head, {"", "120", "a"}}, 1},
      {"no product at all", {head}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = ReadCsv::ReadCoinProducts(c.rows);
    if (c.errorRow == -2) {
      ASSERT_TRUE(got.ok()) << got.error().ToString();
      // The header row is not a product, hence one record fewer than rows.
      ASSERT_EQ(got->size(), c.rows.size() - 1);
      EXPECT_EQ(got->front().id, "www.coin.01");
      EXPECT_EQ(got->front().coins, 120);
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().row, c.errorRow);
    EXPECT_EQ(got.error().table, ReadCsv::kCoinProductTable);
  }
}

}  // namespace
