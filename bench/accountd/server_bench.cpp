// Rates of the account service on loopback beside a bare TCP connect-send-receive-close on the
// same machine in the same run, at the same number of concurrent clients. Each client opens a
// connection per request, as the game's query channel does. Runs on SQLite, and on PostgreSQL
// too when SANDRIFT_TEST_PG_URL names a cluster (a fresh database is made on it).
//   server_bench [seconds per figure, default 2] [figures: a comma list of
//                serverTime,draw,floor,account,handshake,sqlite,pg; default all]
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "wire.h"

namespace sw = sandrift::wiretest;
namespace gs = GameSecurity;

namespace {

double g_seconds = 2.0;
std::string g_only;  // empty: every figure

bool Wanted(const char* figure) {
  if (g_only.empty()) return true;
  const std::string list = "," + g_only + ",";
  return list.find(std::string(",") + figure + ",") != std::string::npos;
}

// The baseline: accept, read one line, answer it, close; one thread per client.
class BareServer {
 public:
  explicit BareServer(int threads) {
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
      threads_.emplace_back([this] {
        while (!stop_) {
          int c = ::accept(fd_, nullptr, nullptr);
          if (c < 0) continue;
          std::string buf, line;
          if (sw::ReadLine(c, buf, line, 2000)) sw::SendAll(c, line + "\n");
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
};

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
  return Rate{static_cast<double>(done) / s, errors.load()};
}

double Bare(int clients) {
  BareServer bare(clients);
  const std::string line(200, 'a');
  return Measure(clients, [&](int) {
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
  long n = 0;
  bool query(const std::string& url, sw::Json fields, bool head) {
    if (++n % 990 == 0) c->Handshake();
    sw::Json r = c->Query(url, std::move(fields), head);
    return r.is_object() && !r.contains("error");
  }
};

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

void RunBackend(const char* name, const std::string& db, const double bare[3], double rsa1, double rsa16) {
  const std::string dir = sw::TempDir("bench");
  auto svc = std::make_unique<sw::Accountd>(
      dir, db, std::vector<std::string>{"--new-accounts-per-addr", "0", "--handshakes-per-addr-minute", "0",
                                        "--log-level", "error"});
  const sw::Json keys = svc->KeysFile();
  auto client = [&] { return std::make_unique<sw::WireClient>(svc->tcp(), svc->http(), keys); };
  std::printf("\n%s (service with its default worker threads: %u cores)\n", name, std::thread::hardware_concurrency());
  std::printf("  %-36s %12s %10s %8s\n", "figure", "per second", "to bare", "errors");
  auto row = [](const char* what, Rate r, double base) {
    if (base > 0) std::printf("  %-36s %12.0f %10.3f %8ld\n", what, r.per_second, r.per_second / base, r.errors);
    else std::printf("  %-36s %12.0f %10s %8ld\n", what, r.per_second, "", r.errors);
  };

  const int counts[3] = {1, 16, 64};
  for (int k = 0; k < 3 && Wanted("serverTime"); ++k) {
    std::vector<Player> players(counts[k]);
    Rate r = Measure(counts[k], [&](int i) {
      players[i].c = client();
      players[i].c->Handshake();
      return [&p = players[i]] { return p.query("serverTime", sw::Json::object(), false); };
    });
    char label[64];
    std::snprintf(label, sizeof label, "serverTime, %d client%s", counts[k], counts[k] == 1 ? "" : "s");
    row(label, r, bare[k]);
  }

  if (Wanted("draw")) {
    std::vector<Player> players(16);
    Rate r = Measure(16, [&](int i) {
      Player& p = players[i];
      p.c = client();
      p.c->Handshake();
      p.c->Login("bench-draw-" + std::to_string(i));
      std::vector<std::string> args = {sw::Binary(), "admin", "--data", dir};
      if (!db.empty()) args.insert(args.end(), {"--db", db});
      std::string cmd;
      for (auto& a : args) cmd += a + " ";
      cmd += "mail send --to " + p.c->pid() + " --subject Bench --message Coins --coins 100000000 >/dev/null";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "admin mail failed\n");
      auto mail = p.c->Query("getMail");
      for (auto& m : mail["array"])
        p.c->Query("updateMail", {{"mid", std::to_string(m["mid"].get<long>())}, {"action", "CollectAttachment"}});
      return [&p] {
        return p.query("Draw", {{"targetID", "100000001"}, {"pid", p.c->pid()}, {"drawMax", 1}, {"PoolType", "Charater"},
                                {"upDataCoin", 1}}, true);
      };
    });
    row("paid single draw, 16 clients", r, bare[1]);
  }

  if (Wanted("floor")) row("store alone: 1-row durable write, 16", StoreFloor(db, dir), bare[1]);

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
    row("new account, 16 clients", r, bare[1]);
  }

  if (Wanted("handshake")) {
    // The handshake line alone (the public key fetched once per client).
    std::vector<std::string> lines(16);
    Rate r = Measure(16, [&](int i) {
      auto c = client();
      httplib::Client h("127.0.0.1", svc->http());
      auto res = h.Get("/api/pkey.php");
      std::string modulus = gs::postData::DecryptWith(res->body, gs::Base64Decode(keys["post_data_key"].get<std::string>()),
                                                      gs::Base64Decode(keys["post_data_iv"].get<std::string>()));
      std::string msg = gs::Base64Encode(gs::RandomBytes(16)) + "@" + gs::Base64Encode(gs::RandomBytes(16));
      lines[i] = "#" + gs::Base64Encode(gs::RsaEncryptPkcs1(msg, gs::Base64Decode(modulus))) + "\n";
      return [&, i, c = std::shared_ptr<sw::WireClient>(std::move(c))] { return !c->Exchange(lines[i]).empty(); };
    });
    row("handshake, 16 clients", r, bare[1]);
    std::printf("  %-36s %12.0f %10.3f\n", "  beside RSA-2048 private ops, 16 thr", rsa16, r.per_second / rsa16);
    std::printf("  %-36s %12.0f\n", "  (RSA-2048 private ops, 1 thread)", rsa1);
  }
  svc.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::max(0.2, std::atof(argv[1]));
  if (argc > 2) g_only = argv[2];
  sw::g_reset_on_close = true;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("bare loopback connect-send-receive-close (%.1f s per figure)\n", g_seconds);
  const int counts[3] = {1, 16, 64};
  double bare[3];
  for (int k = 0; k < 3; ++k) {
    bare[k] = Bare(counts[k]);
    std::printf("  %-36s %12.0f\n", (std::to_string(counts[k]) + " client(s)").c_str(), bare[k]);
  }
  const bool rsa = Wanted("handshake");
  const double rsa1 = rsa ? RsaPrivateOps(1) : 0, rsa16 = rsa ? RsaPrivateOps(16) : 0;
  const bool both = !Wanted("sqlite") && !Wanted("pg");
  if (both || Wanted("sqlite")) RunBackend("SQLite", "", bare, rsa1, rsa16);
  if (!both && !Wanted("pg")) return 0;
  if (!sw::PgBaseUrl().empty()) RunBackend("PostgreSQL", sw::FreshPgDatabase(), bare, rsa1, rsa16);
  else std::printf("\nPostgreSQL skipped: SANDRIFT_TEST_PG_URL is not set\n");
  return 0;
}
