#include "accountd/group_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sandrift::server {

namespace {
double Micros(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

GroupCommit::GroupCommit(std::unique_ptr<SqlConn> conn, std::size_t max_group, BeforeSync before_sync)
    : conn_(std::move(conn)),
      max_group_(std::max<std::size_t>(1, max_group)),
      log_path_(conn_->log_file()),
      before_sync_(std::move(before_sync)) {
  if (log_path_.empty()) throw SqlError("group commit: the store keeps no log file of its own");
  // Commits write the log without a sync; the sync thread syncs it (see the header).
  conn_->query("PRAGMA synchronous=NORMAL");
  thread_ = std::thread([this] { Loop(); });
  syncer_ = std::thread([this] { SyncLoop(); });
  waker_ = std::thread([this] { WakeLoop(); });
}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  thread_.join();
  {
    std::lock_guard lk(marks_->mu);
    marks_->stopping = true;
  }
  marks_->cv.notify_all();
  syncer_.join();
  {
    std::lock_guard lk(wake_mu_);
    writer_done_ = true;
  }
  wake_cv_.notify_all();
  waker_.join();
  if (log_fd_ >= 0) ::close(log_fd_);
}

bool GroupCommit::Run(const Job& job, bool durable) {
  Pending p;
  p.job = &job;
  p.durable = durable;
  {
    std::lock_guard lk(mu_);
    if (stop_) throw SqlError("database is busy: the service is stopping");
    queue_.push_back(&p);
  }
  work_cv_.notify_one();
  std::unique_lock lk(wake_mu_);
  p.cv.wait(lk, [&] { return p.done; });
  lk.unlock();
  if (p.error) std::rethrow_exception(p.error);
  return p.kept;
}

void GroupCommit::Marks::AwaitSynced(std::uint64_t commit) {
  std::unique_lock lk(mu);
  cv.wait(lk, [&] { return synced >= commit || !failed.empty() || (stopping && synced >= ended); });
}

std::function<void()> GroupCommit::ReadsDurable() const {
  return [marks = marks_] {
    std::uint64_t seen;
    {
      std::lock_guard lk(marks->mu);
      // A commit under way may already be visible.
      seen = marks->begun;
      if (marks->synced >= seen) return;
    }
    marks->AwaitSynced(seen);
  };
}

void GroupCommit::Loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    work_cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and every caller has been answered
    std::deque<Pending*> group;
    while (!queue_.empty() && group.size() < max_group_) {
      group.push_back(queue_.front());
      queue_.pop_front();
    }
    lk.unlock();
    std::string failed;
    {
      std::lock_guard ml(marks_->mu);
      failed = marks_->failed;
    }
    std::vector<Pending*> now;  // answered at once
    if (!failed.empty()) {
      auto e = std::make_exception_ptr(SqlError(failed));
      for (auto* p : group) p->error = e;
      now.assign(group.begin(), group.end());
    } else {
      const std::uint64_t commit = RunGroup(group);
      {
        std::lock_guard ml(marks_->mu);
        for (auto* p : group) {
          if (commit > 0 && p->durable && !p->error && marks_->failed.empty()) {
            marks_->unsynced.emplace_back(commit, p);
            continue;
          }
          if (commit > 0 && p->durable && !p->error) p->error = std::make_exception_ptr(SqlError(marks_->failed));
          now.push_back(p);
        }
      }
      marks_->cv.notify_all();
    }
    Wake(now);
    lk.lock();
  }
}

void GroupCommit::SyncLoop() {
  Marks& m = *marks_;
  std::unique_lock lk(m.mu);
  for (;;) {
    m.cv.wait(lk, [&] { return (m.ended > m.synced && m.failed.empty()) || m.stopping; });
    // Stopping, and everything committed is synced (or can never be).
    if (m.ended <= m.synced || !m.failed.empty()) return;
    const std::uint64_t upto = m.ended;
    lk.unlock();
    const auto began = std::chrono::steady_clock::now();
    {
      std::lock_guard ql(mu_);
      syncing_ = true;
      sync_began_ = began;
    }
    std::string why;
    const bool ok = (!before_sync_ || before_sync_(&why)) && SyncLog(&why);
    {
      std::lock_guard ql(mu_);
      syncing_ = false;
      sync_us_ += (Micros(began) - sync_us_) / 8;
    }
    work_cv_.notify_all();
    lk.lock();
    std::vector<Pending*> done;
    // After a failure nothing waiting will ever be synced.
    std::erase_if(m.unsynced, [&](const auto& u) {
      if (ok && u.first > upto) return false;
      done.push_back(u.second);
      return true;
    });
    if (ok) {
      m.synced = upto;
    } else if (m.failed.empty()) {
      m.failed = "the shared commit failed: disk I/O error (write) (sync of the log: " + why + ")";
    }
    if (!m.failed.empty()) {
      auto e = std::make_exception_ptr(SqlError(m.failed));
      for (auto* p : done) p->error = e;
    }
    m.cv.notify_all();  // readers
    lk.unlock();
    for (auto* p : done) {
      std::lock_guard one(wake_mu_);
      p->done = true;
      p->cv.notify_one();
    }
    lk.lock();
  }
}

