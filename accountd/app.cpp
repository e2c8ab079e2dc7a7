/*
 * Builds the account service from its parts, runs it until told to stop and drains it again, both
 * as an object other code can hold and as a command-line program. RunAccountd turns arguments into
 * options, and Start uses them to build the keys, content, store pool, service, workers and two
 * listeners in that order, since later parts are constructed from earlier ones. They all live in
 * one Impl, whose address the HTTP handlers capture. Shutdown first refuses new connections, then
 * waits for busy requests, stops the transports, joins the workers and flushes handshakes.
 */
#include "accountd/app.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <asio.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/program_paths.h"
#include "accountd/http_server.h"
#include "accountd/metrics.h"
#include "accountd/remote_config.h"
#include "accountd/service.h"
#include "accountd/store.h"
#include "accountd/tcp_server.h"

namespace sandrift::server {

namespace {

// The soft descriptor limit, raised to the hard one first.
int DescriptorLimit() {
  // A failed query falls back to 1024. If the raise fails, rl still holds the old soft limit,
  // because it takes the new value only after setrlimit succeeds.
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit up = rl;
    up.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &up) == 0) rl = up;
  }
  // The comparison is done in rlim_t, before the cast: an unlimited value is too large for an int.
  return rl.rlim_cur > 1000000 ? 1000000 : static_cast<int>(rl.rlim_cur);
}

}  // namespace

// Members are destroyed in reverse order of declaration, so the service goes before the pool,
// metrics, content and keys it was constructed with. A new member that refers to others belongs
// below them.
struct Accountd::Impl {
  Keys keys;
  Content content;
  std::unique_ptr<SqlPool> pool;
  Metrics metrics;
  std::unique_ptr<Service> svc;
  std::unique_ptr<asio::thread_pool> workers;
  std::unique_ptr<TcpServer> tcp;
  std::unique_ptr<HttpServer> http;
  std::string store_url;
  int http_port = 0;
  // Set by the first Stop, so that the destructor's call after an explicit Stop returns at once.
  bool stopped = false;
  // Guards health_at and health, and is held for the whole check: callers that arrive meanwhile
  // wait for its answer instead of each querying the store.
  std::mutex health_mu_;
  // The epoch value means that no check has run yet.
  std::chrono::steady_clock::time_point health_at{};
  HttpResponse health;
  // Returns the stored answer while it is under a second old, otherwise asks the store and, if
  // that succeeds, looks at the write state. The age counts from the start of a check, so after
  // one that took longer than a second the next caller checks again.
  HttpResponse Health() {
    std::lock_guard lk(health_mu_);
    const auto now = std::chrono::steady_clock::now();
    if (health_at != std::chrono::steady_clock::time_point{} && now - health_at < std::chrono::seconds(1))
      return health;
    health = HttpResponse{200, "ok\n"};
    // A pooled connection the store dropped fails once; the second try opens a fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        auto lease = pool->try_acquire(200);
        if (!lease) {
          // Every pooled connection is held by a request waiting on the store: a connection of
          // its own answers, so that the check tells the store's state instead of hanging.
          health = pool->ping(1000) ? HttpResponse{200, "ok\n"} : HttpResponse{503, "store unavailable\n"};
          // The ping on its own connection has settled the answer, so there is no second try.
          break;
        }
        (*lease)->query("SELECT 1");
        health = HttpResponse{200, "ok\n"};
        break;
      } catch (const std::exception&) {
        // This stands only if the second try fails too, since a success overwrites it. Unwinding
        // has already destroyed the lease, so the next try acquires anew.
        health = HttpResponse{503, "store unavailable\n"};
      }
    }
    // While writes fail, a balancer sends nobody: the check itself finds out when they work again.
    if (health.status == 200 && !svc->StoreFault().empty() && !svc->ProbeWrites())
      health = HttpResponse{503, svc->StoreFault() + "\n"};
    health_at = now;
    return health;
  }
  // Runs on a half-built Impl when Start fails, hence the null checks, and also after Stop, so the
  // stop, join and flush calls here must tolerate being repeated.
  ~Impl() {
    // The transports go first: their queued work refers to the workers and the service.
    if (tcp) tcp->stop();
    if (http) http->stop();
    if (workers) workers->join();
    // Handshakes answer from the store writers' threads, into the loops.
    if (svc) svc->FlushHandshakes();
    // Only after the flush, because handshake answers still land in the transports' loops until
    // then.
    tcp.reset();
    http.reset();
  }
};

