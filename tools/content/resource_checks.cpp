// Checks that the files the tables name exist: monster and projectile templates, character
// templates, item assets (and that each asset agrees with its table row).
#include <fstream>

#include "data/iteam_asset.h"
#include "data/records.h"
#include "tools/content/check.h"

namespace detail_resource_checks {

// Reports the table cell that leads to the resource, not the absent file, so the finding points at
// the row that needs it.
void Require(content_check::Context& ctx, std::string_view table, int row, int column,
             const std::string& resource) {
  if (!ctx.Resolve(resource, {".json"})) ctx.ReportAt(table, row, column, "missing resource " + resource);
}

SANDRIFT_CONTENT_CHECK(table_resources) {
  const auto& enemies = ctx.Rows("Csv/Enemy");
  for (int r = 1; r < static_cast<int>(enemies.size()); ++r) {
    auto row = ReadCsv::ReadEnemyRow(enemies, r);
    if (!row) continue;  // the table check reports it
    // The template is chosen by row index, not by the text in column 0; enemy_table checks that
    // the two agree.
    const std::string n = std::to_string(r);
    Require(ctx, "Csv/Enemy", r, 0, "Perfab/Enemy/Enemy_" + n);
    // Only monsters with a projectile need this second template, which carries the same number.
    if (row->hasBullot) Require(ctx, "Csv/Enemy", r, 13, "Perfab/Enemy/Bullot/Enemy_" + n);
  }

  const auto& chars = ctx.Rows("Csv/Charater");
  for (int r = 1; r < static_cast<int>(chars.size()); ++r)
    Require(ctx, "Csv/Charater", r, 0, "Player/player_" + std::to_string(r));

  const auto& items = ctx.Rows("Csv/Iteam");
  for (int r = 1; r < static_cast<int>(items.size()); ++r) {
    auto row = ReadCsv::ReadIteamRow(items, r);
    // item_table reports a row that cannot be read.
    if (!row) continue;
    // The asset is found by the item's name, so renaming an item in the table means renaming its
    // file.
    const std::string asset = "Iteam/PlayerItem/" + row->IteamName;
    auto file = ctx.Resolve(asset, {".json"});
    if (!file) {
      ctx.ReportAt("Csv/Iteam", r, 1, "missing item asset " + asset);
      continue;
    }
    std::ifstream in(*file, std::ios::binary);
    ReadCsv::SO_Iteam item;
    // Both the parse and the conversion can throw. Catching here skips one item; left to
    // RunChecks, the exception would end the check for all the rows after it.
    try {
      item = nlohmann::json::parse(in).get<ReadCsv::SO_Iteam>();
    } catch (const std::exception&) {
      continue;  // the asset check reports the file itself
    }
    // From here on the findings point at the asset file, though the table row is the measure.
    if (item.ItemNo != row->ItemNo)
      ctx.Report(*file, 0, 0, "ItemNo " + std::to_string(item.ItemNo) + " differs from the table's " +
                                  std::to_string(row->ItemNo));
    // Integer division takes the thousands: 1005 gives 1 and expects type 0, 3002 gives 3 and
    // expects type 1, and 5001 gives 5 and expects type 2. Other ranges also expect 2 here;
    // item_table rejects those numbers.
    const int kind = row->ItemNo / 1000;
    const int expected = kind == 1 ? 0 : kind == 3 ? 1 : 2;
    if (static_cast<int>(item.type) != expected)
      ctx.Report(*file, 0, 0, "type " + std::to_string(static_cast<int>(item.type)) +
                                  " does not match item number " + std::to_string(row->ItemNo));
  }
}

}  // namespace detail_resource_checks
