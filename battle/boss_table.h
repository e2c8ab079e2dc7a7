#pragma once
// Rows of the boss table and the pure rules of the boss attacks: which bullet entry a code picks,
// the lane orders of the patterns, and the limits a row must respect.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/content_error.h"
#include "data/read_csv.h"

namespace BossTable {

inline constexpr int kAttackSlots = 3;
inline constexpr int kBullotSlots = 3;
inline constexpr int kPoolSize = 15;
inline int AttackColumn(int s) { return 9 + 7 * s; }
inline int BullotColumn(int k) { return 31 + 7 * k; }

struct AttackSlot {
  int bullotChoice = 1;
  int type = 1;
  float parameter = 0;
  int count = 0;
  float groundWait = 0;  // hundredths of a second
  int bullotCnt = 0;
  float bullotWait = 0;  // hundredths of a second
};

struct BullotSlot {
  enum class Kind { none, bullet, monster };
  Kind kind = Kind::none;
  int monsterNo = 0;
  float hp = 0;
  int atk = 0;
  float speed = 0;
};

struct BossRow {
  int row = -1;  // table row, for messages
  int no = 0;
  std::string name;
  float hp = 0;  // percent of the stage's base HP
  int atk = 0;
  int atkWait = 0;
  float scale = 1;
  std::array<AttackSlot, kAttackSlots> attacks{};
  std::array<BullotSlot, kBullotSlots> bullots{};
  // Filled bullet slots: entry numbers 1..FilledEntries() count only these.
  int FilledEntries() const;
};

// The row whose column 0 is `bossNo`; -1 when there is none.
int FindBossRow(const ReadCsv::Table& table, int bossNo);
ReadCsv::ContentResult<BossRow> ReadBossRow(const ReadCsv::Table& table, int row,
                                            std::string_view tableName = "Csv/Boss");

// Entry numbers a bullet-choice code picks from, each with equal chance.
std::vector<int> ChoiceEntries(int code);
// One pick for `code`, brought into 1..filled (a code naming an entry that is not there takes
// the last filled one). 0 when no entry is filled.
int ChooseEntry(int code, int filled);

// Lanes 1-3 that a type 2 parameter fires in (empty for any other value).
std::vector<int> Type2Lanes(int parameter);
// The lane of each volley of a type 8 salvo that starts from lane `start`.
std::vector<int> Type8Lanes(int start, int parameter, int volleys);
// The lanes of each volley of a type 7 sweep salvo starting from lane `start`.
std::vector<int> Type7Lanes(int start, int volleys);
// Shots per volley of a type 9 salvo: `shots` spread over `volleys` at random, at most 3 each.
// More shots than fit are cut to 3 × volleys.
std::vector<int> SpreadShots(int shots, int volleys);
// `n` different lanes 1-3 drawn at random (n is brought into 0..3).
std::vector<int> RandomLanes(int n);

struct Problem {
  int column = 0;
  std::string message;
};
// Breaks of the limits the attack routines rely on (each is clamped or skipped at run time).
std::vector<Problem> CheckLimits(const BossRow& row);

}  // namespace BossTable