Accountd::Accountd(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Stop does the patient part, waiting for busy requests; ~Impl, which runs after it, does not wait
// for them.
Accountd::~Accountd() { Stop(); }
int Accountd::tcp_port() const { return impl_->tcp->port(); }
int Accountd::http_port() const { return impl_->http_port; }
const Keys& Accountd::keys() const { return impl_->keys; }
bool Accountd::postgres() const { return impl_->pool->postgres(); }

// Blocks while requests drain: 200 polls of 50 ms give them about ten seconds, after which
// shutdown goes on even if some are still busy.
void Accountd::Stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  // Both listeners close to newcomers before the wait, or fresh requests could keep the busy count
  // above zero until the time runs out.
  impl_->tcp->stop_accepting();
  impl_->http->stop_accepting();
  // Requests in flight finish; idle connections end with the loops.
  for (int i = 0; i < 200 && impl_->tcp->busy() + impl_->http->busy() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  impl_->tcp->stop();
  impl_->http->stop();
  // Waits for the tasks already handed to the pool, which use the service and the store.
  impl_->workers->join();
  // With the workers joined, no request running on them can add another handshake to flush.
  impl_->svc->FlushHandshakes();
}

// Every handled failure leaves through fail, which writes the text only if the caller passed a
// pointer; the unique_ptr then tears down whatever has been built so far.
std::unique_ptr<Accountd> Accountd::Start(const AccountdOptions& opt, std::string* error) {
  auto fail = [&](const std::string& e) -> std::unique_ptr<Accountd> {
    if (error) *error = e;
    return nullptr;
  };
  if (opt.data_dir.empty()) return fail("no data folder");
  IdentityConfig identity;
  identity.public_keys_pem = opt.identity_public_keys_pem;
  identity.issuer = opt.identity_issuer;
  identity.audience = opt.identity_audience;
  {
    std::string id_error;
    // This verifier is only a trial, so that bad keys stop the start with a message. It is dropped
    // at the end of the block, and the service gets the same settings through cfg.identity. Having
    // no key is not an error, only a warning.
    auto check = IdentityVerifier::Create(identity, &id_error);
    if (!check) return fail(id_error);
    if (!check->enabled()) spdlog::warn("no identity public key: platform login and account links are refused");
  }
  // TZ belongs to the whole process, and setenv must not race with threads reading the
  // environment, so it is set before the workers and loops exist.
  if (!opt.time_zone.empty()) ::setenv("TZ", opt.time_zone.c_str(), 1);
  ::tzset();
  std::error_code fec;
  // The error-code overload does not throw, and start-up goes on either way. Mode 0700 then closes
  // the folder to other users.
  std::filesystem::create_directories(opt.data_dir, fec);
  ::chmod(opt.data_dir.c_str(), 0700);

  auto im = std::make_unique<Impl>();
  // hardware_concurrency may return 0 when the count is unknown, which would leave no workers.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // A worker on PostgreSQL spends most of a request waiting for the database's round trip,
  // not on a core: with only as many workers as cores, requests queue for a worker while the
  // database could take more of them at once.
  const bool on_postgres = StoreUrl(opt.data_dir, opt.db_url).rfind("sqlite:", 0) != 0;
  // With 8 cores and no explicit count this gives 8 workers on SQLite and 16 on PostgreSQL. Any
  // store URL that does not begin with "sqlite:" counts as PostgreSQL here.
  const int workers = opt.threads > 0 ? opt.threads : on_postgres ? 2 * cores : cores;
  try {
    im->keys = LoadOrCreateKeys(opt.data_dir);
  } catch (const std::exception& e) {
    return fail(std::string("keys: ") + e.what());
  }
  im->content = LoadContent(opt.content_dir);
  // Problems in the content are reported but do not stop the start.
  for (const auto& p : im->content.problems) spdlog::warn("content: {}", p);
  try {
    im->store_url = StoreUrl(opt.data_dir, opt.db_url);
    // One connection per worker and a few for the cleanup and the operator's side.
    im->pool = std::make_unique<SqlPool>(im->store_url, workers + 2);
    // One connection serves both steps, and the lease ends with this block, before the service is
    // built. An exception from either step fails the start.
    auto lease = im->pool->acquire();
    Migrate(*lease);
    SeedIfEmpty(*lease, im->content);
  } catch (const std::exception& e) {
    return fail(std::string("store: ") + e.what());
  }

  ServiceConfig cfg;
  // The option wins, then the value from the content; with neither, the default in ServiceConfig
  // stays.
  if (opt.max_stage_reward > 0) cfg.max_stage_reward = opt.max_stage_reward;
  else if (im->content.max_stage_reward > 0) cfg.max_stage_reward = im->content.max_stage_reward;
  cfg.store_public_key_pem = opt.store_public_key_pem;
  cfg.new_accounts_per_addr = opt.new_accounts_per_addr;
  cfg.mail_coins_per_day = opt.mail_coins_per_day;
  cfg.handshakes_per_addr_minute = opt.handshakes_per_addr_minute;
  if (cfg.store_public_key_pem.empty()) spdlog::warn("no store public key: purchases are refused");
  cfg.coin_pace = opt.coin_pace;
  // Must follow the choice of max_stage_reward, which the zero case multiplies: a largest reward
  // of 500 gives 50000 a day. A negative option assigns nothing and leaves the ServiceConfig
  // default. The cap also covers callers that fill AccountdOptions without the command line's
  // range check.
  if (opt.max_daily_stage_coins > 0) cfg.max_daily_stage_coins = std::min<std::int64_t>(opt.max_daily_stage_coins, 1000000000);
  else if (opt.max_daily_stage_coins == 0) cfg.max_daily_stage_coins = 100 * cfg.max_stage_reward;
  cfg.identity = identity;
  // Impl sits on the heap, so the addresses passed here stay valid when im is later moved into the
  // Accountd.
  im->svc = std::make_unique<Service>(cfg, *im->pool, im->keys, im->content, &im->metrics);
  // Has to happen before the listeners run, so that no draw uses another source first.
  if (opt.draw_seed) im->svc->SetDrawRandom(std::make_unique<SeededDrawRandom>(*opt.draw_seed));

  im->workers = std::make_unique<asio::thread_pool>(workers);
  TcpLimits limits;
  limits.max_line = opt.max_line;
  limits.idle_ms = opt.idle_ms;
  limits.max_conn_per_addr = opt.max_conn_per_addr;
  limits.write_ms = opt.write_ms;
  // Connections of both listeners stay below the descriptor limit, with a reserve for the
  // store, the logs and the operator's side: at the limit, accept would fail and nobody, not
  // even the health check, could get in.
  const int pool_conns = workers + 2;
  // With a limit of 1024 and 8 workers, 1024 - 64 - 10 leaves 950 usable: HTTP gets a quarter,
  // 237, and TCP the remaining 713. With a limit of 100 the floor of 64 applies, split into 16 and
  // 48.
  const int usable = std::max(64, DescriptorLimit() - 64 - pool_conns);
  // The HTTP option can only lower its share of the descriptors, never raise it.
  const int http_conns = std::min(opt.http_max_conn, std::max(16, usable / 4));
  // An explicit TCP cap is taken as given, without comparing it to the descriptors left.
  limits.max_conn = opt.max_conn > 0 ? opt.max_conn : std::max(16, usable - http_conns);
  spdlog::debug("connection caps: tcp {}, http {}", limits.max_conn, http_conns);
  // The loops move bytes and answer the store-free lines themselves, so they are sized to the
  // cores by default: with fewer, the loops and not the cores limit those.
  const int io_threads =
      opt.io_threads > 0 ? opt.io_threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  try {
    limits.trusted_proxies = TrustedProxies(opt.trusted_proxies);
  } catch (const std::exception& e) {
    return fail(std::string("trusted proxies: ") + e.what());
  }
  try {
    im->tcp = std::make_unique<TcpServer>(*im->svc, im->metrics, opt.bind, opt.tcp_port, limits, io_threads, *im->workers);
  } catch (const std::exception& e) {
    return fail("tcp listen on " + opt.bind + ":" + std::to_string(opt.tcp_port) + ": " + e.what());
  }

  // Handlers keep this raw pointer. It survives the move of im below, and ~Impl stops the
  // transports before any member goes away.
  Impl* p = im.get();
  HttpLimits hl;
  hl.max_conn = http_conns;
  hl.max_conn_per_addr = opt.http_max_conn_per_addr;
  hl.header_ms = opt.http_header_ms;
  hl.body_ms = opt.http_body_ms;
  hl.write_ms = opt.write_ms;
  // The list is parsed once and copied, so both ports believe the same balancers.
  hl.trusted_proxies = limits.trusted_proxies;
  try {
    im->http = std::make_unique<HttpServer>(opt.bind, opt.http_port, hl, *im->workers);
  } catch (const std::exception& e) {
    return fail("http listen on " + opt.bind + ":" + std::to_string(opt.http_port) + ": " + e.what());
  }
  auto& http = *im->http;
  http.route_inline("GET", "/api/pkey.php", [p](const HttpRequest&) { return HttpResponse{200, p->svc->PublicKeyBody()}; });
  http.route("POST", "/cloudSave2.php", [p](const HttpRequest& req) {
    // Strict dumping throws on text that is not valid UTF-8; the replace handler substitutes
    // U+FFFD, so a reply still goes out. The -1 keeps the JSON on one line.
    return HttpResponse{200, p->svc->CloudSave(req.params).dump(-1, ' ', false, Json::error_handler_t::replace),
                        "application/json"};
  });
  // Healthy means the store answers and takes writes, so a supervisor or balancer can act
  // when it does not. Checked on a pooled connection, at most once a second.
  http.route_apart("GET", "/healthz", [p](const HttpRequest&) { return p->Health(); });
  http.route("GET", "/api/config.php", [p](const HttpRequest& req) {
    nlohmann::json body;
    int status = 200;
    auto key = req.params.find("key");
    try {
      // A request without a key parameter is passed on as an empty key.
      body = RemoteConfigBody(*p->pool, key == req.params.end() ? std::string() : key->second);
    } catch (const std::exception& e) {
      spdlog::warn("config: {}", e.what());
      status = 503;
      body = {{"error", "unavailable"}};
    }
    // An error member in a body that was built normally means a bad request. The 503 body carries
    // one too, so its status must be kept out of this rule.
    if (body.contains("error") && status != 503) status = 400;
    return HttpResponse{status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json"};
  });
  http.route_inline("GET", "/metrics", [p](const HttpRequest&) {
    return HttpResponse{200, p->metrics.render(), "text/plain; version=0.0.4"};
  });
  // Kept for http_port(), because the option may have been 0 and then does not name the real port.
  im->http_port = http.port();
  // Both run calls come after the last route is registered and http_port is set, so no request
  // meets a half-filled Impl.
  im->tcp->run();
  im->http->run();
  spdlog::info("serving with {} on tcp {} and http {}", im->pool->postgres() ? "PostgreSQL" : "SQLite",
               im->tcp->port(), im->http_port);
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<Accountd>(new Accountd(std::move(im)));
}

namespace detail_app {

// The game's content as the game itself finds it, or shipped beside this program.
std::string FindContentDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A folder counts only if it holds a Csv directory. With ec, a path that cannot be examined
  // reads as false instead of throwing.
  auto has_tables = [&](const fs::path& d) { return fs::is_directory(d / "Csv", ec); };
  // The environment variable wins without the Csv test; an empty value counts as unset.
  // RunAccountd still checks that the result is a directory.
  if (const char* env = std::getenv("SANDRIFT_CONTENT_DIR"); env && *env) return env;
  if (has_tables("content")) return (fs::current_path(ec) / "content").string();
  // Linux's link to the running executable. Where it cannot be read, the folders around the
  // program are skipped.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path bin = exe.parent_path();
    // For /opt/x/bin/accountd this tries /opt/x/bin/content, /opt/x/content and then
    // /opt/x/share/sandrift/content.
    for (const fs::path& d : {bin / "content", bin.parent_path() / "content", bin.parent_path() / "share/sandrift/content"})
      if (has_tables(d)) return d.string();
  }
  return SANDRIFT_DEFAULT_CONTENT_DIR;
}

}  // namespace detail_app

