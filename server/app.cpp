/*
 * Builds the account service from its options, runs its two listeners and takes it down again.
 * RunAccountd parses the command line, hands `admin` to RunAdmin, and otherwise blocks the stop
 * signals, calls Accountd::Start and waits in sigwait until it can call Stop. Start works in
 * dependency order: keys, content, store with migration and seed, Service, TCP listener, HTTP
 * listener; a step that fails returns null with its reason in *error. The parts live in one
 * heap-allocated Impl, which the HTTP handlers reach through a raw pointer, so both listeners
 * share one Service, pool and metrics object.
 */
#include "server/app.h"

#include <httplib.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "server/metrics.h"
#include "server/remote_config.h"
#include "server/service.h"
#include "server/store.h"
#include "server/tcp_server.h"

namespace sandrift::server {

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, so FormDecode can test a
// digit before it uses it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one name or value: "a%2Bb+c" becomes "a+b c". A % without two hex digits after it is
// copied as it stands, so malformed input never fails. It has to run after the split at & and =,
// or an encoded %26 would be taken for a separator.
std::string FormDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

// An application/x-www-form-urlencoded body; the first of repeated fields counts.
std::map<std::string, std::string> ParseForm(std::string_view body) {
  std::map<std::string, std::string> form;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // A field without = is stored with an empty value: "save&game=x" gives save "" and game "x",
    // so CloudSave's presence test still sees it.
    form.emplace(FormDecode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : FormDecode(pair.substr(eq + 1)));
  }
  return form;
}

}  // namespace

// The order of the members is a rule: they are destroyed from the last to the first. Service keeps
// references to keys, content, pool and metrics, and the TCP server to Service and metrics, so
// each must be declared after what it uses.
struct Accountd::Impl {
  Keys keys;
  Content content;
  std::unique_ptr<SqlPool> pool;
  Metrics metrics;
  std::unique_ptr<Service> svc;
  std::unique_ptr<TcpServer> tcp;
  httplib::Server http;
  std::thread http_thread;
  int http_port = 0;
  bool stopped = false;
};

