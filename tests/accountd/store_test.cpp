/*
 * Checks the layer below the service: parsing the pool table, migrating and seeding a store, and
 * opening new and existing SQLite files. The store tests work on real files in a temporary folder,
 * because page size and journal mode are properties of the file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "accountd/store.h"
#include "server_fixture.h"

namespace sandrift::server {
namespace {

// A bad row is left out and reported while the rows after it are still read. The header counts as
// row 1, so the Weapon row with its "x" is row 3.
TEST(PoolTable, ReadsTheRatesPanelLayout) {
  std::string err;
  auto pools = ParsePoolTable(
      "Type,PickupNo1,PickupNo2,PickupNo3,Round1,Round2\r\n"
      "Charater,2,5,,50%,0\r\n"
      "Weapon,1004,x,0,0,60\r\n"
      "Magic,3004,0,0,0,60\r\n",
      &err);
  ASSERT_EQ(pools.size(), 2u);
  EXPECT_EQ(pools[0].type, "Charater");
  EXPECT_EQ(pools[0].pickup[2], 0);  // an empty cell is no pick-up
  EXPECT_EQ(pools[0].round1, 50.0);  // a "%" sign is allowed
  EXPECT_EQ(pools[1].type, "Magic");
  EXPECT_EQ(err, "Csv/CardPool: bad row 3");
}

TEST(Store, MigrationsAndSeedRunOnce) {
  auto dir = testing::TempDir("store");
  SqlPool pool("sqlite:" + dir + "/accounts.db", 1);
  auto c = pool.acquire();
  Content content = LoadContent(SANDRIFT_CONTENT_DIR);
  // front() is evaluated only if the assertion fails, when there is a problem to show.
  ASSERT_TRUE(content.problems.empty()) << content.problems.front();
  // The second pass must change nothing; a repeated seed would break the row counts below.
  for (int i = 0; i < 2; ++i) {
    Migrate(*c);
    SeedIfEmpty(*c, content);
  }
  EXPECT_EQ(SchemaVersion(*c), 9);
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM items WHERE pid = ?", {kCatalogueId})[0].i64(0),
            static_cast<std::int64_t>(content.catalogue.items.size()));
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM pools")[0].i64(0), static_cast<std::int64_t>(content.pools.size()));
  EXPECT_EQ(c->query("SELECT cost FROM levelup_costs WHERE level = 4")[0].i64(0), 4000);
  // Balances cannot go negative even by a direct write.
  EXPECT_THROW(c->query("UPDATE players SET coin = -1 WHERE pid = ?", {kCatalogueId}), SqlError);
  std::filesystem::remove_all(dir);
}

// A new store gets the small pages; a store made before keeps its own pages and its rows.
TEST(Store, NewStoresGetSmallPagesAndOlderStoresKeepTheirs) {
  auto dir = testing::TempDir("store-pages");
  {
    auto fresh = OpenSqlite(dir + "/new.db");
    Migrate(*fresh);
    EXPECT_EQ(fresh->query("PRAGMA page_size")[0].i64(0), kSqlitePageSize);
    EXPECT_EQ(fresh->query("PRAGMA journal_mode")[0].str(0), "wal");
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/old.db").c_str(), &db), SQLITE_OK);
    // Made with plain SQLite, so OpenSqlite has no part in its settings. The page size comes first
    // because it is fixed once the file has content.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; CREATE TABLE kept(v INTEGER);"
                               "INSERT INTO kept VALUES (7)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto old = OpenSqlite(dir + "/old.db");
  EXPECT_EQ(old->query("PRAGMA page_size")[0].i64(0), 4096);
  EXPECT_EQ(old->query("SELECT v FROM kept")[0].i64(0), 7);
  old->query("INSERT INTO kept VALUES (8)");
  EXPECT_EQ(old->query("SELECT COUNT(*) FROM kept")[0].i64(0), 2);
  // Closes the database before its folder is removed.
  old.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::server
