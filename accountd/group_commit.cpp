#include "accountd/group_commit.h"

#include <vector>

namespace sandrift::server {

GroupCommit::GroupCommit(std::unique_ptr<SqlConn> conn, std::size_t max_group)
    : conn_(std::move(conn)), max_group_(std::max<std::size_t>(1, max_group)) {
  thread_ = std::thread([this] { Loop(); });
}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  thread_.join();
}

bool GroupCommit::Run(const Job& job, bool durable) {
  auto p = std::make_shared<Pending>();
  p->job = &job;
  p->durable = durable;
  {
    std::lock_guard lk(mu_);
    if (stop_) throw SqlError("database is busy: the service is stopping");
    p->self = p;
    queue_.push_back(p.get());
  }
  work_cv_.notify_one();
  for (int v; (v = p->done.load(std::memory_order_acquire)) == 0;) p->done.wait(v, std::memory_order_acquire);
  if (p->error) std::rethrow_exception(p->error);
  return p->kept;
}

void GroupCommit::Post(Job job, bool durable, Done done) {
  auto p = std::make_shared<Pending>();
  p->owned = std::make_unique<Job>(std::move(job));
  p->job = p->owned.get();
  p->durable = durable;
  p->posted = std::move(done);
  {
    std::lock_guard lk(mu_);
    if (stop_) throw SqlError("database is busy: the service is stopping");
    p->self = p;
    queue_.push_back(p.get());
  }
  work_cv_.notify_one();
}

void GroupCommit::Loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    const auto pending = [&] { return stop_ || !queue_.empty(); };
    if (unsynced_) {
      if (!work_cv_.wait_until(lk, *unsynced_ + lazy_sync, pending)) {
        // Quiet: the commits without a sync get theirs now.
        lk.unlock();
        SyncLog();
        lk.lock();
        continue;
      }
    } else {
      work_cv_.wait(lk, pending);
    }
    if (queue_.empty()) {  // stopping, and every caller has been answered
      if (unsynced_) {
        lk.unlock();
        SyncLog();
      }
      return;
    }
    std::deque<Pending*> group;
    bool sync = unsynced_ && std::chrono::steady_clock::now() - *unsynced_ >= lazy_sync;
    while (!queue_.empty() && group.size() < max_group_) {
      sync = sync || queue_.front()->durable;
      group.push_back(queue_.front());
      queue_.pop_front();
    }
    lk.unlock();
    const bool wrote = RunGroup(group, sync);
    lk.lock();
    // A synced commit makes every earlier one durable too: the log is written in order.
    if (sync && wrote) unsynced_.reset();
    else if (!sync && wrote && !unsynced_) unsynced_ = std::chrono::steady_clock::now();
    lk.unlock();
    // Told here and not by a thread of their own: a hand-over to another thread costs a wake-up
    // more than the few system calls this takes.
    for (auto* p : group) {
      const std::shared_ptr<Pending> keep = std::move(p->self);
      if (p->posted) {
        try {
          p->posted(p->error, p->kept);
        } catch (...) {}  // one caller's failure is not the others'
        continue;
      }
      p->done.store(1, std::memory_order_release);
      p->done.notify_one();
    }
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

bool GroupCommit::RunGroup(std::deque<Pending*>& group, bool sync) {
  SqlConn& c = *conn_;
  // The setting is read at each commit; the connection keeps FULL between groups.
  if (!sync) {
    try {
      c.query("PRAGMA synchronous=NORMAL");
    } catch (...) {
      sync = true;
    }
  }
  struct Restore {
    SqlConn& c;
    bool on;
    ~Restore() {
      if (!on) return;
      try {
        c.query("PRAGMA synchronous=FULL");
      } catch (...) {}
    }
  } restore{c, !sync};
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
  // Requests that arrive while the group runs join it before its commit: the sync of the log
  // is what costs, and they would otherwise wait for it and then pay one of their own.
  auto more = [&] {
    std::lock_guard lk(mu_);
    const std::size_t before = group.size();
    while (!queue_.empty() && group.size() < max_group_) {
      // A commit without a sync takes no job that must be durable when it is answered.
      if (!sync && queue_.front()->durable) break;
      group.push_back(queue_.front());
      queue_.pop_front();
    }
    return group.size() > before;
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
  if (!c.in_tx()) return false;
  try {
    c.commit();
  } catch (const std::exception& e) {
    lose_held(e.what());
    return false;
  }
  return true;
}

void GroupCommit::SyncLog() {
  // A checkpoint syncs the log before it copies pages from it; a failed one is tried again
  // by the next synced commit.
  try {
    conn_->query("PRAGMA wal_checkpoint(PASSIVE)");
  } catch (...) {}
  std::lock_guard lk(mu_);
  unsynced_.reset();
}

}  // namespace sandrift::server
