// Rates of the account service on loopback, each beside what limits it on the same machine in
// the same run (serverTime and handshakes in turns with their limit, so that others' load on a
// shared machine weighs on both): a bare TCP exchange at the same number of clients (a connection per request, as
// the game's query channel does, and kept-open connections), RSA-2048 private operations on as
// many threads as there are handshaking clients, and the paid draw's own statements run straight
// on a copy of the service's SQLite store. Runs on SQLite, and on PostgreSQL too when
// SANDRIFT_TEST_PG_URL names a cluster (a fresh database is made on it).
// On PostgreSQL the paid draw is also held against pgbench running the draw's statements (one
// round trip per draw), and measured through HAProxy with 1, 2 and 3 service processes.
//   server_bench [--json] [seconds per figure, default 2] [figures: a comma list of
//                serverTime,draw,floor,account,handshake,cluster,sqlite,pg; default all]
// --json prints one JSON object with every figure on stdout and the table on stderr.
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <variant>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "tests/integration/common/cluster.h"
#include "wire.h"

namespace sw = sandrift::wiretest;
namespace gs = GameSecurity;

namespace {

double g_seconds = 2.0;
std::string g_only;  // empty: every figure
FILE* g_out = stdout;  // the table
sw::Json g_figures = sw::Json::object();  // what --json prints
sw::Json g_skipped = sw::Json::object();  // figures left out, and why

bool Wanted(const char* figure) {
  if (g_only.empty()) return true;
  const std::string list = "," + g_only + ",";
  return list.find(std::string(",") + figure + ",") != std::string::npos;
}

// The baseline: accept, read one line, answer it, close; one thread per client. Kept open, each
// thread answers every line of its connection until the peer closes it.
class BareServer {
 public:
  BareServer(int threads, bool kept_open) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1024);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this, kept_open] {
        while (!stop_) {
          int c = ::accept(fd_, nullptr, nullptr);
          if (c < 0) continue;
          std::string buf, line;
          while (sw::ReadLine(c, buf, line, 2000) && sw::SendAll(c, line + "\n") && kept_open) {}
          ::close(c);
        }
      });
  }
  ~BareServer() {
    stop_ = true;
    for (std::size_t i = 0; i < threads_.size(); ++i) {
      int c = sw::Connect(port_);
      if (c >= 0) {
        sw::SendAll(c, "x\n");
        ::shutdown(c, SHUT_WR);
        ::close(c);
      }
    }
    for (auto& t : threads_) t.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Rate {
  double per_second = 0;
  long errors = 0;
  long done = 0;              // steps in all
  double pages_per_draw = 0;  // bytes the writing process wrote per draw, in 4 KiB pages (0: not measured)
  double cpu_us = 0;          // the service's processor time per step (user and system), when known
};

pid_t g_service = -1;  // the service being measured

// This program's processor seconds so far (the clients, and the bare server or RSA when those run).
double OwnCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor seconds the service has used so far; less affected than its rate by what else
// the machine runs.
double ServiceCpuSeconds() {
  if (g_service <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(g_service) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream f(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) f >> skip;  // fields 3 to 13
  double utime = 0, stime = 0;
  f >> utime >> stime;
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Bytes process `pid` (0: this one) has passed to write calls so far: the log's frames and the
// checkpoints' pages, which is what a durable commit costs beside its sync.
double WrittenBytes(pid_t pid) {
  std::ifstream in(pid > 0 ? "/proc/" + std::to_string(pid) + "/io" : std::string("/proc/self/io"));
  std::string key;
  double v = 0;
  while (in >> key >> v)
    if (key == "wchar:") return v;
  return 0;
}

// `clients` threads each run `setup` once, then `step` until the time is up; steps per second.
Rate Measure(int clients, const std::function<std::function<bool()>(int)>& setup) {
  std::vector<std::function<bool()>> steps(clients);
  for (int i = 0; i < clients; ++i) steps[i] = setup(i);
  std::atomic<long> done{0}, errors{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      while (!stop) {
        if (steps[i]()) ++done;
        else ++errors;
      }
    });
  auto t0 = std::chrono::steady_clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
  stop = true;
  for (auto& t : threads) t.join();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return Rate{static_cast<double>(done) / s, errors.load(), done.load()};
}

// `figure` and its limit measured in turns, a share of the time each, so that the load others
// put on a shared machine weighs on both alike: the rate of each over all its turns.
std::pair<Rate, double> Paired(const std::function<Rate()>& figure, const std::function<double()>& limit) {
  const int turns = g_seconds >= 1 ? 4 : 1;
  const double whole = g_seconds;
  g_seconds = whole / turns;
  Rate r;
  double base = 0;
  double cpu = 0, steps = 0, own = 0, base_own = 0, base_steps = 0;
  for (int i = 0; i < turns; ++i) {
    double own0 = OwnCpuSeconds();
    const double b = limit();
    base_own += OwnCpuSeconds() - own0;
    base_steps += b * g_seconds;
    base += b / turns;
    const double cpu0 = ServiceCpuSeconds();
    own0 = OwnCpuSeconds();
    Rate one = figure();
    cpu += ServiceCpuSeconds() - cpu0;  // the clients' set-up too: a little high
    own += OwnCpuSeconds() - own0;
    steps += one.per_second * g_seconds;
    r.per_second += one.per_second / turns;
    r.errors += one.errors;
  }
  g_seconds = whole;
  if (steps > 0) r.cpu_us = cpu / steps * 1e6;
  if (steps > 0 && base_steps > 0)
    std::fprintf(stderr, "    processor us per step: service %.1f + its clients %.1f; the limit %.1f (all in this program)\n",
                 r.cpu_us, own / steps * 1e6, base_own / base_steps * 1e6);
  return {r, base};
}

// One connection kept open for many lines; opened at the first line (so that no idle limit
// runs out while the other clients are set up) and again after a failure.
struct KeptConn {
  int port = 0;
  int fd = -1;
  std::string buf;
  explicit KeptConn(int p) : port(p) {}
  ~KeptConn() { Drop(); }
  void Drop() {
    if (fd >= 0) sw::Close(fd);
    fd = -1;
    buf.clear();
  }
  // The reply line to `line` ("" on failure).
  std::string Exchange(const std::string& line) {
    if (fd < 0) fd = sw::Connect(port);
    std::string reply;
    if (fd < 0 || !sw::SendAll(fd, line) || !sw::ReadLine(fd, buf, reply, 5000)) {
      Drop();
      return "";
    }
    return reply;
  }
};

double Bare(int clients, bool kept_open) {
  BareServer bare(clients, kept_open);
  const std::string line(200, 'a');
  return Measure(clients, [&](int) -> std::function<bool()> {
           if (kept_open)
             return [&, conn = std::make_shared<KeptConn>(bare.port())] { return !conn->Exchange(line + "\n").empty(); };
           return [&] {
             int fd = sw::Connect(bare.port());
             if (fd < 0) return false;
             std::string buf, reply;
             bool ok = sw::SendAll(fd, line + "\n") && sw::ReadLine(fd, buf, reply, 5000);
             sw::Close(fd);
             return ok;
           };
         })
      .per_second;
}

// RSA-2048 private operations (PKCS #1 v1.5 decryptions, as a handshake does) per second.
double RsaPrivateOps(int threads) {
  const std::string pem = gs::RsaGeneratePrivateKeyPem(2048);
  return Measure(threads, [&](int) {
           BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
           std::shared_ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), EVP_PKEY_free);
           BIO_free(bio);
           std::shared_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
           std::string cipher(256, '\0');
           std::size_t len = cipher.size();
           EVP_PKEY_encrypt_init(ctx.get());
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
           const std::string msg(44, 'k');
           EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                            reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
           EVP_PKEY_decrypt_init(ctx.get());
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
           return [key, ctx, cipher] {
             unsigned char out[256];
             std::size_t n = sizeof out;
             return EVP_PKEY_decrypt(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(cipher.data()),
                                     cipher.size()) == 1;
           };
         })
      .per_second;
}

