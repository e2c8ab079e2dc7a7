// The boss table: every row readable, its limits kept, its templates and portraits present;
// every boss a stage names has a row; the portrait list has its models.
#include <set>

#include "battle/boss_table.h"
#include "data/records.h"
#include "tools/content/check.h"

namespace detail_bosses_checks {

// A row that cannot be read never enters seen, so a stage naming that boss is reported as well. A
// row that reads but breaks a limit still counts as present.
SANDRIFT_CONTENT_CHECK(boss_table) {
  const std::string table = "Csv/Boss";
  const auto& rows = ctx.Rows(table);
  // Without this stop a missing table would also make each boss a stage names look unknown.
  if (rows.empty()) return;
  auto exists = [&](const std::string& path) { return ctx.Resolve(path, {".json"}).has_value(); };
  std::set<int> seen;
  // Row 0 holds the headings.
  for (int r = 1; r < static_cast<int>(rows.size()); ++r) {
    auto row = BossTable::ReadBossRow(rows, r, table);
    if (!row) {
      ctx.Report(row.error());
      continue;
    }
    // A repeated boss is reported and then checked like the first, so faults in the second row
    // still show.
    if (!seen.insert(row->no).second) ctx.ReportAt(table, r, 0, "boss " + std::to_string(row->no) + " listed twice");
    for (const auto& p : BossTable::CheckLimits(*row)) ctx.ReportAt(table, r, p.column, p.message);
    const std::string no = std::to_string(row->no);
    if (!exists("Perfab/Enemy/Boss/" + no)) ctx.ReportAt(table, r, 0, "missing template Perfab/Enemy/Boss/" + no);
    if (!exists("RenderTexture/Idle/Boss/" + no))
      ctx.ReportAt(table, r, 0, "missing portrait RenderTexture/Idle/Boss/" + no);
    for (int k = 0; k < BossTable::kBullotSlots; ++k) {
      const auto& b = row->bullots[k];
      const int c = BossTable::BullotColumn(k);
      if (b.kind == BossTable::BullotSlot::Kind::bullet) {
        char path[96];
        // Slots count from 0 but templates from 1 with two digits: boss 1001, slot 0 gives
        // BossBullot_1001_01.
        std::snprintf(path, sizeof path, "Perfab/Enemy/Bullot/BossBullot_%d_%02d", row->no, k + 1);
        if (!exists(path)) ctx.ReportAt(table, r, c, std::string("missing template ") + path);
      } else if (b.kind == BossTable::BullotSlot::Kind::monster) {
        // The template follows the monster's number, not the boss's, and a missing one is reported
        // one cell right of the slot's first column.
        const std::string path = "Perfab/Enemy/Boss_Weapon/Enemy_" + std::to_string(b.monsterNo);
        if (!exists(path)) ctx.ReportAt(table, r, c + 1, "missing template " + path);
      }
    }
  }
  // Bosses the stages name.
  const auto& stages = ctx.Rows("Csv/Steages");
  // This table has no heading row, so the scan starts at 0 and picks out boss waves by their "B".
  for (int r = 0; r < static_cast<int>(stages.size()); ++r) {
    const auto& row = stages[r];
    if (row.size() < 3 || row[0] != "B") continue;
    int no = 0;
    // Text that is no number is skipped here, because stage_table reports it.
    if (ReadCsv::ParseIntText(row[2], no) && !seen.count(no))
      ctx.ReportAt("Csv/Steages", r, 2, "boss " + row[2] + " is not in Csv/Boss");
  }
}

SANDRIFT_CONTENT_CHECK(idle_portraits) {
  const auto& rows = ctx.Rows("Csv/Idle");
  std::set<std::string> keys;
  // A cell past the end of a short row reads as empty, which also ends the list below.
  auto cell = [&](size_t r, size_t c) { return c < rows[r].size() ? rows[r][c] : std::string(); };
  // Column 1 holds bosses and column 0 monsters. Both share one key set, so a number found in both
  // columns is reported as a duplicate in column 0.
  for (int col : {1, 0}) {
    // There is no heading row, and each list stops at its first empty cell; entries below a gap
    // are not looked at.
    for (size_t r = 0; r < rows.size() && !cell(r, col).empty(); ++r) {
      const std::string v = cell(r, col);
      if (!keys.insert(v).second) ctx.ReportAt("Csv/Idle", static_cast<int>(r), col, "portrait " + v + " listed twice");
      const std::string path = col == 1 ? "RenderTexture/Idle/Boss/" + v : "RenderTexture/Idle/Enemy/Enemy_" + v;
      if (!ctx.Resolve(path, {".json"})) ctx.ReportAt("Csv/Idle", static_cast<int>(r), col, "missing model " + path);
    }
  }
}

}  // namespace detail_bosses_checks
