#pragma once
// Reading the battle's content: the stage list with the table row of each block, item assets,
// and templates. Every failure is a ContentError naming table, row and column.
#include <memory>
#include <string>
#include <vector>

#include "data/content_error.h"
#include "data/records.h"

namespace engine {
class GameObject;
}

struct StageList {
  std::vector<ReadCsv::Steages> list;
  std::vector<int> firstRows;  // table row of each block's "stage_number" row; -1 for stray rows
};

ReadCsv::ContentResult<StageList> LoadStageList();

// An item asset "Iteam/PlayerItem/" + name, as the designer wrote it.
ReadCsv::ContentResult<std::shared_ptr<ReadCsv::SO_Iteam>> LoadIteamAsset(const std::string& name);