// A logged-in client that takes a fresh key before its request numbers wrap.
struct Player {
  std::unique_ptr<sw::WireClient> c;
  std::unique_ptr<KeptConn> kept;  // set: every line goes over this one connection
  long n = 0;
  bool query(const std::string& url, sw::Json fields, bool head) {
    if (++n % 990 == 0) c->Handshake();
    sw::Json r;
    if (kept) {
      const std::string reply = kept->Exchange(c->Line(url, std::move(fields), head));
      if (!reply.empty()) r = c->Decode(reply);
    } else {
      r = c->Query(url, std::move(fields), head);
    }
    return r.is_object() && !r.contains("error");
  }
  bool Draw() {
    return query("Draw", {{"targetID", "100000001"}, {"pid", c->pid()}, {"drawMax", 1}, {"PoolType", "Charater"},
                          {"upDataCoin", 1}},
                 true);
  }
};

// Logs the player in as a new account on `device` and gives it coins for every draw it will
// make: the operator mails them (on the store of `dir`, or `db`) and the player collects them.
void Drawer(Player& p, const std::string& device, const std::string& dir, const std::string& db) {
  p.c->Handshake();
  p.c->Login(device);
  std::vector<std::string> args = {sw::Binary(), "admin", "--data", dir};
  if (!db.empty()) args.insert(args.end(), {"--db", "'" + db + "'"});
  std::string cmd;
  for (auto& a : args) cmd += a + " ";
  cmd += "mail send --to " + p.c->pid() + " --subject Bench --message Coins --coins 100000000 >/dev/null";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "admin mail failed\n");
  auto mail = p.c->Query("getMail");
  for (auto& m : mail["array"])
    p.c->Query("updateMail", {{"mid", std::to_string(m["mid"].get<long>())}, {"action", "CollectAttachment"}});
}