Accountd::Accountd(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Accountd::~Accountd() { Stop(); }
int Accountd::tcp_port() const { return impl_->tcp->port(); }
int Accountd::http_port() const { return impl_->http_port; }
const Keys& Accountd::keys() const { return impl_->keys; }
bool Accountd::postgres() const { return impl_->pool->postgres(); }

// Runs once: the destructor calls it again after an explicit Stop and returns at the flag. New
// work is cut off first, then TCP requests get up to 200 x 50 ms = 10 seconds to finish before the
// loops stop. The HTTP thread must be joined, since destroying a joinable std::thread ends the
// process.
void Accountd::Stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->tcp->stop_accepting();
  impl_->http.stop();
  // Requests in flight finish; idle connections end with the loops.
  for (int i = 0; i < 200 && impl_->tcp->busy() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  impl_->tcp->stop();
  if (impl_->http_thread.joinable()) impl_->http_thread.join();
}

// The HTTP thread starts only after both listeners are set up, so an earlier failure just destroys
// the Impl and leaves no thread behind.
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
    // Built only to test the settings up front: Service makes its own verifier and merely logs
    // when that fails, whereas here a bad key stops the start. Having no key at all is allowed,
    // with a warning.
    auto check = IdentityVerifier::Create(identity, &id_error);
    if (!check) return fail(id_error);
    if (!check->enabled()) spdlog::warn("no identity public key: platform login and account links are refused");
  }
  // The zone decides where a service day begins and how times are printed. tzset is called
  // explicitly because localtime_r need not read TZ itself, and setenv belongs here, before the
  // service's threads run.
  if (!opt.time_zone.empty()) ::setenv("TZ", opt.time_zone.c_str(), 1);
  ::tzset();
  std::error_code fec;
  std::filesystem::create_directories(opt.data_dir, fec);
  ::chmod(opt.data_dir.c_str(), 0700);

  auto im = std::make_unique<Impl>();
  try {
    im->keys = LoadOrCreateKeys(opt.data_dir);
  } catch (const std::exception& e) {
    return fail(std::string("keys: ") + e.what());
  }
  im->content = LoadContent(opt.content_dir);
  for (const auto& p : im->content.problems) spdlog::warn("content: {}", p);
  try {
    // The store must be migrated before it is seeded, and both before Service exists. The HTTP
    // handlers take connections from this pool too, beside the worker threads.
    im->pool = std::make_unique<SqlPool>(StoreUrl(opt.data_dir, opt.db_url), opt.threads + 8);
    auto lease = im->pool->acquire();
    Migrate(*lease);
    SeedIfEmpty(*lease, im->content);
  } catch (const std::exception& e) {
    return fail(std::string("store: ") + e.what());
  }

  ServiceConfig cfg;
  // An explicit option wins over the stage table, and with neither the ServiceConfig default
  // stays. This must be settled before the daily ceiling below, which may be derived from it.
  if (opt.max_stage_reward > 0) cfg.max_stage_reward = opt.max_stage_reward;
  else if (im->content.max_stage_reward > 0) cfg.max_stage_reward = im->content.max_stage_reward;
  cfg.store_public_key_pem = opt.store_public_key_pem;
  if (cfg.store_public_key_pem.empty()) spdlog::warn("no store public key: purchases are refused");
  cfg.coin_pace = opt.coin_pace;
  // With 0 the ceiling is a hundred largest rewards, so a reward of 500 allows 50000 a day. With
  // -1 neither branch runs and the ServiceConfig default stays.
  if (opt.max_daily_stage_coins > 0) cfg.max_daily_stage_coins = std::min<std::int64_t>(opt.max_daily_stage_coins, 1000000000);
  else if (opt.max_daily_stage_coins == 0) cfg.max_daily_stage_coins = 100 * cfg.max_stage_reward;
  cfg.identity = identity;
  im->svc = std::make_unique<Service>(cfg, *im->pool, im->keys, im->content, &im->metrics);

  TcpLimits limits{opt.max_line, opt.idle_ms, opt.max_conn_per_addr};
  try {
    im->tcp = std::make_unique<TcpServer>(*im->svc, im->metrics, opt.bind, opt.tcp_port, limits, opt.threads);
  } catch (const std::exception& e) {
    return fail("tcp listen on " + opt.bind + ":" + std::to_string(opt.tcp_port) + ": " + e.what());
  }

  // The handlers capture this raw pointer. It stays valid when `im` moves into the Accountd,
  // because only the unique_ptr moves and not the Impl it owns.
  Impl* p = im.get();
  auto& http = im->http;
  http.set_payload_max_length(4u << 20);
  http.set_read_timeout(10, 0);
  http.Get("/api/pkey.php", [p](const httplib::Request&, httplib::Response& res) {
    res.set_content(p->svc->PublicKeyBody(), "text/plain");
  });
  // The body is read here rather than by the library, whose own form reading stops at 8 KiB
  // while a save may be far larger.
  // Each byte of a save may arrive as %XX.
  const std::size_t max_form = 3 * cfg.max_cloud_save + 64 * 1024;
  http.Post("/cloudSave2.php", [p, max_form](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& read) {
    std::string body;
    bool too_large = false;
    // Returning false makes the library stop reading, so an oversized body is dropped at the limit
    // instead of being collected in memory first.
    read([&](const char* data, std::size_t n) {
      if (body.size() + n > max_form) {
        too_large = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    Json reply;
    if (too_large) reply = Json{{"error", "Save too large"}};
    else {
      std::map<std::string, std::string> form = ParseForm(body);
      // emplace does not replace an existing key, so a field in the body wins over one of the same
      // name in the query string.
      for (const auto& [k, v] : req.params) form.emplace(k, v);  // fields in the query string
      reply = p->svc->CloudSave(form);
    }
    // The replace handler writes invalid UTF-8 as a replacement character; the default one would
    // throw while the reply is being built.
    res.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
  });
  http.Get("/api/config.php", [p](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json body;
    try {
      body = RemoteConfigBody(*p->pool, req.get_param_value("key"));
    } catch (const std::exception& e) {
      spdlog::warn("config: {}", e.what());
      res.status = 503;
      body = {{"error", "unavailable"}};
    }
    // The 503 set in the catch must survive: its body also has an `error` member and would
    // otherwise turn into a 400.
    if (body.contains("error") && res.status != 503) res.status = 400;
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
  });
  http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });
  http.Get("/metrics", [p](const httplib::Request&, httplib::Response& res) {
    res.set_content(p->metrics.render(), "text/plain; version=0.0.4");
  });
  // Binding is split from listening so that a port in use is reported from here, and so that the
  // port chosen for 0 is known before the thread starts.
  im->http_port = opt.http_port == 0 ? http.bind_to_any_port(opt.bind)
                                     : (http.bind_to_port(opt.bind, opt.http_port) ? opt.http_port : -1);
  if (im->http_port < 0) return fail("http listen on " + opt.bind + ":" + std::to_string(opt.http_port) + " failed");
  im->http_thread = std::thread([p] { p->http.listen_after_bind(); });
  im->tcp->run();
  spdlog::info("serving with {} on tcp {} and http {}", im->pool->postgres() ? "PostgreSQL" : "SQLite",
               im->tcp->port(), im->http_port);
  return std::unique_ptr<Accountd>(new Accountd(std::move(im)));
}

