#include "accountd/sql.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace sandrift::server {

std::int64_t SqlRow::i64(std::size_t i) const {
  if (is_null(i)) return 0;
  const std::string& s = *cols[i];
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return static_cast<std::int64_t>(std::strtod(s.c_str(), nullptr));
  return v;
}

double SqlRow::dbl(std::size_t i) const { return is_null(i) ? 0.0 : std::strtod(cols[i]->c_str(), nullptr); }

void SqlConn::begin() {
  if (postgres()) exec("BEGIN");  // goes out with the transaction's first statement
  else query("BEGIN IMMEDIATE");
  in_tx_ = true;
}
void SqlConn::commit() {
  in_tx_ = false;
  query("COMMIT");
}
void SqlConn::rollback() {
  in_tx_ = false;
  if (discard_held()) query("ROLLBACK");
}

namespace detail_sql {

class SqliteConn final : public SqlConn {
 public:
  explicit SqliteConn(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw SqlError("sqlite open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 15000);
    // A new store gets 2 KiB pages (before anything creates it; an existing store keeps its
    // own): a draw changes a handful of rows of different players, each on a page of its own,
    // and a durable commit writes those pages whole to the log, so smaller pages write about
    // half the bytes per draw.
    script("PRAGMA page_size=" + std::to_string(kSqlitePageSize));
    // WAL lets readers run beside the one writer; FULL sync makes every commit durable.
    script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
  }
  ~SqliteConn() override {
    for (auto& [k, st] : stmts_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  bool postgres() const override { return false; }
  bool tx_open() const override { return in_tx() && !sqlite3_get_autocommit(db_); }

  void script(const std::string& sql) override {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      sqlite3_free(err);
      throw SqlError("sqlite: " + Describe());
    }
  }

  // The store's message, with the system's reason for an I/O failure: "disk I/O error" alone
  // does not tell a full disk from a failing one.
  std::string Describe() const {
    std::string msg = sqlite3_errmsg(db_);
    const int code = sqlite3_extended_errcode(db_);
    if ((code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_FULL) {
      if (code == SQLITE_IOERR_WRITE) msg += " (write)";
      if (const int e = sqlite3_system_errno(db_); e != 0) msg += std::string(" (") + std::strerror(e) + ")";
    }
    return msg;
  }

  SqlRows query(const std::string& sql, const SqlParams& params) override {
    sqlite3_stmt* st = prepare(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int n = sqlite3_bind_parameter_count(st);
    if (n != static_cast<int>(params.size())) throw SqlError("parameter count mismatch: " + sql);
    for (int i = 0; i < n; ++i) {
      const SqlValue& v = params[i];
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(st, i + 1);
      else if (auto p = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, i + 1, *p);
      else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, i + 1, *d);
      else {
        const auto& s = std::get<std::string>(v);
        rc = sqlite3_bind_text(st, i + 1, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) throw SqlError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
    }
    SqlRows rows;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        std::string msg = Describe();
        sqlite3_reset(st);
        throw SqlError("sqlite: " + msg);
      }
      SqlRow row;
      int cols = sqlite3_column_count(st);
      row.cols.reserve(cols);
      for (int c = 0; c < cols; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
          row.cols.emplace_back(std::nullopt);
        } else {
          const unsigned char* t = sqlite3_column_text(st, c);
          int len = sqlite3_column_bytes(st, c);
          row.cols.emplace_back(std::string(reinterpret_cast<const char*>(t), len));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rows;
  }

 private:
  sqlite3_stmt* prepare(const std::string& sql) {
    auto it = stmts_.find(sql);
    if (it != stmts_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      throw SqlError(std::string("sqlite prepare: ") + sqlite3_errmsg(db_) + " in " + sql);
    stmts_.emplace(sql, st);
    return st;
  }
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> stmts_;
};

// "?" → "$1", "$2", …; the statements carry no "?" inside literals.
std::string Renumber(const std::string& sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  for (char ch : sql) {
    if (ch == '?') out += "$" + std::to_string(++n);
    else out += ch;
  }
  return out;
}

// Parameters as the text values libpq sends.
struct PgParams {
  std::vector<std::string> texts;
  std::vector<bool> null;
  explicit PgParams(const SqlParams& params) : texts(params.size()), null(params.size(), false) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      const SqlValue& v = params[i];
      if (std::holds_alternative<std::nullptr_t>(v)) null[i] = true;
      else if (auto p = std::get_if<std::int64_t>(&v)) texts[i] = std::to_string(*p);
      else if (auto d = std::get_if<double>(&v)) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, *d);
        texts[i].assign(buf, res.ptr);
      } else texts[i] = std::get<std::string>(v);
    }
  }
  std::vector<const char*> values() const {
    std::vector<const char*> v(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) v[i] = null[i] ? nullptr : texts[i].c_str();
    return v;
  }
};

class PgConn final : public SqlConn {
 public:
  explicit PgConn(const std::string& url) : url_(url) { connect("postgres connect: "); }
  ~PgConn() override { PQfinish(conn_); }
  bool postgres() const override { return true; }
  bool tx_open() const override {
    if (!in_tx()) return false;
    auto st = PQtransactionStatus(conn_);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || !held_.empty();
  }

