// The single writer's shared commits, with many callers at once on a real SQLite file: each
// caller hears back once its group is committed (waiting in Run, or called back after Post), a
// refused or failing job leaves nothing, and the jobs around it are kept.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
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
  const int kCallers = 16, kPosters = 8, kEach = 50;  // posters: callers that Post
  std::atomic<int> kept{0}, refused{0}, thrown{0}, unseen{0};
  {
    GroupCommit group(OpenSqlite(path), 8);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers + kPosters; ++t)
      callers.emplace_back([&, t] {
        const auto run = [&](const GroupCommit::Job& job) {
          if (t < kCallers) return group.Run(job);
          std::promise<bool> heard;
          group.Post(job, true, [&](std::exception_ptr e, bool keep) {
            if (e) heard.set_exception(e);
            else heard.set_value(keep);
          });
          return heard.get_future().get();
        };
        auto reader = OpenSqlite(path);
        for (int i = 0; i < kEach; ++i) {
          const int id = t * kEach + i;
          const Kind kind = id % 7 == 3 ? Kind::Refuse : id % 11 == 5 ? Kind::Throw : Kind::Keep;
          try {
            const bool ok = run([&](SqlConn& c) {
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
  EXPECT_EQ(kept + refused + thrown, (kCallers + kPosters) * kEach);
  EXPECT_GT(refused, 0);
  EXPECT_GT(thrown, 0);
  auto c = OpenSqlite(path);
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM t")[0].i64(0), kept.load());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandrift::server
