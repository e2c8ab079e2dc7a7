#pragma once
// One small interface over SQLite and PostgreSQL. Statements are written once with "?"
// placeholders; the PostgreSQL side renumbers them. Every value is bound, never spliced in.
#include <cstdint>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sandrift::server {

class SqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

struct SqlRow {
  std::vector<std::optional<std::string>> cols;
  bool is_null(std::size_t i) const { return i >= cols.size() || !cols[i]; }
  std::string str(std::size_t i) const { return is_null(i) ? std::string() : *cols[i]; }
  std::int64_t i64(std::size_t i) const;
  double dbl(std::size_t i) const;
};
using SqlRows = std::vector<SqlRow>;

struct SqlStatement {
  std::string sql;
  SqlParams params;
};

class SqlConn {
 public:
  virtual ~SqlConn() = default;
  // Runs one statement (prepared once per connection and cached) and returns its rows.
  virtual SqlRows query(const std::string& sql, const SqlParams& params = {}) = 0;
  // Several statements in order, the rows of each; on PostgreSQL in one round trip (with what
  // exec() holds). The first error is thrown once all have run or been skipped.
  virtual std::vector<SqlRows> query_all(const std::vector<SqlStatement>& statements) {
    std::vector<SqlRows> out;
    for (const auto& s : statements) out.push_back(query(s.sql, s.params));
    return out;
  }
  // A statement whose rows are not needed. PostgreSQL holds it and sends it in one round trip
  // with the statement that follows (or the commit), so an error it raises surfaces there.
  virtual void exec(const std::string& sql, const SqlParams& params = {}) { query(sql, params); }
  // Several statements without parameters (migrations).
  virtual void script(const std::string& sql) = 0;
  virtual bool postgres() const = 0;

  // A write transaction: SQLite takes the write lock at once, PostgreSQL locks rows with
  // "FOR UPDATE" (see lock()).
  void begin();
  void commit();
  void rollback();
  bool in_tx() const { return in_tx_; }
  // The store still holds the transaction open (some errors end it on their own).
  virtual bool tx_open() const { return in_tx_; }
  // Suffix for a SELECT that must lock the rows it reads until commit.
  const char* lock() const { return postgres() ? " FOR UPDATE" : ""; }

 protected:
  // Drops statements held by exec(); true when the store has a transaction to roll back.
  virtual bool discard_held() { return true; }

 private:
  bool in_tx_ = false;
};

// The page size of a store that OpenSqlite creates.
inline constexpr int kSqlitePageSize = 2048;

std::unique_ptr<SqlConn> OpenSqlite(const std::string& path);
std::unique_ptr<SqlConn> OpenPostgres(const std::string& url);

// A fixed set of connections shared by the worker threads.
class SqlPool {
 public:
  // `url` is "sqlite:PATH" or a postgresql:// URL.
  SqlPool(const std::string& url, int size);
  bool postgres() const { return postgres_; }

  class Lease {
   public:
    Lease(SqlPool* p, std::unique_ptr<SqlConn> c) : pool_(p), conn_(std::move(c)) {}
    Lease(Lease&& o) noexcept = default;
    ~Lease();
    SqlConn& operator*() { return *conn_; }
    SqlConn* operator->() { return conn_.get(); }

   private:
    SqlPool* pool_;
    std::unique_ptr<SqlConn> conn_;
  };
  Lease acquire();
  // A lease if one frees up within `timeout_ms`.
  std::optional<Lease> try_acquire(int timeout_ms);
  // A connection of its own, outside the pool.
  std::unique_ptr<SqlConn> open() const;
  // The store answers a trivial query within about `timeout_ms`.
  bool ping(int timeout_ms) const;

 private:
  friend class Lease;
  void give_back(std::unique_ptr<SqlConn> c);
  std::string url_;
  bool postgres_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<SqlConn>> free_;
};

// True when `url` answers a trivial query within about `timeout_ms`, on a connection of its own.
bool PingStore(const std::string& url, int timeout_ms);

// Runs `fn` in a write transaction; rolls back when it throws or returns false.
template <class Fn>
bool WithTx(SqlConn& c, Fn&& fn) {
  c.begin();
  try {
    bool ok = fn();
    if (ok) c.commit(); else c.rollback();
    return ok;
  } catch (...) {
    if (c.in_tx()) {
      try { c.rollback(); } catch (...) {}
    }
    throw;
  }
}

}  // namespace sandrift::server
