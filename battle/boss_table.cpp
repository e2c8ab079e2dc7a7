/*
 * Turns a row of parsed CSV cells into a BossRow and answers the attack questions that need no
 * scene objects: which bullet entry a code picks, which lanes a salvo uses and whether the row's
 * columns fit together. ReadBossRow stops at the first cell that fails to read and returns that
 * error, while CheckLimits takes a finished row and collects contradictions as Problems.
 * ChoiceEntries serves both ChooseEntry and CheckLimits, so a check and a real pick follow the
 * same table. Entry and lane numbers are 1-based, but attack and bullet slots are array indexes
 * from 0.
 */
#include "battle/boss_table.h"

#include <algorithm>
#include <cmath>

#include "data/records.h"
#include "engine/random.h"

namespace BossTable {

// The result is a count, not the position of the last filled slot: a bullet in slot 0, nothing in
// slot 1 and a monster in slot 2 give 2.
int BossRow::FilledEntries() const {
  int n = 0;
  for (const auto& b : bullots)
    if (b.kind != BullotSlot::Kind::none) ++n;
  return n;
}

// A row whose first cell is missing or is not an integer, such as a heading, is passed over. If
// two rows carry the same number, the upper one wins.
int FindBossRow(const ReadCsv::Table& table, int bossNo) {
  for (size_t r = 0; r < table.size(); ++r) {
    int v = 0;
    if (!table[r].empty() && ReadCsv::ParseIntText(table[r][0], v) && v == bossNo) return static_cast<int>(r);
  }
  return -1;
}

ReadCsv::ContentResult<BossRow> ReadBossRow(const ReadCsv::Table& table, int row,
                                            std::string_view tableName) {
  using ReadCsv::CellFloat;
  using ReadCsv::CellInt;
  using ReadCsv::CellText;
  BossRow b;
  b.row = row;
// Evaluates the read once and leaves ReadBossRow with its error if it failed, so a half-filled
// BossRow is not returned. The do/while wrapper makes each use behave as a single statement.
#define SANDRIFT_BOSS_TAKE(dst, expr) \
  do {                                \
    auto r_ = (expr);                 \
    if (!r_) return r_.error();       \
    dst = *r_;                        \
  } while (0)
  SANDRIFT_BOSS_TAKE(b.no, CellInt(table, row, 0, tableName));
  SANDRIFT_BOSS_TAKE(b.name, CellText(table, row, 1, tableName));
  SANDRIFT_BOSS_TAKE(b.hp, CellFloat(table, row, 3, tableName, true));
  SANDRIFT_BOSS_TAKE(b.atk, CellInt(table, row, 4, tableName));
  SANDRIFT_BOSS_TAKE(b.atkWait, CellInt(table, row, 5, tableName));
  SANDRIFT_BOSS_TAKE(b.scale, CellFloat(table, row, 8, tableName));
  for (int s = 0; s < kAttackSlots; ++s) {
    // The three attack slots occupy columns 9-15, 16-22 and 23-29, seven cells each, read in the
    // order of the fields below.
    const int c = AttackColumn(s);
    auto& a = b.attacks[s];
    SANDRIFT_BOSS_TAKE(a.bullotChoice, CellInt(table, row, c, tableName));
    SANDRIFT_BOSS_TAKE(a.type, CellInt(table, row, c + 1, tableName));
    SANDRIFT_BOSS_TAKE(a.parameter, CellFloat(table, row, c + 2, tableName, true));
    SANDRIFT_BOSS_TAKE(a.count, CellInt(table, row, c + 3, tableName));
    SANDRIFT_BOSS_TAKE(a.groundWait, CellFloat(table, row, c + 4, tableName, true));
    SANDRIFT_BOSS_TAKE(a.bullotCnt, CellInt(table, row, c + 5, tableName));
    SANDRIFT_BOSS_TAKE(a.bullotWait, CellFloat(table, row, c + 6, tableName, true));
  }
  for (int k = 0; k < kBullotSlots; ++k) {
    // Bullet slots start at columns 31, 38 and 45. The cell at offset 0 decides which of the later
    // cells are read: offsets 2-4 for a bullet, offset 1 for a monster.
    const int c = BullotColumn(k);
    auto& s = b.bullots[k];
    std::string kind;
    // A short row simply has no more bullet slots.
    if (c >= static_cast<int>(table[row].size())) break;
    SANDRIFT_BOSS_TAKE(kind, CellText(table, row, c, tableName));
    // Text other than the two known kinds raises no error; the slot stays Kind::none and
    // FilledEntries leaves it out.
    if (kind == "子彈") {
      s.kind = BullotSlot::Kind::bullet;
      SANDRIFT_BOSS_TAKE(s.hp, CellFloat(table, row, c + 2, tableName, true));
      SANDRIFT_BOSS_TAKE(s.atk, CellInt(table, row, c + 3, tableName));
      SANDRIFT_BOSS_TAKE(s.speed, CellFloat(table, row, c + 4, tableName));
    } else if (kind == "怪物") {
      s.kind = BullotSlot::Kind::monster;
      SANDRIFT_BOSS_TAKE(s.monsterNo, CellInt(table, row, c + 1, tableName));
    }
  }
#undef SANDRIFT_BOSS_TAKE
  return b;
}

// Codes outside 2-7 act like code 1, so the list is never empty and ChooseEntry can index it
// without a check.
std::vector<int> ChoiceEntries(int code) {
  switch (code) {
    case 2: return {2};
    case 3: return {3};
    case 4: return {1, 2};
    case 5: return {1, 3};
    case 6: return {2, 3};
    case 7: return {1, 2, 3};
    default: return {1};
  }
}

int ChooseEntry(int code, int filled) {
  if (filled <= 0) return 0;
  auto e = ChoiceEntries(code);
  int pick = e[engine::Random::Range(0, static_cast<int>(e.size()))];
  // Clamping shifts the odds: code 7 with two filled entries draws from 1, 2, 3 and turns 3 into
  // 2, so entry 2 comes up two times in three.
  return std::min(pick, filled);
}

std::vector<int> Type2Lanes(int parameter) {
  switch (parameter) {
    case 1: return {1};
    case 2: return {2};
    case 3: return {3};
    case 4: return {1, 2};
    case 5: return {1, 3};
    case 6: return {2, 3};
    case 7: return {1, 2, 3};
    default: return {};
  }
}

// Walks a zigzag of eight steps, forward for parameter 1 and backward otherwise. From lane 2, five
// volleys give 2, 3, 2, 1, 2 forward and 2, 1, 2, 3, 2 backward.
std::vector<int> Type8Lanes(int start, int parameter, int volleys) {
  static constexpr int seq[8] = {1, 2, 3, 2, 1, 2, 3, 2};
  std::vector<int> out;
  int pos = start - 1;
  for (int v = 0; v < volleys; ++v) {
    // Going backward makes pos negative. Its absolute value still finds the right lane because the
    // sequence reads the same both ways from index 0: position -2 and position 6 both mean lane 3.
    out.push_back(seq[std::abs(pos) % 8]);
    pos += parameter == 1 ? 1 : -1;
    pos %= 8;  // keeps the sign of the dividend
  }
  return out;
}

std::vector<int> Type7Lanes(int start, int volleys) {
  std::vector<int> out;
  int lane = start;
  for (int v = 0; v < volleys; ++v) {
    out.push_back(lane);
    // Steps 1 to 2, 2 to 3 and 3 back to 1, so a start of 3 with four volleys gives 3, 1, 2, 3.
    lane = lane % 3 + 1;
  }
  return out;
}

std::vector<int> SpreadShots(int shots, int volleys) {
  std::vector<int> per(std::max(volleys, 0), 0);
  if (volleys <= 0) return per;
  // This cap also lets the loop below end: with more shots than places, it would keep drawing full
  // volleys forever. Ten shots over three volleys become nine, three in each.
  shots = std::clamp(shots, 0, 3 * volleys);
  for (int placed = 0; placed < shots;) {
    int v = engine::Random::Range(0, volleys);
    if (per[v] < 3) {
      ++per[v];
      ++placed;
    }
  }
  return per;
}

std::vector<int> RandomLanes(int n) {
  std::vector<int> lanes{1, 2, 3};
  n = std::clamp(n, 0, 3);
  // A partial shuffle: position i swaps with itself or a later one, so lanes already drawn stay
  // put and none repeats.
  for (int i = 0; i < n; ++i) std::swap(lanes[i], lanes[engine::Random::Range(i, 3)]);
  lanes.resize(n);
  return lanes;
}

std::vector<Problem> CheckLimits(const BossRow& row) {
  std::vector<Problem> out;
  const int filled = row.FilledEntries();
  if (filled == 0) out.push_back({BullotColumn(0), "the boss has no bullet entry"});
  for (int s = 0; s < kAttackSlots; ++s) {
    const auto& a = row.attacks[s];
    const int c = AttackColumn(s);
    const std::string slot = "attack slot " + std::to_string(s) + ": ";
    for (int e : ChoiceEntries(a.bullotChoice))
      if (e > filled) {
        out.push_back({c, slot + "bullet choice " + std::to_string(a.bullotChoice) + " names entry " +
                              std::to_string(e) + " but only " + std::to_string(filled) + " are filled"});
        // One message per attack slot is enough, even if the code names several unfilled entries.
        break;
      }
    if (a.type < 1 || a.type > 9) out.push_back({c + 1, slot + "attack type must be 1-9"});
    // The fraction is dropped before the checks, so a parameter of 2.9 is judged as 2.
    const int p = static_cast<int>(a.parameter);
    if (a.type == 3 && (p < 1 || p > 3)) out.push_back({c + 2, slot + "type 3 fires in 1-3 lanes"});
    if (a.type == 4 && (p < 1 || p > filled))
      out.push_back({c + 2, slot + "type 4 names entry " + std::to_string(p) + ", which is not filled"});
    if (a.type == 9 && p > 3 * a.bullotCnt)
      out.push_back({c + 2, slot + "type 9 asks for " + std::to_string(p) + " shots but " +
                                std::to_string(a.bullotCnt) + " volleys hold at most " +
                                std::to_string(3 * a.bullotCnt)});
    if (a.count < 0 || a.bullotCnt < 0) out.push_back({c + 3, slot + "negative count"});
    // Shots of one entry alive at once: a whole salvo's worth must fit the pool.
    int perVolley = a.type == 2 ? static_cast<int>(Type2Lanes(p).size())
                    : a.type == 3 ? std::clamp(p, 0, 3)
                    : a.type == 9 ? 3
                    : (a.type >= 4 && a.type <= 6) ? 3 : 1;
    // Type 9 uses its average per volley, rounded up: 7 shots over 3 volleys count as 3 per
    // volley, a salvo of 9.
    if (a.type == 9 && a.bullotCnt > 0) perVolley = (std::min(p, 3 * a.bullotCnt) + a.bullotCnt - 1) / a.bullotCnt;
    // Size alone is no problem if the salvo is slow. Three shots in each of six volleys make 18,
    // above the pool of 15: a wait of 40 spans 2.4 seconds and is reported, a wait of 60 spans 3.6
    // and is not.
    if (perVolley * a.bullotCnt > kPoolSize && a.bullotWait * 0.01f * a.bullotCnt < 3.f)
      out.push_back({c + 5, slot + "a salvo of " + std::to_string(perVolley * a.bullotCnt) +
                                " quick shots can exhaust the pool of " + std::to_string(kPoolSize)});
  }
  for (int k = 0; k < kBullotSlots; ++k) {
    const auto& b = row.bullots[k];
    if (b.kind == BullotSlot::Kind::bullet && b.speed <= 0)
      out.push_back({BullotColumn(k) + 4, "bullet slot " + std::to_string(k) + ": speed must be above 0"});
    if (b.kind == BullotSlot::Kind::monster && b.monsterNo <= 0)
      out.push_back({BullotColumn(k) + 1, "bullet slot " + std::to_string(k) + ": no monster number"});
  }
  return out;
}

}  // namespace BossTable