  void script(const std::string& sql) override {
    if (!held_.empty()) run({});
    PGresult* r = PQexec(conn_, sql.c_str());
    check(r, sql);
    PQclear(r);
  }

  void exec(const std::string& sql, const SqlParams& params) override {
    held_.push_back(Held{sql, PgParams(params)});
  }

  std::vector<SqlRows> query_all(const std::vector<SqlStatement>& statements) override {
    std::vector<Held> wanted;
    for (const auto& st : statements) wanted.push_back(Held{st.sql, PgParams(st.params)});
    return run(std::move(wanted));
  }

  SqlRows query(const std::string& sql, const SqlParams& params) override {
    std::vector<Held> wanted;
    wanted.push_back(Held{sql, PgParams(params)});
    return std::move(run(std::move(wanted)).front());
  }

 protected:
  bool discard_held() override {
    // A BEGIN still held never reached the server: there is nothing to roll back.
    const bool begun_here = begin_held();
    held_.clear();
    return !begun_here;
  }

 private:
  struct Held {
    std::string sql;
    PgParams params;
  };

  // The transaction's BEGIN is still held: the server has not seen it.
  bool begin_held() const { return !held_.empty() && held_.front().sql == "BEGIN"; }

  static SqlRows Rows(PGresult* r) {
    SqlRows rows;
    int nr = PQntuples(r), nc = PQnfields(r);
    rows.reserve(nr);
    for (int i = 0; i < nr; ++i) {
      SqlRow row;
      row.cols.reserve(nc);
      for (int c = 0; c < nc; ++c) {
        if (PQgetisnull(r, i, c)) row.cols.emplace_back(std::nullopt);
        else row.cols.emplace_back(std::string(PQgetvalue(r, i, c), PQgetlength(r, i, c)));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void connect(const char* failure = "postgres connection lost: ") {
    if (conn_) PQfinish(conn_);
    names_.clear();
    broken_ = false;
    conn_ = PQconnectdb(url_.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      throw SqlError(failure + msg);
    }
    PGresult* r = PQexec(conn_, "SET client_min_messages TO WARNING");
    check(r, "SET");
    PQclear(r);
  }

  void ensure_connected() {
    if (!broken_ && PQstatus(conn_) == CONNECTION_OK) return;
    // Statements still held were never sent and may go out on a new session; a transaction
    // the old session had begun is gone with it.
    const bool mid_tx = in_tx() && !begin_held();
    // A new server session knows none of the statements prepared on the old one.
    connect();
    if (mid_tx) {
      held_.clear();
      throw SqlError("postgres connection lost: the transaction ended with the session");
    }
  }

  // Sends the held statements and then `wanted` in one pipeline; returns the rows of each of
  // `wanted`. The first error is thrown once every result has been read.
  std::vector<SqlRows> run(std::vector<Held> wanted) {
    if (wanted.empty() && held_.empty()) return {};
    ensure_connected();
    std::vector<Held> batch = std::move(held_);
    held_.clear();
    const std::size_t first_wanted = batch.size();
    for (auto& w : wanted) batch.push_back(std::move(w));
    const bool commits = !batch.empty() && batch.back().sql == "COMMIT";
    std::vector<std::string> names;
    for (const auto& h : batch) names.push_back(prepare(h.sql, static_cast<int>(h.params.texts.size())));  // outside the pipeline
    if (PQenterPipelineMode(conn_) != 1) {
      broken_ = true;
      throw SqlError(std::string("postgres connection lost: ") + PQerrorMessage(conn_));
    }
    bool sent = true;
    for (std::size_t i = 0; i < batch.size() && sent; ++i) {
      auto values = batch[i].params.values();
      sent = PQsendQueryPrepared(conn_, names[i].c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                 nullptr, 0) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    std::string error;
    bool lost = !sent;
    std::vector<SqlRows> rows(batch.size() - first_wanted);
    for (std::size_t i = 0; i < batch.size() && !lost; ++i) {
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        lost = true;
        break;
      }
      auto st = PQresultStatus(r);
      if (st == PGRES_FATAL_ERROR && error.empty()) error = std::string(PQresultErrorMessage(r)) + " in " + batch[i].sql;
      else if ((st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) && i >= first_wanted) rows[i - first_wanted] = Rows(r);
      PQclear(r);
      // Each statement's results end with a null.
      while ((r = PQgetResult(conn_)) != nullptr) PQclear(r);
      if (PQstatus(conn_) != CONNECTION_OK) lost = true;
    }
    if (!lost) {
      PGresult* r = PQgetResult(conn_);
      lost = !r || PQresultStatus(r) != PGRES_PIPELINE_SYNC;
      PQclear(r);
    }
    if (lost || PQexitPipelineMode(conn_) != 1) {
      broken_ = true;
      throw SqlError("postgres connection lost: " + (error.empty() ? std::string(PQerrorMessage(conn_)) : error));
    }
    if (!error.empty()) {
      // A commit behind a failed statement was skipped: the transaction is still open.
      if (commits && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        PGresult* r = PQexec(conn_, "ROLLBACK");
        PQclear(r);
      }
      throw SqlError("postgres: " + error);
    }
    return rows;
  }

  void check(PGresult* r, const std::string& sql) {
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
      PQclear(r);
      if (PQstatus(conn_) != CONNECTION_OK) throw SqlError("postgres connection lost: " + msg);
      throw SqlError("postgres: " + msg + " in " + sql);
    }
  }
  const std::string& prepare(const std::string& sql, int nparams) {
    auto it = names_.find(sql);
    if (it != names_.end()) return it->second;
    std::string name = "s" + std::to_string(names_.size() + 1);
    PGresult* r = PQprepare(conn_, name.c_str(), Renumber(sql).c_str(), nparams, nullptr);
    check(r, sql);
    PQclear(r);
    return names_.emplace(sql, name).first->second;
  }
  std::string url_;
  PGconn* conn_ = nullptr;
  bool broken_ = false;
  std::unordered_map<std::string, std::string> names_;
  std::vector<Held> held_;
};

}  // namespace detail_sql

std::unique_ptr<SqlConn> OpenSqlite(const std::string& path) {
  // SQLite's memory statistics take one process-wide lock on every allocation, which the
  // single writer and every reading worker would otherwise queue for. Nothing here reads them.
  // (Set before SQLite starts; once it has, the call changes nothing.)
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  return std::make_unique<detail_sql::SqliteConn>(path);
}
std::unique_ptr<SqlConn> OpenPostgres(const std::string& url) {
  return std::make_unique<detail_sql::PgConn>(url);
}

static std::unique_ptr<SqlConn> OpenUrl(const std::string& url) {
  if (url.rfind("sqlite:", 0) == 0) return OpenSqlite(url.substr(7));
  return OpenPostgres(url);
}

SqlPool::SqlPool(const std::string& url, int size) : url_(url) {
  postgres_ = url.rfind("sqlite:", 0) != 0;
  for (int i = 0; i < size; ++i) free_.push_back(OpenUrl(url));
}

bool PingStore(const std::string& url, int timeout_ms) {
  try {
    if (url.rfind("sqlite:", 0) == 0) {
      auto c = OpenSqlite(url.substr(7));
      c->query("SELECT 1");
      return true;
    }
    // A connection of its own with short limits: the pool's may be busy or waiting on locks.
    const std::string secs = std::to_string(std::max(1, (timeout_ms + 999) / 1000));
    const std::string opts = "-c statement_timeout=" + std::to_string(timeout_ms);
    const char* keys[] = {"dbname", "connect_timeout", "options", nullptr};
    const char* vals[] = {url.c_str(), secs.c_str(), opts.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, vals, 1);
    bool ok = c && PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, "SELECT 1");
      ok = PQresultStatus(r) == PGRES_TUPLES_OK;
      PQclear(r);
    }
    PQfinish(c);
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<SqlConn> SqlPool::open() const { return OpenUrl(url_); }

bool SqlPool::ping(int timeout_ms) const { return PingStore(url_, timeout_ms); }

SqlPool::Lease SqlPool::acquire() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !free_.empty(); });
  auto c = std::move(free_.back());
  free_.pop_back();
  return Lease(this, std::move(c));
}

std::optional<SqlPool::Lease> SqlPool::try_acquire(int timeout_ms) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return !free_.empty(); })) return std::nullopt;
  auto c = std::move(free_.back());
  free_.pop_back();
  return Lease(this, std::move(c));
}

void SqlPool::give_back(std::unique_ptr<SqlConn> c) {
  {
    std::lock_guard lk(mu_);
    // A connection left inside a transaction by an error is not reused as it is.
    if (c->in_tx()) {
      try {
        c->rollback();
      } catch (...) {
        // A lost server keeps its connection object: the next query reconnects.
        try { c = OpenUrl(url_); } catch (...) {}
      }
    }
    free_.push_back(std::move(c));
  }
  cv_.notify_one();
}

SqlPool::Lease::~Lease() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

}  // namespace sandrift::server
