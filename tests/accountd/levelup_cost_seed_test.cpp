// The service charges the level-up costs of the content table it was started with, the table
// the character screen shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "data/levelup_cost.h"
#include "data/read_csv.h"
#include "tests/accountd/server_fixture.h"

namespace sandrift::server {
namespace {

namespace fs = std::filesystem;

// Goes through a real database file in dir, so the result is what was stored and not merely what
// was parsed; index 0 is the lowest level. The connection and pool are closed on return, before
// the callers delete the folder.
std::vector<std::int64_t> Seeded(const Content& content, const fs::path& dir) {
  SqlPool pool("sqlite:" + (dir / "accounts.db").string(), 1);
  auto conn = pool.acquire();
  Migrate(*conn);
  SeedIfEmpty(*conn, content);
  std::vector<std::int64_t> out;
  for (const auto& r : conn->query("SELECT cost FROM levelup_costs ORDER BY level")) out.push_back(r.i64(0));
  return out;
}

// A table is taken whole or not at all: with level 3 missing, the sound rows for 1, 2 and 4 are
// dropped too and all four defaults apply. Row order doesn't matter, and 0 is a valid cost while
// -1 is not.
TEST(LevelUpCostSeed, TheContentTableIsWhatTheStoreCharges) {
  const std::vector<std::int64_t> defaults = {500, 1000, 2000, 4000};
  struct Case {
    const char* what;
    std::optional<std::string> table;  // nullopt: the folder has no such table
    std::vector<std::int64_t> want;
    bool problem;
  } cases[] = {
      {"the designer's numbers", "level,cost\r\n1,5\r\n2,20\r\n3,50\r\n4,0\r\n", {5, 20, 50, 0}, false},
      {"rows in any order", "level,cost\r\n4,9\r\n3,7\r\n2,5\r\n1,3\r\n", {3, 5, 7, 9}, false},
      {"no table", std::nullopt, defaults, true},
      {"a level missing", "level,cost\r\n1,5\r\n2,20\r\n4,9\r\n", defaults, true},
      {"a level twice", "level,cost\r\n1,5\r\n2,20\r\n3,1\r\n4,9\r\n2,8\r\n", defaults, true},
      {"a cost that is not a number", "level,cost\r\n1,5\r\n2,x\r\n3,1\r\n4,9\r\n", defaults, true},
      {"a negative cost", "level,cost\r\n1,5\r\n2,-1\r\n3,1\r\n4,9\r\n", defaults, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = testing::TempDir("levelup-cost");
    fs::create_directories(dir / "content" / "Csv");
    // Binary mode keeps the line ends exactly as the case spells them on each platform.
    if (c.table) std::ofstream(dir / "content/Csv/LevelUpCost.csv", std::ios::binary) << *c.table;
    Content content = LoadContent((dir / "content").string());
    bool problem = false;
    // The folder holds at most this one table, so LoadContent may report other problems as well;
    // those that don't name LevelUpCost are ignored.
    for (const auto& p : content.problems) problem = problem || p.find("LevelUpCost") != std::string::npos;
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(Seeded(content, dir), c.want);
    fs::remove_all(dir);
  }
}

TEST(LevelUpCostSeed, TheShippedTableReadsTheSameForTheScreenAndTheService) {
  std::ifstream in(std::string(SANDRIFT_CONTENT_DIR) + "/Csv/LevelUpCost.csv", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto rows = ReadCsv::MyReadCSV::ParseText(ss.str(), ReadCsv::kLevelUpCostTable);
  ASSERT_TRUE(rows);
  auto costs = ReadCsv::ReadLevelUpCost(*rows);
  ASSERT_TRUE(costs) << costs.error().ToString();
  fs::path dir = testing::TempDir("levelup-cost-shipped");
  Content content = LoadContent(SANDRIFT_CONTENT_DIR);
  // The parsed costs are indexed by level, so entries 1 to 4 are listed in the order in which
  // Seeded returns them.
  EXPECT_EQ(Seeded(content, dir), (std::vector<std::int64_t>{(*costs)[1], (*costs)[2], (*costs)[3], (*costs)[4]}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::server