int RunAccountd(int argc, char** argv) {
  spdlog::set_default_logger(spdlog::stderr_color_mt("accountd"));
  AccountdOptions opt;
  std::string log_level = "info", store_key_file, coin_pace = "on";
  std::vector<std::string> identity_key_files;
  CLI::App app{"sandrift-accountd: the Sandrift account service"};
  // Options copy these defaults when they are added, so this line has to come first. A repeated
  // option then takes its last value; --identity-public-key overrides that to collect each of its
  // values.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--data", opt.data_dir, "data folder: keys.json and the SQLite store");
  app.add_option("--bind", opt.bind, "address to listen on");
  app.add_option("--tcp-port", opt.tcp_port, "TCP line port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--http-port", opt.http_port, "HTTP port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--db", opt.db_url, "postgresql://… to use PostgreSQL instead of SQLite");
  app.add_option("--content", opt.content_dir, "the game's content folder (Csv/…) for the first-start seed");
  // An unknown name would read as "off" and silence the service.
  app.add_option("--log-level", log_level, "trace, debug, info, warn, error")
      ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "critical", "off"}));
  app.add_option("--time-zone", opt.time_zone, "time zone of the service's days (default: the machine's)");
  app.add_option("--threads", opt.threads, "worker threads")->check(CLI::Range(1, 64));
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

  AdminArgs admin_where;
  auto* admin = app.add_subcommand("admin", "operator commands on the same store");
  admin->add_option("--data", admin_where.data_dir, "data folder")->required();
  admin->add_option("--db", admin_where.db_url, "postgresql://… store");
  // Words the parser does not know are left in remaining(), which RunAdmin receives as its
  // command.
  admin->allow_extras();
  admin->prefix_command();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help also arrives here as a ParseError; exit() prints the text and picks the matching
    // status.
    return app.exit(e);
  }
  spdlog::set_level(spdlog::level::from_str(log_level));

  if (*admin) {
    std::string out;
    int rc = RunAdmin(admin_where, admin->remaining(), out);
    std::fputs(out.c_str(), rc == 0 ? stdout : stderr);
    return rc;
  }
  // Checked by hand and not with required(), because the admin subcommand has a --data of its own
  // and would otherwise need both.
  if (opt.data_dir.empty()) {
    std::fputs("--data DIR is required\n", stderr);
    return 2;
  }
  if (!store_key_file.empty()) {
    std::ifstream in(store_key_file);
    if (!in) {
      spdlog::critical("cannot read {}", store_key_file);
      return 1;
    }
    opt.store_public_key_pem.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto& f : identity_key_files) {
    std::ifstream in(f);
    if (!in) {
      spdlog::critical("cannot read {}", f);
      return 1;
    }
    opt.identity_public_keys_pem.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  opt.coin_pace = coin_pace == "on";

  // Signals are taken synchronously by this thread; the service's threads never see them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Must come before Start: new threads inherit the mask, and sigwait needs its signals blocked in
  // order to collect them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::string error;
  auto svc = Accountd::Start(opt, &error);
  if (!svc) {
    spdlog::critical("{}", error);
    return 1;
  }
  std::printf("listening tcp=%d http=%d\n", svc->tcp_port(), svc->http_port());
  // Stdout is fully buffered when it is a pipe, so without the flush a parent process waiting for
  // the ports would see nothing.
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  spdlog::info("stopping: draining requests");
  svc->Stop();
  spdlog::info("stopped");
  return 0;
}

}  // namespace sandrift::server
