// The store interface on both databases: statements held for a later round trip behave as if
// each had run at once, and a failure among them leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "accountd/sql.h"
#include "wire.h"

namespace sandrift::wiretest {
namespace {

using server::SqlConn;
using server::SqlError;

class SqlConnTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      if (PgBaseUrl().empty()) GTEST_SKIP() << "SANDRIFT_TEST_PG_URL is not set";
      url_ = FreshPgDatabase();
    } else {
      dir_ = TempDir("sql");
      url_ = "sqlite:" + dir_ + "/t.db";
    }
    pool_ = std::make_unique<server::SqlPool>(url_, 2);
    auto c = pool_->acquire();
    c->script("CREATE TABLE t(k BIGINT PRIMARY KEY, v TEXT NOT NULL)");
  }
  void TearDown() override {
    pool_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // What a second connection sees.
  std::int64_t Count() {
    auto other = pool_->open();
    return other->query("SELECT COUNT(*) FROM t").at(0).i64(0);
  }
  // Runs `statements` in a transaction of `c`; true when it was refused (and rolled back).
  static bool Refused(SqlConn& c, const std::function<void()>& statements) {
    try {
      c.begin();
      statements();
      c.commit();
      return false;
    } catch (const SqlError&) {
      if (c.in_tx()) c.rollback();
      return true;
    }
  }

  std::string url_, dir_;
  std::unique_ptr<server::SqlPool> pool_;
};

TEST_P(SqlConnTest, HeldStatementsCommitTogetherAndAreReadInsideTheTransaction) {
  auto c = pool_->open();
  c->begin();
  c->exec("INSERT INTO t(k, v) VALUES (?, ?)", {std::int64_t{1}, std::string("a")});
  c->exec("INSERT INTO t(k, v) VALUES (?, ?)", {std::int64_t{2}, std::string("b")});
  // A statement with rows sees what the held ones wrote.
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM t").at(0).i64(0), 2);
  c->exec("UPDATE t SET v = ? WHERE k = ?", {std::string("c"), std::int64_t{2}});
  c->commit();
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(c->query("SELECT v FROM t WHERE k = 2").at(0).str(0), "c");
  EXPECT_FALSE(c->tx_open());
}

TEST_P(SqlConnTest, AFailureAmongHeldStatementsKeepsNothingAndTheConnectionGoesOn) {
  auto c = pool_->open();
  EXPECT_TRUE(Refused(*c, [&] {
    c->exec("INSERT INTO t(k, v) VALUES (1, 'a')");
    c->exec("INSERT INTO t(k, v) VALUES (1, 'duplicate')");
    c->exec("INSERT INTO t(k, v) VALUES (2, 'b')");
  }));
  EXPECT_EQ(Count(), 0);
  EXPECT_FALSE(c->tx_open());
  // Nothing of the failed transaction lingers on the connection.
  c->begin();
  c->exec("INSERT INTO t(k, v) VALUES (3, 'c')");
  c->commit();
  EXPECT_EQ(Count(), 1);
}

TEST_P(SqlConnTest, StatementsSentTogetherEachGetTheirRowsAndFailTogether) {
  auto c = pool_->open();
  c->begin();
  c->exec("INSERT INTO t(k, v) VALUES (1, 'a')");
  auto rows = c->query_all({{"INSERT INTO t(k, v) VALUES (2, 'b') RETURNING k", {}},
                            {"SELECT v FROM t WHERE k = ?", {std::int64_t{1}}},
                            {"SELECT v FROM t WHERE k = ?", {std::int64_t{9}}}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at(0).i64(0), 2);
  EXPECT_EQ(rows[1].at(0).str(0), "a");
  EXPECT_TRUE(rows[2].empty());
  c->commit();
  EXPECT_EQ(Count(), 2);

  // One refused statement among them: the transaction keeps nothing.
  EXPECT_TRUE(Refused(*c, [&] {
    c->query_all({{"INSERT INTO t(k, v) VALUES (3, 'c')", {}}, {"INSERT INTO t(k, v) VALUES (1, 'again')", {}},
                  {"SELECT COUNT(*) FROM t", {}}});
  }));
  EXPECT_EQ(Count(), 2);
  EXPECT_TRUE(c->query_all({}).empty());
}

TEST_P(SqlConnTest, RollbackDropsHeldStatements) {
  auto c = pool_->open();
  c->begin();  // nothing but the begin is held yet
  c->rollback();
  EXPECT_FALSE(c->tx_open());
  c->begin();
  c->exec("INSERT INTO t(k, v) VALUES (1, 'a')");
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM t").at(0).i64(0), 1);
  c->exec("INSERT INTO t(k, v) VALUES (2, 'b')");
  c->rollback();
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM t").at(0).i64(0), 0);
}

TEST(SqlConnPostgres, ASessionLostInsideATransactionFailsItAndTheNextOneReconnects) {
  if (PgBaseUrl().empty()) GTEST_SKIP() << "SANDRIFT_TEST_PG_URL is not set";
  const std::string url = FreshPgDatabase();
  auto c = server::OpenPostgres(url);
  c->script("CREATE TABLE t(k BIGINT PRIMARY KEY, v TEXT NOT NULL)");
  const auto backend = c->query("SELECT pg_backend_pid()").at(0).i64(0);
  c->begin();
  c->exec("INSERT INTO t(k, v) VALUES (1, 'a')");
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM t").at(0).i64(0), 1);
  auto killer = server::OpenPostgres(url);
  killer->query("SELECT pg_terminate_backend(?)", {backend});
  c->exec("INSERT INTO t(k, v) VALUES (2, 'b')");
  EXPECT_THROW(c->commit(), SqlError);
  // The half-done transaction is gone, and a new statement gets a new session.
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM t").at(0).i64(0), 0);
  c->begin();
  c->exec("INSERT INTO t(k, v) VALUES (3, 'c')");
  c->commit();
  EXPECT_EQ(killer->query("SELECT COUNT(*) FROM t").at(0).i64(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlConnTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
}  // namespace sandrift::wiretest
