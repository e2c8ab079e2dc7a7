#pragma once
// Schema, numbered migrations and the first-start seed of the service's store.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/levelup_cost.h"
#include "accountd/coin_pacing.h"
#include "accountd/draw.h"
#include "accountd/sql.h"

namespace sandrift::server {

inline constexpr std::int64_t kCatalogueId = 100000001;

// Level-up costs, by current level 1..4, for a store seeded without the content table.
inline constexpr std::int64_t kDefaultLevelUpCost[5] = {0, 500, 1000, 2000, 4000};

// What the service takes from the game's tables under --content.
struct Content {
  Catalogue catalogue;
  std::vector<std::pair<int, std::string>> item_names;  // number, asset name
  std::vector<PoolDef> pools;
  std::int64_t max_stage_reward = 0;  // 0: no stage table found
  std::vector<StageReward> stages;    // in table order
  // Csv/LevelUpCost, the table the character screen charges from; the defaults when it is missing.
  ReadCsv::LevelUpCosts levelup_costs{kDefaultLevelUpCost[0], kDefaultLevelUpCost[1], kDefaultLevelUpCost[2],
                                      kDefaultLevelUpCost[3], kDefaultLevelUpCost[4]};
  // Csv/CoinProduct: coins granted per store product; empty when the table is missing.
  std::map<std::string, std::int64_t> product_coins;
  std::vector<std::string> problems;  // files that were missing or unreadable
};

// Missing tables leave their part empty and are named in `problems`.
Content LoadContent(const std::string& content_dir);

// Reads the pool table in the rates-panel layout: Type, PickupNo1-3, Round1, Round2.
std::vector<PoolDef> ParsePoolTable(const std::string& csv_text, std::string* error);

// Applies every migration not yet applied, each in its own transaction. Safe to run from
// several processes at once on one PostgreSQL database.
void Migrate(SqlConn& c);
int SchemaVersion(SqlConn& c);

// Seeds the catalogue account, the pools and the level-up costs when the store has none.
void SeedIfEmpty(SqlConn& c, const Content& content);

}  // namespace sandrift::server