bool GroupCommit::SyncLog(std::string* why) {
  struct stat named{}, open_one{};
  // The log is made by the first write; a file that is no longer the log is let go.
  if (log_fd_ >= 0 && (::stat(log_path_.c_str(), &named) != 0 || ::fstat(log_fd_, &open_one) != 0 ||
                       named.st_ino != open_one.st_ino || named.st_dev != open_one.st_dev)) {
    ::close(log_fd_);
    log_fd_ = -1;
  }
  if (log_fd_ < 0) {
    log_fd_ = ::open(log_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (log_fd_ < 0) {
      *why = std::string("open: ") + std::strerror(errno);
      return false;
    }
    // The log's name in its folder must last as well.
    const auto slash = log_path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : log_path_.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool dir_ok = dfd >= 0 && ::fsync(dfd) == 0;
    const int dir_errno = errno;
    if (dfd >= 0) ::close(dfd);
    if (!dir_ok) {
      *why = std::string("folder: ") + std::strerror(dir_errno);
      return false;
    }
  }
  if (::fdatasync(log_fd_) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

void GroupCommit::Wake(std::vector<Pending*>& done) {
  if (done.empty()) return;
  {
    std::lock_guard wl(wake_mu_);
    to_wake_.insert(to_wake_.end(), done.begin(), done.end());
  }
  wake_cv_.notify_one();
  done.clear();
}

void GroupCommit::WakeLoop() {
  std::vector<Pending*> batch;
  std::unique_lock lk(wake_mu_);
  for (;;) {
    wake_cv_.wait(lk, [&] { return writer_done_ || !to_wake_.empty(); });
    if (to_wake_.empty()) return;
    batch.swap(to_wake_);
    lk.unlock();
    for (auto* p : batch) {
      // With the lock held, so that the caller cannot return (and take its condition along)
      // before its wake; one at a time, so that the others hand over more meanwhile.
      std::lock_guard one(wake_mu_);
      p->done = true;
      p->cv.notify_one();
    }
    batch.clear();
    lk.lock();
  }
}

namespace {
std::string What(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}
}  // namespace

std::uint64_t GroupCommit::RunGroup(std::deque<Pending*>& group) {
  SqlConn& c = *conn_;
  // Jobs whose kept changes the open transaction holds: they fail together if it is lost.
  std::vector<Pending*> held;
  // The cause goes along, so that a full disk is told as such and not as a busy store.
  auto lose_held = [&](const std::string& why) {
    auto busy = std::make_exception_ptr(SqlError("the shared commit failed: " + why));
    for (auto* p : held) p->error = busy;
    held.clear();
    if (c.in_tx()) {
      try { c.rollback(); } catch (...) {}
    }
  };
  // Requests that arrive while the group runs join it before its commit. While the log is
  // being synced, the commit waits for more: its own sync could not begin before that one
  // ends, and one commit of many jobs writes fewer pages than several small ones.
  auto more = [&] {
    std::unique_lock lk(mu_);
    for (;;) {
      const std::size_t before = group.size();
      while (!queue_.empty() && group.size() < max_group_) {
        group.push_back(queue_.front());
        queue_.pop_front();
      }
      if (group.size() > before) return true;
      // A caller who waits only for the commit is not kept waiting for a sync.
      const bool all_durable = std::all_of(group.begin(), group.end(), [](const Pending* p) { return p->durable; });
      if (!syncing_ || stop_ || group.size() >= max_group_ || !all_durable) return false;
      // Committed so as to end about when the running sync does: the next sync starts at once
      // and covers it, and the commit itself is not on that wait.
      const auto due = sync_began_ + std::chrono::microseconds(static_cast<long>(sync_us_ - commit_us_));
      if (std::chrono::steady_clock::now() >= due) return false;
      work_cv_.wait_until(lk, due, [&] { return !queue_.empty() || !syncing_ || stop_; });
    }
  };
  for (std::size_t i = 0; i < group.size() || (c.in_tx() && more()); ++i) {
    Pending* p = group[i];
    try {
      if (!c.in_tx()) c.begin();
    } catch (...) {
      p->error = std::current_exception();
      continue;
    }
    try {
      c.query("SAVEPOINT job");
      const bool keep = (*p->job)(c);
      if (!keep) c.query("ROLLBACK TO job");
      c.query("RELEASE job");
      p->kept = keep;
      held.push_back(p);
    } catch (...) {
      p->error = std::current_exception();
      const std::string why = What(p->error);
      // A failed statement leaves the transaction open, but some errors (I/O, full disk)
      // end it, and with it the work of the jobs before this one.
      bool undone = false;
      if (c.tx_open()) {
        try {
          c.query("ROLLBACK TO job");
          c.query("RELEASE job");
          undone = true;
        } catch (...) {}
      }
      if (!undone) lose_held(why);
    }
  }
  if (!c.in_tx()) return 0;
  std::uint64_t commit;
  {
    std::lock_guard ml(marks_->mu);
    commit = ++marks_->begun;
  }
  bool ok = true;
  const auto began = std::chrono::steady_clock::now();
  try {
    c.commit();
  } catch (const std::exception& e) {
    lose_held(e.what());
    ok = false;
  }
  {
    std::lock_guard ml(marks_->mu);
    marks_->ended = commit;
  }
  {
    // A checkpoint now and then makes a commit last much longer: it counts as a few plain ones.
    std::lock_guard lk(mu_);
    commit_us_ += (std::min(Micros(began), 2 * commit_us_) - commit_us_) / 8;
  }
  return ok ? commit : 0;
}

}  // namespace sandrift::server
