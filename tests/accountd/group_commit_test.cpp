// The single writer's shared commits, with many callers at once on a real SQLite file: each
// caller hears back once its group is committed, a refused or failing job leaves nothing, and
// the jobs around it are kept.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "accountd/group_commit.h"
#include "accountd/sql.h"
#include "server_fixture.h"

namespace sandrift::server {
namespace {

TEST(GroupCommit, EveryCallerHearsBackAfterItsCommitAndOnlyKeptJobsStay) {
  const std::string dir = testing::TempDir("group");
  const std::string path = dir + "/g.db";
  {
    auto c = OpenSqlite(path);
    c->script("CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER NOT NULL)");
  }
  enum class Kind { Keep, Refuse, Throw };
  const int kCallers = 16, kEach = 50;
  std::atomic<int> kept{0}, refused{0}, thrown{0}, unseen{0};
  {
    GroupCommit group(OpenSqlite(path), 8);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
      callers.emplace_back([&, t] {
        auto reader = OpenSqlite(path);
        for (int i = 0; i < kEach; ++i) {
          const int id = t * kEach + i;
          const Kind kind = id % 7 == 3 ? Kind::Refuse : id % 11 == 5 ? Kind::Throw : Kind::Keep;
          try {
            const bool ok = group.Run([&](SqlConn& c) {
              c.query("INSERT INTO t(id, v) VALUES (?, ?)", {std::int64_t{id}, std::int64_t{t}});
              if (kind == Kind::Throw) throw std::runtime_error("job failed");
              return kind == Kind::Keep;
            });
            (ok ? kept : refused)++;
            // Another connection sees a kept row as soon as its caller hears back.
            const bool there = !reader->query("SELECT 1 FROM t WHERE id = ?", {std::int64_t{id}}).empty();
            if (there != ok) ++unseen;
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "job failed");
            ++thrown;
          }
        }
      });
    for (auto& c : callers) c.join();
  }
  EXPECT_EQ(unseen, 0) << "a caller heard back before its row was committed, or a refused row stayed";
  EXPECT_EQ(kept + refused + thrown, kCallers * kEach);
  EXPECT_GT(refused, 0);
  EXPECT_GT(thrown, 0);
  auto c = OpenSqlite(path);
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM t")[0].i64(0), kept.load());
  std::filesystem::remove_all(dir);
}

// The sync of the log runs beside the writer: a durable caller, and a reader who may have seen
// its row, hear back only once that sync is done; a failed sync fails its callers and every
// write after it, since what the disk holds is no longer known.
TEST(GroupCommit, CallersAndReadersWaitForTheSyncAndAFailedSyncStopsWrites) {
  const std::string dir = testing::TempDir("group-sync");
  const std::string path = dir + "/g.db";
  {
    auto c = OpenSqlite(path);
    c->script("CREATE TABLE t(id INTEGER PRIMARY KEY)");
  }
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false, fail = false;
  int held = 0;
  GroupCommit group(OpenSqlite(path), 8, [&](std::string* why) {
    std::unique_lock lk(mu);
    if (hold) ++held;
    cv.notify_all();
    cv.wait(lk, [&] { return !hold; });
    if (fail) *why = "held back by the test";
    return !fail;
  });
  auto insert = [&](int id) {
    return [&group, id] {
      return group.Run([id](SqlConn& c) {
        c.query("INSERT INTO t(id) VALUES (?)", {std::int64_t{id}});
        return true;
      });
    };
  };
  ASSERT_TRUE(insert(1)());
  const auto reads_durable = group.ReadsDurable();
  reads_durable();  // nothing waits for a sync: at once

  {
    std::lock_guard lk(mu);
    hold = true;
  }
  auto written = std::async(std::launch::async, insert(2));
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return held > 0; }));
  }
  auto reader = OpenSqlite(path);
  EXPECT_FALSE(reader->query("SELECT 1 FROM t WHERE id = 2").empty()) << "committed before it is synced";
  auto read = std::async(std::launch::async, reads_durable);
  EXPECT_EQ(written.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "a caller heard back before its commit was synced";
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(1)), std::future_status::timeout)
      << "a reader went on before what it could see was synced";
  {
    std::lock_guard lk(mu);
    hold = false;
  }
  cv.notify_all();
  EXPECT_TRUE(written.get());
  read.get();

  {
    std::lock_guard lk(mu);
    fail = true;
  }
  EXPECT_THROW(insert(3)(), SqlError);
  try {
    insert(4)();
    ADD_FAILURE() << "a write after a failed sync was taken";
  } catch (const SqlError& e) {
    EXPECT_NE(std::string(e.what()).find("disk I/O error (write)"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::server