// Whether one step of the SQLite store succeeded, as the service's connection reports it.
bool SqliteOk(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW; }

std::string Sha256Hex(const std::string& bytes) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return gs::HexLower(std::string(reinterpret_cast<char*>(md), len));
}

// The paid single draw's own statements, straight on the store with no service in front: on a
// copy of the service's SQLite file (its schema, its indexes, its rows), on one connection with
// the service's settings, `per_commit` draws of different players to a durable commit, each in
// a savepoint of its own, as the service's single writer runs them. Its rate is the most the
// service could do with these statements.
Rate StoreDraw(const std::string& service_db, const std::string& dir, const std::vector<Player>& players,
               int per_commit) {
  const std::string path = dir + "/store-draw.sqlite";
  sqlite3* db = nullptr;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "store draw: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
    if (db) sqlite3_close(db);
    return Rate{0, 1};
  };
  // The page size decides how many bytes a commit writes: the copy must keep the service's.
  auto page_size = [&] {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &q, nullptr);
    const int size = q && sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : 0;
    sqlite3_finalize(q);
    return size;
  };
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path + end);  // the last turn's copy
  if (sqlite3_open(service_db.c_str(), &db) != SQLITE_OK) return fail("open the service's store");
  const int service_page = page_size();
  if (sqlite3_exec(db, ("VACUUM INTO '" + path + "'").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail("copy the service's store");
  sqlite3_close(db);
  db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return fail("open the copy");
  if (page_size() != service_page) return fail("the copy's page size differs from the service's");
  sqlite3_busy_timeout(db, 15000);
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr, nullptr,
                   nullptr) != SQLITE_OK)
    return fail("set the service's pragmas");

  struct Who {
    std::int64_t pid, key_idx;
    std::string token_hash;
  };
  std::vector<Who> who;
  for (const auto& p : players) who.push_back({std::stoll(p.c->pid()), p.c->index(), Sha256Hex(p.c->token())});
  std::vector<int> catalogue;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT chara_no FROM characters WHERE pid = 100000001 "
                           "UNION ALL SELECT item_no FROM items WHERE pid = 100000001", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) catalogue.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
  }
  if (catalogue.empty() || who.empty()) return fail("no catalogue or no players in the copy");

  const char* sql[] = {
      "SAVEPOINT job",
      "INSERT INTO replies(key_idx, req_idx, digest, reply, created) VALUES (?, ?, ?, '', ?) "
      "ON CONFLICT(key_idx, req_idx, digest) DO NOTHING RETURNING key_idx",
      "SELECT pid, expires FROM tokens WHERE token_hash = ?",
      "SELECT p.coin, p.stage, p.nick, q.type, q.pickup1, q.pickup2, q.pickup3, q.round1, q.round2 "
      "FROM players p LEFT JOIN pools q ON q.type = ? WHERE p.pid = ?",
      "INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, ?, 0, 1) "
      "ON CONFLICT(pid, chara_no) DO UPDATE SET chara_rank = characters.chara_rank + 1",
      "INSERT INTO items(pid, item_no, level) VALUES (?, ?, 1) "
      "ON CONFLICT(pid, item_no) DO UPDATE SET level = items.level + 1",
      "UPDATE players SET coin = ? WHERE pid = ?",
      "INSERT INTO ledger(pid, delta, bal_before, bal_after, reason, created) VALUES (?, ?, ?, ?, ?, ?)",
      "INSERT INTO draws(pid, pool, n_draws, paid, cost, results, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
      "UPDATE replies SET reply = ?, req_pos = ? WHERE key_idx = ? AND req_idx = ? AND digest = ?",
      "RELEASE job",
      "BEGIN IMMEDIATE",
      "COMMIT",
  };
  enum { kSave, kClaim, kToken, kLock, kChara, kItem, kCoin, kLedger, kDraw, kReply, kRelease, kBegin, kCommit, kN };
  sqlite3_stmt* st[kN] = {};
  for (int i = 0; i < kN; ++i)
    if (sqlite3_prepare_v2(db, sql[i], -1, &st[i], nullptr) != SQLITE_OK) {
      for (auto* q : st) sqlite3_finalize(q);
      return fail(sql[i]);
    }
  // Binds texts and integers in order, steps to the end; false on an error.
  auto run = [&](int i, std::initializer_list<std::variant<std::int64_t, std::string>> args) {
    sqlite3_stmt* q = st[i];
    sqlite3_reset(q);
    int k = 1;
    for (const auto& a : args) {
      if (a.index() == 0) sqlite3_bind_int64(q, k++, std::get<0>(a));
      else sqlite3_bind_text(q, k++, std::get<1>(a).c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {}
    return SqliteOk(rc);
  };
  std::int64_t coin = 1'000'000'000, req = 0;
  std::mt19937 pick(1);
  const double written = WrittenBytes(0);
  Rate r = Measure(1, [&](int) {
    return [&] {
      const std::int64_t now = std::time(nullptr);
      bool ok = run(kBegin, {});
      for (int j = 0; j < per_commit && ok; ++j) {
        const Who& w = who[static_cast<std::size_t>(j) % who.size()];
        const std::int64_t idx = ++req;
        const std::string digest = Sha256Hex(std::to_string(idx));
        const int got = catalogue[pick() % catalogue.size()];
        ok = run(kSave, {}) && run(kClaim, {w.key_idx, idx, digest, now}) && run(kToken, {w.token_hash}) &&
             run(kLock, {std::string("Charater"), w.pid}) &&
             (got >= 1000 ? run(kItem, {w.pid, std::int64_t{got}}) : run(kChara, {w.pid, std::int64_t{got}})) &&
             run(kCoin, {coin - 100, w.pid}) &&
             run(kLedger, {w.pid, std::int64_t{-100}, coin, coin - 100, std::string("draw 1 Charater"), now}) &&
             run(kDraw, {w.pid, std::string("Charater"), std::int64_t{1}, std::int64_t{1}, std::int64_t{100},
                         std::to_string(got), now}) &&
             // The reply as the service remembers a draw's: its JSON text.
             run(kReply, {"json:{\"array\":[" + std::to_string(got) + "],\"coin\":" + std::to_string(coin - 100) + "}",
                          std::int64_t{0}, w.key_idx, idx, digest}) &&
             run(kRelease, {});
      }
      if (ok) ok = run(kCommit, {});
      if (!ok) {
        std::fprintf(stderr, "store draw: %s\n", sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      return ok;
    };
  });
  for (auto* q : st) sqlite3_finalize(q);
  sqlite3_close(db);
  // Steps are commits; the figure is draws.
  r.per_second *= per_commit;
  r.done *= per_commit;
  if (r.done > 0) r.pages_per_draw = (WrittenBytes(0) - written) / 4096.0 / static_cast<double>(r.done);
  return r;
}

// The store alone, with no service in front: each of 16 clients has a connection of its own
// and changes one row of its own in a durable transaction (one statement, committed on its
// own), as fast as it can. PostgreSQL commits concurrent sessions together, so there no durable
// request can be answered faster than this; SQLite's connections take turns, which the
// service's single writer avoids, so there it is a reference only.
Rate StoreFloor(const std::string& db, const std::string& dir) {
  const int clients = 16;
  if (db.empty()) {
    const std::string path = dir + "/floor.sqlite";
    std::vector<sqlite3*> conns(clients, nullptr);
    for (auto& c : conns) {
      sqlite3_open(path.c_str(), &c);
      sqlite3_busy_timeout(c, 5000);
      sqlite3_exec(c, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(conns[0], "CREATE TABLE floor(id INTEGER PRIMARY KEY, v INTEGER NOT NULL)", nullptr, nullptr, nullptr);
    for (int i = 0; i < clients; ++i)
      sqlite3_exec(conns[0], ("INSERT INTO floor VALUES (" + std::to_string(i) + ", 0)").c_str(), nullptr, nullptr, nullptr);
    std::vector<sqlite3_stmt*> st(clients, nullptr);
    Rate r = Measure(clients, [&](int i) {
      sqlite3_prepare_v2(conns[i], "UPDATE floor SET v = v + 1 WHERE id = ?", -1, &st[i], nullptr);
      return [&, i] {
        sqlite3_reset(st[i]);
        sqlite3_bind_int(st[i], 1, i);
        return sqlite3_step(st[i]) == SQLITE_DONE && sqlite3_changes(conns[i]) == 1;
      };
    });
    for (int i = 0; i < clients; ++i) {
      sqlite3_finalize(st[i]);
      sqlite3_close(conns[i]);
    }
    return r;
  }
  std::vector<PGconn*> conns(clients, nullptr);
  for (auto& c : conns) c = PQconnectdb(db.c_str());
  PQclear(PQexec(conns[0], "CREATE TABLE bench_floor(id INT PRIMARY KEY, v BIGINT NOT NULL);"
                           "INSERT INTO bench_floor SELECT g, 0 FROM generate_series(0, 15) g"));
  Rate r = Measure(clients, [&](int i) {
    PQclear(PQprepare(conns[i], "up", "UPDATE bench_floor SET v = v + 1 WHERE id = $1", 1, nullptr));
    return [&, i, id = std::to_string(i)] {
      const char* v[] = {id.c_str()};
      PGresult* res = PQexecPrepared(conns[i], "up", 1, v, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK && std::string(PQcmdTuples(res)) == "1";
      PQclear(res);
      return ok;
    };
  });
  PQclear(PQexec(conns[0], "DROP TABLE bench_floor"));
  for (auto* c : conns) PQfinish(c);
  return r;
}

void Row(const std::string& key, const char* what, Rate r, int clients, double base);

// The first line `command` prints ("" when it prints none or fails).
std::string FirstLine(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    if (std::fgets(buf, sizeof buf, f)) out = buf;
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The paid single draw's statements as the service sends them, run by pgbench on the service's
// database with as many clients, each on a player of its own, each draw in one round trip (a
// pipeline) and one durable commit: what the database itself does for this work. 0 with
// `why` set when pgbench is missing or fails.
Rate PgbenchDraw(const std::string& db, const std::string& dir, int clients, std::string* why) {
  const std::string pgbench = FirstLine("ls /usr/lib/postgresql/*/bin/pgbench 2>/dev/null | tail -n 1");
  if (pgbench.empty()) {
    *why = "pgbench is not installed (postgresql's server package)";
    return {};
  }
  const std::int64_t base = 800000000;
  PGconn* c = PQconnectdb(db.c_str());
  const std::string setup =
      "INSERT INTO players(pid, pass_hash, pass_sealed, nick, coin, created) SELECT " + std::to_string(base) +
      " + g, '!', '', 'pgbench', 1000000000000, 0 FROM generate_series(0, " + std::to_string(clients - 1) +
      ") g ON CONFLICT DO NOTHING;"
      "INSERT INTO tokens(token_hash, pid, expires) SELECT 'pgbench-' || g, " + std::to_string(base) +
      " + g, 9000000000 FROM generate_series(0, " + std::to_string(clients - 1) + ") g ON CONFLICT DO NOTHING";
  PGresult* res = PQexec(c, setup.c_str());
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  if (!ok) *why = std::string("pgbench players: ") + PQerrorMessage(c);
  PQclear(res);
  PQfinish(c);
  if (!ok) return {};
  const std::string script = dir + "/draw.pgbench";
  {
    std::ofstream f(script);
    f << "\\set pid " << base << " + :client_id\n"
      << "\\set req random(1, 1000000000)\n"
      << "\\startpipeline\n"
      << "BEGIN;\n"
      << "INSERT INTO replies(key_idx, req_idx, digest, reply, created) VALUES (:pid, :req, md5(CAST(:req AS TEXT)), '', 0) "
         "ON CONFLICT(key_idx, req_idx, digest) DO NOTHING RETURNING key_idx;\n"
      << "SELECT pid, expires FROM tokens WHERE token_hash = 'pgbench-' || CAST(:client_id AS TEXT);\n"
      << "SELECT p.coin, p.stage, p.nick, q.type, q.pickup1, q.pickup2, q.pickup3, q.round1, q.round2 FROM players p "
         "LEFT JOIN pools q ON q.type = 'Charater' WHERE p.pid = :pid FOR UPDATE OF p;\n"
      << "INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (:pid, 1, 0, 1) "
         "ON CONFLICT(pid, chara_no) DO UPDATE SET chara_rank = characters.chara_rank + 1;\n"
      << "UPDATE players SET coin = coin - 100 WHERE pid = :pid;\n"
      << "INSERT INTO ledger(pid, delta, bal_before, bal_after, reason, created) VALUES (:pid, -100, 0, 0, 'draw 1 Charater', 0);\n"
      << "INSERT INTO draws(pid, pool, n_draws, paid, cost, results, created) VALUES (:pid, 'Charater', 1, 1, 100, '1', 0);\n"
      // A sealed reply is as long as the service's: a random IV and a cipher block or two, in base64.
      << "UPDATE replies SET reply = '" << gs::Base64Encode(gs::RandomBytes(48))
      << "' WHERE key_idx = :pid AND req_idx = :req AND digest = md5(CAST(:req AS TEXT));\n"
      << "COMMIT;\n"
      << "\\endpipeline\n";
  }
  char secs[32];
  // At least two seconds: a shorter run is weighed down by its 16 fresh backends' start.
  std::snprintf(secs, sizeof secs, "%d", std::max(2, static_cast<int>(g_seconds + 0.5)));
  const std::string tps = FirstLine(pgbench + " -n -M prepared -c " + std::to_string(clients) + " -j " +
                                    std::to_string(std::min(clients, 8)) + " -T " + secs + " -f " + script + " '" + db +
                                    "' 2>&1 | sed -n 's/^tps = \\([0-9.]*\\) .*/\\1/p' | tail -n 1");
  if (tps.empty()) {
    *why = "pgbench printed no rate";
    return {};
  }
  return Rate{std::atof(tps.c_str()), 0};
}

// Paid draws of 16 clients through HAProxy (deploy/haproxy.cfg) with 1, 2 and 3 service
// processes on the same database, each client a player of its own.
void ClusterDraws(const std::string& tag, const std::string& db, double pgbench, sw::Json& skipped) {
  namespace ic = sandrift::it_common;
  if (::access("/usr/sbin/haproxy", X_OK) != 0) {
    skipped["cluster"] = "haproxy is not installed (tools/deps.sh installs it)";
    return;
  }
  const std::string dir = sw::TempDir("bench-cluster");
  std::vector<std::unique_ptr<ic::ServiceProcess>> procs;
  std::vector<Player> players(16);
  for (int n = 1; n <= 3; ++n) {
    procs.push_back(std::make_unique<ic::ServiceProcess>(dir, db));
    procs.back()->Start();
    std::vector<ic::ServiceProcess*> in;
    for (auto& p : procs) in.push_back(p.get());
    ic::Balancer lb(in);
    // Until the processes given are up and the others are out of the rotation.
    for (int i = 0; i < 100; ++i) {
      bool ready = true;
      for (int k = 1; k <= 3; ++k)
        ready = ready && lb.Shows(k <= n ? "UP" : "DOWN", "accountd" + std::to_string(k), "accountd_lines");
      if (ready) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const sw::Json keys = sw::Json::parse(std::ifstream(dir + "/keys.json"));
    Rate r = Measure(16, [&](int i) {
      Player& p = players[i];
      if (!p.c) {
        p.c = std::make_unique<sw::WireClient>(lb.tcp(), lb.http(), keys);
        p.c->set_nonce(true);
        Drawer(p, "bench-cluster-" + std::to_string(i), dir, db);
      }
      p.c->set_ports(lb.tcp(), lb.http());
      return [&p] { return p.Draw(); };
    });
    char label[64];
    std::snprintf(label, sizeof label, "paid draw via HAProxy, %d process%s, 16", n, n == 1 ? "" : "es");
    Row(tag + "/cluster_draw/" + std::to_string(n), label, r, 16, pgbench);
  }
  procs.clear();
  std::filesystem::remove_all(dir);
}

// A figure in the table and under `key` in the JSON object; `base` > 0 adds its share of that.
void Row(const std::string& key, const char* what, Rate r, int clients, double base) {
  char cpu[32] = "";
  if (r.cpu_us > 0) std::snprintf(cpu, sizeof cpu, "%10.1f", r.cpu_us);
  if (base > 0) std::fprintf(g_out, "  %-40s %12.0f %10.3f %8ld %s\n", what, r.per_second, r.per_second / base, r.errors, cpu);
  else std::fprintf(g_out, "  %-40s %12.0f %10s %8ld %s\n", what, r.per_second, "", r.errors, cpu);
  g_figures[key] = {{"per_second", r.per_second}, {"errors", r.errors}, {"clients", clients}};
  if (r.cpu_us > 0) g_figures[key]["service_cpu_us"] = r.cpu_us;
  if (r.pages_per_draw > 0) {
    std::fprintf(g_out, "    %-38s %12.2f\n", "written per draw, 4 KiB pages", r.pages_per_draw);
    g_figures[key]["pages_per_draw"] = r.pages_per_draw;
  }
}

struct Limits {
  double bare[3] = {0, 0, 0};       // a connection per request, at 1, 16 and 64 clients
  double bare_kept[3] = {0, 0, 0};  // kept-open connections
  double rsa1 = 0, rsa16 = 0;
};

void RunBackend(const char* name, const char* tag, const std::string& db, const Limits& lim) {
  const std::string dir = sw::TempDir("bench");
  auto svc = std::make_unique<sw::Accountd>(
      dir, db, std::vector<std::string>{"--new-accounts-per-addr", "0", "--handshakes-per-addr-minute", "0",
                                        "--log-level", "error"});
  const sw::Json keys = svc->KeysFile();
  // Lines marked with a nonce, as the game's are.
  auto client = [&] {
    auto c = std::make_unique<sw::WireClient>(svc->tcp(), svc->http(), keys);
    c->set_nonce(true);
    return c;
  };
  const std::string t = tag;
  std::fprintf(g_out, "\n%s (service with its default worker threads: %u cores)\n", name,
               std::thread::hardware_concurrency());
  std::fprintf(g_out, "  %-40s %12s %10s %8s %10s\n", "figure", "per second", "to limit", "errors", "svc us/op");
  g_service = svc->pid();

  const int counts[3] = {1, 16, 64};
  for (int kept = 0; kept < 2 && Wanted("serverTime"); ++kept)
    for (int k = 0; k < 3; ++k) {
      auto [r, bare] = Paired(
          [&] {
            std::vector<Player> players(counts[k]);
            return Measure(counts[k], [&](int i) {
              players[i].c = client();
              players[i].c->Handshake();
              if (kept) players[i].kept = std::make_unique<KeptConn>(svc->tcp());
              return [&p = players[i]] { return p.query("serverTime", sw::Json::object(), false); };
            });
          },
          [&] { return Bare(counts[k], kept); });
      char label[64];
      std::snprintf(label, sizeof label, "serverTime, %d client%s%s", counts[k], counts[k] == 1 ? "" : "s",
                    kept ? ", kept open" : "");
      const std::string key = t + "/serverTime" + (kept ? "_kept/" : "/") + std::to_string(counts[k]);
      Row(key, label, r, counts[k], bare);
      // The bare exchange of the same turns: what the report holds this figure against.
      g_figures[key]["bare_per_second"] = bare;
    }

  if (Wanted("draw")) {
    std::vector<Player> players(16);
    for (int i = 0; i < 16; ++i) {
      players[i].c = client();
      Drawer(players[i], "bench-draw-" + std::to_string(i), dir, db);
    }
    if (!db.empty()) {
      std::string why;
      // In turns with pgbench, so that what else the machine runs weighs on both alike.
      auto [r, bench] = Paired(
          [&] { return Measure(16, [&](int i) -> std::function<bool()> { return [&p = players[i]] { return p.Draw(); }; }); },
          [&] { return PgbenchDraw(db, dir, 16, &why).per_second; });
      if (bench <= 0) {
        std::fprintf(stderr, "pgbench: %s\n", why.c_str());
        g_skipped["pgbench"] = why;
      }
      Row(t + "/draw", "paid single draw, 16 clients", r, 16, bench);
      if (bench > 0) Row(t + "/pgbench_draw", "pgbench: draw statements, 16, pipelined", Rate{bench, 0}, 16, 0);
      if (Wanted("cluster")) ClusterDraws(t, db, bench, g_skipped);
    } else {
      // The service's draws and the store alone's in turns, so that others' load on a shared
      // machine weighs on both alike; each rate over all its turns.
      const int turns = g_seconds >= 1 ? 4 : 1;
      const double whole = g_seconds;
      g_seconds = whole / turns;
      Rate r, store;
      double written = 0, store_pages = 0;
      for (int k = 0; k < turns; ++k) {
        const double before = WrittenBytes(svc->pid());
        const Rate one = Measure(16, [&](int i) { return [&p = players[i]] { return p.Draw(); }; });
        written += WrittenBytes(svc->pid()) - before;
        const Rate alone = StoreDraw(dir + "/accounts.db", dir, players, 16);
        for (auto [sum, part] : {std::pair<Rate*, const Rate*>{&r, &one}, {&store, &alone}}) {
          sum->per_second += part->per_second / turns;
          sum->errors += part->errors;
          sum->done += part->done;
        }
        store_pages += alone.pages_per_draw * static_cast<double>(alone.done);
      }
      g_seconds = whole;
      if (r.done > 0) r.pages_per_draw = written / 4096.0 / static_cast<double>(r.done);
      if (store.done > 0) store.pages_per_draw = store_pages / static_cast<double>(store.done);
      Row(t + "/draw", "paid single draw, 16 clients", r, 16, store.per_second);
      Row(t + "/store_draw", "store alone: draw statements, 16/commit", store, 1, 0);
    }
  }

  if (Wanted("floor")) Row(t + "/floor", "store alone: 1-row durable write, 16", StoreFloor(db, dir), 16, 0);

  if (Wanted("account")) {
    std::vector<std::unique_ptr<sw::WireClient>> cs(16);
    std::vector<long> n(16);
    Rate r = Measure(16, [&](int i) {
      cs[i] = client();
      cs[i]->Handshake();
      return [&, i] {
        if (++n[i] % 990 == 0) cs[i]->Handshake();
        return cs[i]->Login("bench-new-" + std::to_string(i) + "-" + std::to_string(n[i])).contains("pid");
      };
    });
    Row(t + "/account", "new account, 16 clients", r, 16, lim.bare[1]);
  }

  if (Wanted("handshake")) {
    // The handshake line alone (the public key fetched once per client).
    std::vector<std::string> lines(16);
    auto [r, rsa] = Paired([&] { return Measure(16, [&](int i) {
      auto c = client();
      httplib::Client h("127.0.0.1", svc->http());
      auto res = h.Get("/api/pkey.php");
      std::string modulus = gs::postData::DecryptWith(res->body, gs::Base64Decode(keys["post_data_key"].get<std::string>()),
                                                      gs::Base64Decode(keys["post_data_iv"].get<std::string>()));
      std::string msg = gs::Base64Encode(gs::RandomBytes(16)) + "@" + gs::Base64Encode(gs::RandomBytes(16));
      lines[i] = "#" + gs::Base64Encode(gs::RsaEncryptPkcs1(msg, gs::Base64Decode(modulus))) + "\n";
      return [&, i, c = std::shared_ptr<sw::WireClient>(std::move(c))] { return !c->Exchange(lines[i]).empty(); };
    }); }, [] { return RsaPrivateOps(16); });
    Row(t + "/handshake", "handshake, 16 clients, to RSA on 16 thr", r, 16, rsa);
    g_figures[t + "/handshake"]["rsa_per_second"] = rsa;
  }
  g_service = -1;
  svc.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) json = true;
    else if (std::strncmp(argv[i], "--", 2) != 0) pos.emplace_back(argv[i]);  // others: the smoke run's
  }
  if (!pos.empty()) g_seconds = std::atof(pos[0].c_str());
  if (pos.size() > 1) g_only = pos[1];
  if (std::getenv("SANDRIFT_BENCH_SMOKE")) g_seconds = 0;
  g_seconds = std::max(0.2, g_seconds);
  if (json) g_out = stderr;
  sw::g_reset_on_close = true;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::fprintf(g_out, "bare loopback exchange (%.1f s per figure)\n", g_seconds);
  std::fprintf(g_out, "  %-40s %12s\n", "figure", "per second");
  const int counts[3] = {1, 16, 64};
  Limits lim;
  for (int kept = 0; kept < 2; ++kept)
    for (int k = 0; k < 3; ++k) {
      double& v = kept ? lim.bare_kept[k] : lim.bare[k];
      v = Bare(counts[k], kept);
      const std::string label = std::to_string(counts[k]) + " client(s), " + (kept ? "kept open" : "connection per request");
      Row(std::string(kept ? "bare_kept/" : "bare/") + std::to_string(counts[k]), label.c_str(), Rate{v, 0}, counts[k], 0);
    }
  if (Wanted("handshake")) {
    lim.rsa1 = RsaPrivateOps(1);
    lim.rsa16 = RsaPrivateOps(16);
    Row("rsa2048_private/1", "RSA-2048 private ops, 1 thread", Rate{lim.rsa1, 0}, 1, 0);
    Row("rsa2048_private/16", "RSA-2048 private ops, 16 threads", Rate{lim.rsa16, 0}, 16, 0);
  }
  sw::Json& skipped = g_skipped;
  const bool both = !Wanted("sqlite") && !Wanted("pg");
  if (both || Wanted("sqlite")) RunBackend("SQLite", "sqlite", "", lim);
  if (both || Wanted("pg")) {
    if (!sw::PgBaseUrl().empty()) {
      RunBackend("PostgreSQL", "pg", sw::FreshPgDatabase(), lim);
    } else {
      std::fprintf(g_out, "\nPostgreSQL skipped: SANDRIFT_TEST_PG_URL is not set\n");
      skipped["pg"] = "SANDRIFT_TEST_PG_URL is not set";
    }
  }
  if (json)
    std::printf("%s\n", sw::Json{{"seconds_per_figure", g_seconds}, {"cores", std::thread::hardware_concurrency()},
                                 {"figures", g_figures}, {"skipped", skipped}}
                            .dump()
                            .c_str());
  return 0;
}
