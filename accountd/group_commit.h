#pragma once
// Write transactions of concurrent requests run one after another on a single SQLite
// connection and are committed together: one durable commit (one sync of the log) serves
// every request of the group. Each request runs inside a savepoint of its own, so a refused
// or failed one leaves nothing behind, and no caller hears back before the shared commit is
// on disk.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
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
  bool Run(const Job& job);

 private:
  // Lives on its caller's stack until the caller sees `done`. Each has its own condition, so
  // the end of a group wakes its callers and no others.
  struct Pending {
    const Job* job;
    bool done = false;
    bool kept = false;
    std::exception_ptr error;
    std::condition_variable cv;
  };
  void Loop();
  void RunGroup(std::deque<Pending*>& group);
  // Wakes the callers of committed groups, so that the writer starts the next group at once.
  void WakeLoop();

  std::unique_ptr<SqlConn> conn_;
  const std::size_t max_group_;
  std::mutex mu_;  // the queue
  std::condition_variable work_cv_;
  std::deque<Pending*> queue_;
  bool stop_ = false;
  std::mutex wake_mu_;  // what follows, and every caller's `done`
  std::condition_variable wake_cv_;
  std::vector<Pending*> to_wake_;  // committed, not yet told
  bool writer_done_ = false;
  std::thread thread_, waker_;
};

}  // namespace sandrift::server
