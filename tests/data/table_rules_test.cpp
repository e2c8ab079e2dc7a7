// Rules of the content tables that sit between the reader and the records: where a stage block
// ends, which item cells reach the equipped item, which cell feeds which field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/records.h"

namespace {

using namespace ReadCsv;

Table Parse(const std::string& text) {
  auto t = MyReadCSV::ParseText(text, "Csv/Test");
  EXPECT_TRUE(t.ok()) << t.error().ToString();
  return t.ok() ? *t : Table{};
}

std::string StageBlock(int number, bool withEnd) {
  const std::string n = std::to_string(number);
  std::string s = "stage_number," + n +
                  "\r\nwave_second,20\r\nname,S" + n +
                  "\r\nmap,1\r\nbgm,B\r\nboss_bgm,BB\r\nmonster1,2\r\nmonster2,3\r\nboss,1001"
                  "\r\nall_monster,\"1,2\"\r\nbase_hp,100\r\nbouns_coin,10\r\nfirst_coin,5"
                  "\r\n1,0,1,1,0,0,0,0,\r\nB,0,1001,0,0,0,0,0,\r\n";
  if (withEnd) s += "end\r\n";
  return s;
}

// A block that lost its "end" row must not take the next block's value rows as its waves: the
// stage list would silently lose a stage and every later stage would shift by one index.
TEST(StageBlocks, MissingEndIsAnErrorWhereverTheBlockSits) {
  struct Case {
    const char* name;
    std::string text;
    int row;  // row of the block without its "end"; -1: the file reads
    std::size_t stages;
  };
  const Case cases[] = {
      {"all_closed", StageBlock(1, true) + StageBlock(2, true) + StageBlock(3, true), -1, 3},
      {"first_open", StageBlock(1, false) + StageBlock(2, true) + StageBlock(3, true), 0, 0},
      {"middle_open", StageBlock(1, true) + StageBlock(2, false) + StageBlock(3, true), 16, 0},
      {"last_open", StageBlock(1, true) + StageBlock(2, true) + StageBlock(3, false), 32, 0},
  };
  for (const auto& c : cases) {
    auto got = ReadSteages(Parse(c.text));
    if (c.row < 0) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().ToString();
      ASSERT_EQ(got->size(), c.stages) << c.name;
      for (std::size_t i = 0; i < got->size(); ++i) {
        EXPECT_EQ((*got)[i].steageNumber, static_cast<int>(i) + 1) << c.name;
        EXPECT_EQ((*got)[i].waveDate.size(), 2u) << c.name;
      }
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.name << " read " << got->size() << " stages";
    EXPECT_EQ(got.error().table, "Csv/Steages") << c.name;
    EXPECT_EQ(got.error().row, c.row) << c.name << ": " << got.error().ToString();
    EXPECT_NE(got.error().message.find("end"), std::string::npos) << c.name;
  }
}

const Table kItems = {
    {"no", "name", "a", "b", "c", "atk", "up", "wait", "mp", "hp", "size", "speed", "bhp", "bsp", "w"},
    {"2001", "召喚獸", "x", "y", "z", "50%", "4%", "3.5", "20", "7", "1.5", "9", "11", "13", "2"},
    {"1001", "箭矢", "x", "y", "z", "80%", "5%", "", "10", "1", "0.5", "3", "", "", "6"},
};

TEST(ItemRows, EveryColumnFeedsItsOwnField) {
  auto got = FindIteamByNo(kItems, 2001);
  ASSERT_TRUE(got.ok()) << got.error().ToString();
  EXPECT_EQ(got->ItemNo, 2001);
  EXPECT_EQ(got->IteamName, "召喚獸");
  EXPECT_FLOAT_EQ(got->Atk, 50);
  EXPECT_FLOAT_EQ(got->levelup, 4);
  EXPECT_FLOAT_EQ(got->Atk_wait, 3.5f);
  EXPECT_FLOAT_EQ(got->Mp, 20);
  EXPECT_FLOAT_EQ(got->Hp, 7);
  EXPECT_FLOAT_EQ(got->size, 1.5f);
  EXPECT_FLOAT_EQ(got->Speed, 9);
  EXPECT_FLOAT_EQ(got->bullotHp, 11);
  EXPECT_FLOAT_EQ(got->bullotSpeed, 13);
  EXPECT_FLOAT_EQ(got->Weight, 2);
}

// Column 7 is the attack interval of a summon and may be empty for other kinds; an empty cell
// must not wipe the interval a weapon or spell asset carries.
TEST(ItemRows, OnlyASummonTakesItsIntervalFromTheTable) {
  struct Case {
    const char* name;
    IteamType type;
    int itemNo;
    float want;
  };
  const Case cases[] = {
      {"summon", IteamType::召喚, 2001, 3.5f},
      {"summon_empty_cell", IteamType::召喚, 1001, 0.0f},
      {"weapon_empty_cell", IteamType::武具, 1001, 0.8f},
      {"weapon_filled_cell", IteamType::武具, 2001, 0.8f},
      {"spell", IteamType::魔法, 2001, 0.8f},
  };
  for (const auto& c : cases) {
    auto row = FindIteamByNo(kItems, c.itemNo);
    ASSERT_TRUE(row.ok()) << c.name << ": " << row.error().ToString();
    SO_Iteam item;
    item.type = c.type;
    item.Atk_wait = 0.8f;
    ApplyIteamRow(*row, item);
    EXPECT_FLOAT_EQ(item.Atk_wait, c.want) << c.name;
    EXPECT_FLOAT_EQ(item.Mp, row->Mp) << c.name;  // the other numbers still come from the row
    EXPECT_FLOAT_EQ(item.Speed, row->Speed) << c.name;
  }
}

TEST(CharaterRows, EveryColumnFeedsItsOwnField) {
  Row r(31, "");
  const std::vector<std::pair<int, std::string>> cells = {
      {0, "1"}, {1, "勇者"}, {2, "skip"}, {3, "300"}, {4, "40"}, {5, "2.5"}, {6, "55"},
      {7, "0.25"}, {8, "0.5"}, {9, "0.75"}, {10, "skip"},
      {11, "3"}, {12, "4"}, {13, "5"}, {14, "skip"},
      {15, "6"}, {16, "7"}, {17, "-"}, {18, "skip"},
      {19, "8"}, {20, "9"}, {21, "10"}, {23, "11"}, {24, "12"}, {25, "13"},
      {27, "14"}, {28, "15"}, {29, "16"}};
  for (const auto& [c, v] : cells) r[c] = v;
  const Table t = {{"no"}, r};
  auto got = ReadCharaterRow(t, 1);
  ASSERT_TRUE(got.ok()) << got.error().ToString();
  EXPECT_EQ(got->no, 1);
  EXPECT_EQ(got->name, "勇者");
  EXPECT_EQ(got->hp, 300);
  EXPECT_EQ(got->mp, 40);
  EXPECT_FLOAT_EQ(got->REC, 2.5f);
  EXPECT_EQ(got->atk, 55);
  EXPECT_FLOAT_EQ(got->atkPerRank, 0.25f);
  EXPECT_FLOAT_EQ(got->hpPerRank, 0.5f);
  EXPECT_FLOAT_EQ(got->mpPerRank, 0.75f);
  const int want[5][3] = {{3, 4, 5}, {6, 7, 0}, {8, 9, 10}, {11, 12, 13}, {14, 15, 16}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(got->skills[k].kind, want[k][0]) << "skill " << k;
    EXPECT_EQ(got->skills[k].x, want[k][1]) << "skill " << k;
    EXPECT_EQ(got->skills[k].y, want[k][2]) << "skill " << k;
  }
}

}  // namespace
