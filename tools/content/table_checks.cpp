// Checks of the stage, monster, item, character and portrait tables and of the files they name.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "data/iteam_asset.h"
#include "data/records.h"
#include "tools/content/check.h"

namespace detail_table_checks {

namespace fs = std::filesystem;
using content_check::Context;

constexpr const char* kEnemy = "Csv/Enemy";
constexpr const char* kIteam = "Csv/Iteam";
constexpr const char* kCharater = "Csv/Charater";
constexpr const char* kSteages = "Csv/Steages";
constexpr const char* kIdle = "Csv/Idle";

bool MonsterExists(Context& ctx, int no) {
  // Row 0 is the heading, so a table of 21 rows holds monsters 1 to 20. If the table did not load,
  // its size is 0 and no number exists.
  return no >= 1 && no < static_cast<int>(ctx.Rows(kEnemy).size());
}

// Every table under Csv/ must use CRLF line ends (the reader splits at CRLF only) and parse.
SANDRIFT_CONTENT_CHECK(csv_files) {
  std::error_code ec;
  const fs::path dir = ctx.contentDir() / "Csv";
  std::vector<fs::path> files;
  // If the folder cannot be opened, the iterator equals the end and the loop body is skipped; the
  // error is looked at afterwards.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".csv") files.push_back(e.path());
  if (ec) {
    ctx.Report(dir, 0, 0, "no table folder: " + ec.message());
    return;
  }
  // Directory order is unspecified; sorting keeps the findings in the same order from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // Binary mode matters: text mode on Windows would drop the carriage returns this check looks
    // for.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') continue;
      if (i == 0 || text[i - 1] != '\r') {
        ctx.Report(file, line, 0, "line ends with a bare line feed; tables need CRLF line ends");
        break;
      }
      ++line;
    }
    // Called for its effect: a table that does not parse is reported here, unless an earlier check
    // already caused that. The parsed rows stay cached for the checks that follow.
    ctx.Table("Csv/" + file.stem().string());
  }
}

SANDRIFT_CONTENT_CHECK(enemy_table) {
  const auto& rows = ctx.Rows(kEnemy);
  if (rows.size() < 2) {
    // A table that failed to load also has no rows, but it was reported at that point; this
    // message is for one that parsed and holds a heading at most.
    if (ctx.Table(kEnemy)) ctx.ReportAt(kEnemy, 0, 0, "no monster rows");
    return;
  }
  for (int r = 1; r < static_cast<int>(rows.size()); ++r) {
    auto row = ReadCsv::ReadEnemyRow(rows, r, kEnemy);
    if (!row) {
      ctx.Report(row.error());
      continue;
    }
    // Monsters are found by row index, so column 0 must repeat that index. The texts are compared,
    // so "01" in row 1 is a fault.
    if (rows[r][0] != std::to_string(r))
      ctx.ReportAt(kEnemy, r, 0, "row " + std::to_string(r) + " is monster " + std::to_string(r) +
                                     " but column 0 says \"" + rows[r][0] + "\"");
    if (row->speed <= 0) ctx.ReportAt(kEnemy, r, 6, "walking time must be above 0");
    // Projectile timing is only tested when the monster has a projectile; other rows may leave it
    // at zero.
    if (row->hasBullot && row->bullotSpeed <= 0)
      ctx.ReportAt(kEnemy, r, 15, "projectile crossing time must be above 0");
    if (row->hasBullot && row->Atk_wait <= 0)
      ctx.ReportAt(kEnemy, r, 13, "firing interval must be above 0");
  }
}

SANDRIFT_CONTENT_CHECK(item_table) {
  const auto& rows = ctx.Rows(kIteam);
  // Rows that cannot be read enter neither set, so duplicates are only found among readable rows.
  std::set<int> numbers;
  std::set<std::string> names;
  for (int r = 1; r < static_cast<int>(rows.size()); ++r) {
    auto row = ReadCsv::ReadIteamRow(rows, r, kIteam);
    if (!row) {
      ctx.Report(row.error());
      continue;
    }
    if (!numbers.insert(row->ItemNo).second)
      ctx.ReportAt(kIteam, r, 0, "item number " + std::to_string(row->ItemNo) + " is used twice");
    // Names must be unique because the item's asset file is looked up by name.
    if (!names.insert(row->IteamName).second)
      ctx.ReportAt(kIteam, r, 1, "item name \"" + row->IteamName + "\" is used twice");
    // Integer division gives the thousands: 3999 gives 3 and passes, 2001 gives 2 and is reported.
    const int kind = row->ItemNo / 1000;
    if (kind != 1 && kind != 3 && kind != 5)
      ctx.ReportAt(kIteam, r, 0,
                   "item numbers lie in 1001-1999 (weapons), 3001-3999 (magic), 5001-5999 (summons)");
    if (row->Speed <= 0) ctx.ReportAt(kIteam, r, 11, "crossing time must be above 0");

  }
}

SANDRIFT_CONTENT_CHECK(charater_table) {
  const auto& rows = ctx.Rows(kCharater);
  for (int r = 1; r < static_cast<int>(rows.size()); ++r) {
    // Reading the row is the whole check here; the reader's own error is passed on as the finding.
    auto row = ReadCsv::ReadCharaterRow(rows, r, 5, kCharater);
    if (!row) {
      ctx.Report(row.error());
    }
  }
}

