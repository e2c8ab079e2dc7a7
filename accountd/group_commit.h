#pragma once
// Write transactions of concurrent requests run one after another on a single SQLite
// connection and are committed together: one durable commit (one sync of the log) serves
// every request of the group. Each request runs inside a savepoint of its own, so a refused
// or failed one leaves nothing behind, and no caller hears back before the shared commit is
// on disk.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "accountd/sql.h"

namespace sandrift::server {

class GroupCommit {
 public:
  // Returns true to keep what it wrote, false to undo it; may throw.
  using Job = std::function<bool(SqlConn&)>;

  explicit GroupCommit(std::unique_ptr<SqlConn> conn, std::size_t max_group = 128);
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Runs `job` in the next group and waits until that group's commit is durable. Rethrows
  // what the job threw; throws SqlError ("database is busy") when the group could not be
  // committed, so nothing the job wrote was kept.
  // `durable` false: the caller waits only until the commit is visible to every connection;
  // a group of such jobs alone is committed without a sync, and the log is synced by the next
  // durable group or at most `lazy_sync` later, whichever comes first.
  bool Run(const Job& job, bool durable = true);

  // Like Run, without waiting: `done` is called on the committing side once the group's commit
  // is as durable as asked, with what the job threw or why the group failed (else null), and
  // whether the job kept its work. It must not block.
  using Done = std::function<void(std::exception_ptr error, bool kept)>;
  void Post(Job job, bool durable, Done done);

  static constexpr std::chrono::milliseconds lazy_sync{200};

 private:
  // Shared by its caller and, from the caller's queueing to its wake, itself (`self`): the writer
  // tells the caller without a lock that the caller's wake-up would wait for, and the caller may
  // leave at once without taking what the writer still touches along.
  struct Pending {
    const Job* job;
    // Set for a posted job, which owns its job; `self` keeps it until its callback has run.
    std::unique_ptr<Job> owned;
    Done posted;
    bool durable = true;
    bool kept = false;
    std::exception_ptr error;
    std::atomic<int> done{0};
    std::shared_ptr<Pending> self;
  };
  void Loop();
  // False when nothing was committed.
  bool RunGroup(std::deque<Pending*>& group, bool sync);
  void SyncLog();

  std::unique_ptr<SqlConn> conn_;
  const std::size_t max_group_;
  std::mutex mu_;  // the queue
  std::condition_variable work_cv_;
  std::deque<Pending*> queue_;
  bool stop_ = false;
  // Since when commits made without a sync wait for one (unset: none).
  std::optional<std::chrono::steady_clock::time_point> unsynced_;
  std::thread thread_;
};

}  // namespace sandrift::server
