#pragma once
// Failed logins per account and per address, with a back-off that doubles with each failure
// past the free ones. In memory for a lone process, or in the store so that processes sharing
// one database share the counts instead of multiplying them.
#include <cstdint>
#include <memory>
#include <string>

#include "accountd/sql.h"

namespace sandrift::server {

struct BackoffPolicy {
  int free_failures = 5;
  int base_seconds = 30;
  int max_seconds = 900;
  int forget_seconds = 3600;  // a key quiet this long starts again from nothing
};

// Seconds until the next try is allowed after `failures` failures, the last at `last`.
std::int64_t BackoffWait(std::int64_t failures, std::int64_t last, const BackoffPolicy& p, std::int64_t now);

class LoginLimiter {
 public:
  virtual ~LoginLimiter() = default;
  // Seconds until `key` may try again (0: now).
  virtual std::int64_t Wait(SqlConn& c, const std::string& key, const BackoffPolicy& p, std::int64_t now) = 0;
  virtual void Fail(SqlConn& c, const std::string& key, const BackoffPolicy& p, std::int64_t now) = 0;
  // Drops what is older than `before` (the store's rows; memory makes room by itself).
  virtual void Forget(SqlConn& c, std::int64_t before) = 0;
};

// `capacity` accounts and as many addresses at most; the least recently tried make room.
std::unique_ptr<LoginLimiter> MemoryLoginLimiter(std::size_t capacity);
// Rows of `login_failures`, written outside any request transaction.
std::unique_ptr<LoginLimiter> StoreLoginLimiter();

}  // namespace sandrift::server