SANDRIFT_CONTENT_CHECK(stage_table) {
  const auto* table = ctx.Table(kSteages);
  if (!table) return;
  auto stages = ReadCsv::ReadSteages(table->rows, kSteages);
  if (!stages) {
    ctx.Report(stages.error());
    return;
  }
  // Row of each record's block, to point at it.
  std::vector<int> blockRows;
  // Steps through the records and the rows together. A record without waves takes one row; any
  // other takes 14 rows plus one for each wave. A first stage with 20 waves starts at row 0, so
  // the next starts at 34. If the block layout changes, this sum and the offsets below must change
  // with it.
  for (int r = 0, i = 0; r < static_cast<int>(table->rows.size()) && i < static_cast<int>(stages->size()); ++i) {
    blockRows.push_back(r);
    r += (*stages)[i].waveDate.empty() ? 1 : 14 + static_cast<int>((*stages)[i].waveDate.size());
  }
  if (stages->size() < 2)
    ctx.ReportAt(kSteages, 0, 0, "the stage list needs at least one stage and the tutorial");
  for (std::size_t i = 0; i < stages->size(); ++i) {
    const auto& s = (*stages)[i];
    const int b = blockRows[i];
    // A record without waves is a stray row, and none of the tests below would make sense for it.
    if (s.waveDate.empty()) {
      ctx.ReportAt(kSteages, b, 0, "not a stage block: the file must hold stage blocks only");
      continue;
    }
    if (s.WaveSecond <= 0) ctx.ReportAt(kSteages, b + 1, 1, "wave length must be above 0");
    // The monsters this stage declares, gathered afresh for each stage; the wave slots are held
    // against it.
    std::set<int> allowed;
    for (const auto& m : s.allMonster) {
      int no = 0;
      // The parse must come first, since it fills in the number that is looked up. A number
      // refused here is not added, so waves that use it are reported too.
      if (!ReadCsv::ParseIntText(m, no) || !MonsterExists(ctx, no))
        ctx.ReportAt(kSteages, b + 9, 1, "\"" + m + "\" is not a monster number");
      else
        allowed.insert(no);
    }
    for (int w = 0; w < static_cast<int>(s.waveDate.size()); ++w) {
      // Wave rows begin 13 rows into the block: with the block at row 34, the third wave (w = 2)
      // is row 49.
      const int r = b + 13 + w;
      const auto& cells = s.waveDate[w];
      // Cell 8 is read below, so a shorter row has to stop here.
      if (cells.size() < 9) {
        ctx.ReportAt(kSteages, r, static_cast<int>(cells.size()), "a wave row has 9 cells");
        continue;
      }
      const bool boss = cells[0] == "B";
      const bool last = w + 1 == static_cast<int>(s.waveDate.size());
      // A stage with a single wave breaks this rule or the next whatever its mark, so a sound
      // stage has at least two wave rows.
      if (w == 0 && boss) ctx.ReportAt(kSteages, r, 0, "the first wave cannot be a boss wave");
      if (last && !boss) ctx.ReportAt(kSteages, r, 0, "the last wave row is the end boss: mark it \"B\"");
      int spawns = 0;
      if (!ReadCsv::ParseIntText(cells[1], spawns))
        ctx.ReportAt(kSteages, r, 1, "not an integer: \"" + cells[1] + "\"");
      // In a boss row cell 2 is the boss number, so the spawner and curve tests do not apply.
      // Whether that boss has a row is left to boss_table.
      if (boss) {
        int no = 0;
        if (!ReadCsv::ParseIntText(cells[2], no) || no < 1000)
          ctx.ReportAt(kSteages, r, 2, "a boss row names its boss number (1000 and up)");
        continue;
      }
      for (int slot = 0; slot < 3; ++slot) {
        // Each slot is a pair of monster and rate: cells 2 and 3, 4 and 5, then 6 and 7.
        const int c = 2 + 2 * slot;
        int no = 0;
        float rate = 0;
        if (!ReadCsv::ParseIntText(cells[c], no)) {
          ctx.ReportAt(kSteages, r, c, "not an integer: \"" + cells[c] + "\"");
          continue;
        }
        if (!ReadCsv::ParseFloatText(cells[c + 1], rate))
          ctx.ReportAt(kSteages, r, c + 1, "not a number: \"" + cells[c + 1] + "\"");
        // Monster 0 marks an unused slot. Its rate must still be a number, but it may be zero.
        if (no == 0) continue;
        if (!allowed.count(no))
          ctx.ReportAt(kSteages, r, c, "monster " + std::to_string(no) + " is not in all_monster");
        if (rate <= 0) ctx.ReportAt(kSteages, r, c + 1, "a spawner rate must be above 0");
      }
      int curve = 0;
      // An empty cell is accepted before any parse is tried.
      if (!cells[8].empty() && (!ReadCsv::ParseIntText(cells[8], curve) || curve < 0 || curve > 15))
        ctx.ReportAt(kSteages, r, 8, "curve key is empty, 0 (random) or 1-15");
    }
  }
}

SANDRIFT_CONTENT_CHECK(idle_table) {
  const auto* table = ctx.Table(kIdle);
  if (!table) return;
  // This check covers whether the monsters exist; the portrait models and duplicates belong to
  // idle_portraits.
  auto idle = ReadCsv::ReadIdle(table->rows, kIdle);
  if (!idle) {
    ctx.Report(idle.error());
    return;
  }
  // The list index serves as the table row, which holds because the list starts at row 0 with no
  // heading.
  for (std::size_t i = 0; i < idle->enemies.size(); ++i)
    if (!MonsterExists(ctx, idle->enemies[i]))
      ctx.ReportAt(kIdle, static_cast<int>(i), 0,
                   "monster " + std::to_string(idle->enemies[i]) + " is not in Csv/Enemy");
}

}  // namespace detail_table_checks
