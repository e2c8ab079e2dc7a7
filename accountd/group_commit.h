#pragma once
// Write transactions of concurrent requests run one after another on a single SQLite
// connection and are committed together. Each request runs inside a savepoint of its own, so a
// refused or failed one leaves nothing behind. No caller of a durable job hears back before the
// log holding its commit is synced to disk.
//
// The sync is not part of the commit: the connection commits without one (synchronous=NORMAL)
// and a second thread syncs the log file, while the writer already runs the next group. Why an
// acknowledgement still never comes before its sync:
//  - a sync of the file covers every write made to it before the sync began, and a group is
//    handed to the sync thread only once its COMMIT has returned, so the sync that answers it
//    began after the group's frames were written;
//  - SQLite never overwrites the frames of a committed transaction in place. The log starts
//    again from its beginning only once a checkpoint has copied every frame into the database;
//    with NORMAL a checkpoint syncs the log before it copies and the database before it counts
//    the frames as copied, so a restart of the log never drops a frame whose copy is not on disk
//    (the service's other connections run FULL, which syncs at least as much);
//  - after a power cut the log is read back up to the first frame that is missing or torn
//    (each frame's checksum covers every frame before it), which keeps every synced commit;
//  - the writer keeps its connection open for as long as it runs, so the log file is never
//    removed and made again under the sync thread, which checks that its file is still the log;
//  - other connections may read a commit before it is synced. Readers that answer from the
//    store wait with ReadsDurable() before they do, so nothing they tell is lost by a power cut.
// A failed sync leaves the kernel's copy of the log in doubt: every later write fails as well
// until the service is restarted and reads back what is on disk.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accountd/sql.h"

namespace sandrift::server {

class GroupCommit {
 public:
  // Returns true to keep what it wrote, false to undo it; may throw.
  using Job = std::function<bool(SqlConn&)>;

  // Runs before each sync of the log; false fails that sync, with the reason in `why` (tests
  // hold a sync back, or fail it as a failing disk would).
  using BeforeSync = std::function<bool(std::string* why)>;

  // `conn` is a SQLite connection; the writer keeps it until it is destroyed.
  explicit GroupCommit(std::unique_ptr<SqlConn> conn, std::size_t max_group = 128, BeforeSync before_sync = {});
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Runs `job` in the next group and waits until that group's commit is durable. Rethrows
  // what the job threw; throws SqlError ("database is busy") when the group could not be
  // committed, so nothing the job wrote was kept.
  // `durable` false: the caller waits only until the commit is visible to every connection.
  bool Run(const Job& job, bool durable = true);

  // Waits until every commit that another connection could have read so far is on disk (at
  // once when none waits for its sync). Stays usable after the writer is gone.
  std::function<void()> ReadsDurable() const;

 private:
  // Lives on its caller's stack until the caller sees `done`. Each has its own condition, so
  // the end of a group wakes its callers and no others.
  struct Pending {
    const Job* job;
    bool durable = true;
    bool done = false;
    bool kept = false;
    std::exception_ptr error;
    std::condition_variable cv;
  };
  // Commits begun and commits on disk, counted together; shared with readers.
  struct Marks {
    std::mutex mu;
    std::condition_variable cv;
    std::uint64_t begun = 0;   // COMMITs started (visible to readers from some point inside)
    std::uint64_t ended = 0;   // COMMITs returned, kept or not
    std::uint64_t synced = 0;  // every COMMIT up to this one is on disk
    bool stopping = false;     // the writer is gone; ended is final
    std::string failed;        // a sync failed: why
    // Durable jobs committed, each with its commit, waiting for the sync.
    std::vector<std::pair<std::uint64_t, Pending*>> unsynced;
    void AwaitSynced(std::uint64_t commit);
  };
  void Loop();
  // The commit's number, 0 when nothing was committed.
  std::uint64_t RunGroup(std::deque<Pending*>& group);
  void SyncLoop();
  // Syncs the log file; false with `why` on a failure.
  bool SyncLog(std::string* why);
  // Wakes callers, so that neither the writer nor the sync waits for their threads.
  void WakeLoop();
  void Wake(std::vector<Pending*>& done);

  std::unique_ptr<SqlConn> conn_;
  const std::size_t max_group_;
  const std::string log_path_;
  const BeforeSync before_sync_;
  int log_fd_ = -1;  // the sync thread's own
  std::mutex mu_;    // the queue
  std::condition_variable work_cv_;
  std::deque<Pending*> queue_;
  bool stop_ = false;
  bool syncing_ = false;  // the sync thread is syncing the log
  std::chrono::steady_clock::time_point sync_began_;
  double sync_us_ = 200, commit_us_ = 50;  // how long each takes lately
  std::shared_ptr<Marks> marks_ = std::make_shared<Marks>();
  std::mutex wake_mu_;  // what follows, and every caller's `done`
  std::condition_variable wake_cv_;
  std::vector<Pending*> to_wake_;  // committed (and synced, when durable), not yet told
  bool writer_done_ = false;
  std::thread thread_, syncer_, waker_;
};

}  // namespace sandrift::server