// Returns 0 after an orderly stop, 1 when a key file cannot be read or the start fails, and 2 when
// the data folder is not given or the content folder is not found. Parse results and admin
// commands return their own codes.
int RunAccountd(int argc, char** argv) {
  // Logs go to stderr, which leaves stdout to the admin output and the line announcing the ports.
  spdlog::set_default_logger(spdlog::stderr_color_mt("accountd"));
  AccountdOptions opt;
  std::string log_level = "info", store_key_file, coin_pace = "on";
  std::vector<std::string> identity_key_files;
  CLI::App app{"sandrift-accountd: the Sandrift account service"};
  app.set_version_flag("--version", "sandrift-accountd " SANDRIFT_VERSION);
  // Applies to options added after it, so it has to come first: a repeated flag takes its last
  // value instead of being an error. The list options below override it with TakeAll.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--data", opt.data_dir, "data folder: keys.json and the SQLite store");
  app.add_option("--bind", opt.bind, "address to listen on");
  app.add_option("--tcp-port", opt.tcp_port, "TCP line port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--http-port", opt.http_port, "HTTP port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--db", opt.db_url, "postgresql://… to use PostgreSQL instead of SQLite");
  // Installed, the service seeds from the tables installed beside it.
  if (auto installed = base::InstalledData("sandrift-accountd", "content"); !installed.empty())
    opt.content_dir = installed.string();
  // Registered over the installed folder, so the flag replaces it. If neither gives a path,
  // FindContentDir searches after parsing.
  app.add_option("--content", opt.content_dir, "the game's content folder (Csv/…) for the first-start seed");
  // An unknown name would read as "off" and silence the service.
  app.add_option("--log-level", log_level, "trace, debug, info, warn, error")
      ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "critical", "off"}));
  app.add_option("--time-zone", opt.time_zone, "time zone of the service's days (default: the machine's)");
  // The check applies to values given on the command line, so the default of 0, meaning automatic,
  // is reached by leaving the flag out.
  app.add_option("--threads", opt.threads, "worker threads (default: the machine's cores; twice that on PostgreSQL)")->check(CLI::Range(1, 256));
  app.add_option("--io-threads", opt.io_threads, "network loops of the line port (default: the machine's cores)")
      ->check(CLI::Range(1, 256));
  // Entries may be separated by commas within one flag, and repeated flags add to the list.
  app.add_option("--trusted-proxy", opt.trusted_proxies,
                 "address or network (a.b.c.d/n) of a balancer whose PROXY header and X-Forwarded-For name the "
                 "client (repeatable; default: none)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->delimiter(',');
  app.add_option("--max-stage-reward", opt.max_stage_reward, "largest coins one stage pays (default: from the stage table)");
  app.add_option("--store-public-key", store_key_file, "PEM public key that purchase receipts are signed with");
  app.add_option("--coin-pace", coin_pace,
                 "on: stage coins come no faster than one largest stage reward per quickest battle")
      ->check(CLI::IsMember({"on", "off"}));
  app.add_option("--max-daily-stage-coins", opt.max_daily_stage_coins,
                 "stage coins a player may gain a day (0: a hundred largest stage rewards, -1: no ceiling)")
      ->check(CLI::Range(std::int64_t{-1}, std::int64_t{1000000000}));
  app.add_option("--identity-public-key", identity_key_files,
                 "PEM public key of the sign-in provider (repeatable); none refuses platform login")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--identity-issuer", opt.identity_issuer, "issuer that identity tokens must name");
  app.add_option("--identity-audience", opt.identity_audience, "audience that identity tokens must name");
  app.add_option("--idle-ms", opt.idle_ms, "idle connections close after this many milliseconds");
  app.add_option("--max-conn-per-addr", opt.max_conn_per_addr, "open connections allowed per address");
  app.add_option("--max-conn", opt.max_conn, "open TCP connections allowed in all (0: from the descriptor limit)")
      ->check(CLI::Range(0, 1000000));
  app.add_option("--write-ms", opt.write_ms, "a reply not taken by the peer in this many milliseconds ends the connection")
      ->check(CLI::Range(100, 600000));
  app.add_option("--new-accounts-per-addr", opt.new_accounts_per_addr, "accounts one address may create per hour (0: no limit)")
      ->check(CLI::Range(0, 1000000000));
  app.add_option("--mail-coins-per-day", opt.mail_coins_per_day, "coins one player may send by mail per day")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{1000000000}));
  app.add_option("--handshakes-per-addr-minute", opt.handshakes_per_addr_minute,
                 "key handshakes one address may make per minute (0: no limit)")
      ->check(CLI::Range(0, 1000000000));
  app.add_option("--http-max-conn", opt.http_max_conn, "open HTTP connections allowed")->check(CLI::Range(1, 1000000));
  app.add_option("--http-max-conn-per-addr", opt.http_max_conn_per_addr, "open HTTP connections allowed per address")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--http-header-ms", opt.http_header_ms, "an HTTP request's headers must arrive within this")
      ->check(CLI::Range(100, 600000));
  app.add_option("--http-body-ms", opt.http_body_ms, "an HTTP request's body must arrive within this")
      ->check(CLI::Range(100, 3600000));

  // Separate from opt: a --data written after the word admin lands here, one written before it
  // lands in opt.
  AdminArgs admin_where;
  auto* admin = app.add_subcommand("admin", "operator commands on the same store");
  admin->add_option("--data", admin_where.data_dir, "data folder")->required();
  admin->add_option("--db", admin_where.db_url, "postgresql://… store");
  admin->allow_extras();
  // Parsing stops at the first word admin does not know, and the rest reaches RunAdmin untouched
  // through remaining(). Its own --data and --db must therefore come before the command words.
  admin->prefix_command();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as ParseError; exit prints the text and returns 0 for
    // them.
    return app.exit(e);
  }
  spdlog::set_level(spdlog::level::from_str(log_level));

  // Handled before the checks on the data and content folders, which an admin command does not
  // need.
  if (*admin) {
    std::string out;
    int rc = RunAdmin(admin_where, admin->remaining(), out);
    std::fputs(out.c_str(), rc == 0 ? stdout : stderr);
    return rc;
  }
  // Checked here and not by the parser, since admin has its own --data and would otherwise need
  // both.
  if (opt.data_dir.empty()) {
    std::fputs("--data DIR is required\n", stderr);
    return 2;
  }
  if (opt.content_dir.empty()) opt.content_dir = detail_app::FindContentDir();
  if (std::error_code ec; !std::filesystem::is_directory(opt.content_dir, ec)) {
    std::fprintf(stderr, "sandrift-accountd: content folder not found: %s\n", opt.content_dir.c_str());
    return 2;
  }
  if (!store_key_file.empty()) {
    std::ifstream in(store_key_file);
    if (!in) {
      spdlog::critical("cannot read {}", store_key_file);
      return 1;
    }
    // Start receives the PEM text, not the path, so the file is read once and not needed
    // afterwards.
    opt.store_public_key_pem.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto& f : identity_key_files) {
    std::ifstream in(f);
    if (!in) {
      spdlog::critical("cannot read {}", f);
      return 1;
    }
    // One element per file. The keys are checked later, in Start, which refuses to run on bad
    // ones.
    opt.identity_public_keys_pem.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  opt.coin_pace = coin_pace == "on";

  // A write past the file size limit fails as an error the service reports, instead of
  // ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Signals are taken synchronously by this thread; the service's threads never see them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // A new thread inherits its creator's mask, so this must precede Start. Otherwise SIGTERM could
  // reach a service thread and end the process without draining.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::string error;
  auto svc = Accountd::Start(opt, &error);
  if (!svc) {
    spdlog::critical("{}", error);
    return 1;
  }
  std::printf("listening tcp=%d http=%d\n", svc->tcp_port(), svc->http_port());
  // Stdout into a pipe is fully buffered; without the flush, a parent waiting for the ports would
  // see nothing until exit.
  std::fflush(stdout);
  int sig = 0;
  // A signal that arrived during Start is still pending because it was blocked, and is taken here
  // at once.
  sigwait(&set, &sig);
  spdlog::info("stopping: draining requests");
  svc->Stop();
  spdlog::info("stopped");
  return 0;
}

}  // namespace sandrift::server
