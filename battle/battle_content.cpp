/*
 * Loads the stage table and single item assets, handing back either the finished value or a
 * ContentError that tells the caller what failed.
 */
#include "battle/battle_content.h"

#include "data/read_csv.h"
#include "data/iteam_asset.h"
#include "engine/resources.h"

ReadCsv::ContentResult<StageList> LoadStageList() {
  auto table = ReadCsv::MyReadCSV::Read("Csv/Steages");
  if (!table) return table.error();
  auto list = ReadCsv::ReadSteages(*table);
  if (!list) return list.error();
  StageList out;
  out.list = std::move(*list);
  // The reader makes one record per scan position: a block, or a stray row.
  const auto& t = *table;
  int r = 0;
  while (r < static_cast<int>(t.size())) {
    if (!t[r].empty() && t[r][0] == "stage_number") {
      out.firstRows.push_back(r);
      // The search for "end" begins 13 rows below the header: with a header at row 0 and "end" at
      // row 20, the next scan starts at 21. Without an "end", r passes the table and the outer
      // loop stops.
      r += 13;
      while (r < static_cast<int>(t.size()) && !(!t[r].empty() && t[r][0] == "end")) ++r;
      ++r;
    } else {
      out.firstRows.push_back(-1);
      ++r;
    }
  }
  // Keeps index i the same record in both lists: missing rows become -1, surplus ones are dropped.
  out.firstRows.resize(out.list.size(), -1);
  return out;
}

ReadCsv::ContentResult<std::shared_ptr<ReadCsv::SO_Iteam>> LoadIteamAsset(const std::string& name) {
  const std::string path = "Iteam/PlayerItem/" + name;
  ReadCsv::ContentError e;
  e.table = path;
  // The name must be a single path part, so "a/b" is refused before any load.
  if (!engine::Resources::IsSafePath(name) || name.find('/') != std::string::npos) {
    e.message = "not an item name";
    return e;
  }
  auto asset = engine::Resources::LoadAsset<ReadCsv::SO_Iteam>(path);
  if (!asset) {
    e.message = "missing or unreadable item asset";
    return e;
  }
  // The battle changes its copy; the cached asset stays as the designer wrote it.
  auto item = std::make_shared<ReadCsv::SO_Iteam>(*asset);
  if (item->IteamName.empty()) item->IteamName = name;
  if (item->IteamPerfab.empty()) {
    e.message = "IteamPerfab: no template named";
    return e;
  }
  return item;
}
