/*
 * Counts failed logins per key and turns the count into seconds to wait. Both limiters leave that
 * sum to BackoffWait: Memory keeps its counts in two bounded maps under one mutex and ignores the
 * connection it is given, while Store reads and writes rows through it. What Fail records is what
 * a later Wait for the same key reports on.
 */
#include "accountd/login_limiter.h"

#include <algorithm>
#include <mutex>

#include "accountd/lru_map.h"

namespace sandrift::server {

std::int64_t BackoffWait(std::int64_t failures, std::int64_t last, const BackoffPolicy& p, std::int64_t now) {
  if (now - last > p.forget_seconds || failures < p.free_failures) return 0;
  std::int64_t wait = p.base_seconds;
  // With the default policy, 5 failures wait 30 s, 6 wait 60 and 9 wait 480; the tenth gives 960,
  // cut to 900. Stopping at max_seconds keeps a huge count from overflowing.
  for (std::int64_t i = p.free_failures; i < failures && wait < p.max_seconds; ++i) wait *= 2;
  wait = std::min<std::int64_t>(wait, p.max_seconds);
  return std::max<std::int64_t>(0, last + wait - now);
}

namespace detail_limiter {

struct Count {
  std::int64_t failures = 0, last = 0;
};

// Accounts and addresses are kept apart, so a flood of addresses cannot push an account's
// count out; only accounts that exist are counted.
class Memory final : public LoginLimiter {
 public:
  explicit Memory(std::size_t capacity) : accounts_(capacity), addresses_(capacity) {}
  std::int64_t Wait(SqlConn&, const std::string& key, const BackoffPolicy& p, std::int64_t now) override {
    std::lock_guard lk(mu_);
    auto& m = map(key);
    // Looking first keeps a mere query from making an entry and pushing another key out.
    if (!m.peek(key)) return 0;
    const Count& c = m.touch(key);  // a key still being tried stays among the recent
    return BackoffWait(c.failures, c.last, p, now);
  }
  void Fail(SqlConn&, const std::string& key, const BackoffPolicy& p, std::int64_t now) override {
    std::lock_guard lk(mu_);
    Count& c = map(key).touch(key);
    if (now - c.last > p.forget_seconds) c.failures = 0;
    ++c.failures;
    c.last = now;
  }
  void Forget(SqlConn&, std::int64_t) override {}

 private:
  LruMap<Count>& map(const std::string& key) { return key.rfind("addr:", 0) == 0 ? addresses_ : accounts_; }
  std::mutex mu_;
  LruMap<Count> accounts_, addresses_;
};

class Store final : public LoginLimiter {
 public:
  std::int64_t Wait(SqlConn& c, const std::string& key, const BackoffPolicy& p, std::int64_t now) override {
    auto rows = c.query("SELECT failures, last_failure FROM login_failures WHERE fkey = ?", {key});
    return rows.empty() ? 0 : BackoffWait(rows[0].i64(0), rows[0].i64(1), p, now);
  }
  void Fail(SqlConn& c, const std::string& key, const BackoffPolicy& p, std::int64_t now) override {
    // One statement does the reading and the counting, so failures reported at once by several
    // processes all count. The CASE restarts at 1 under the same limit BackoffWait uses to forget.
    c.query("INSERT INTO login_failures(fkey, failures, last_failure) VALUES (?, 1, ?) "
            "ON CONFLICT(fkey) DO UPDATE SET failures = CASE WHEN login_failures.last_failure < ? THEN 1 "
            "ELSE login_failures.failures + 1 END, last_failure = excluded.last_failure",
            {key, now, now - p.forget_seconds});
  }
  void Forget(SqlConn& c, std::int64_t before) override {
    c.query("DELETE FROM login_failures WHERE last_failure < ?", {before});
  }
};

}  // namespace detail_limiter

std::unique_ptr<LoginLimiter> MemoryLoginLimiter(std::size_t capacity) {
  return std::make_unique<detail_limiter::Memory>(capacity);
}
std::unique_ptr<LoginLimiter> StoreLoginLimiter() { return std::make_unique<detail_limiter::Store>(); }

}  // namespace sandrift::server
