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
#include "server/service.h"
#include "server/store.h"
#include "server/tcp_server.h"

namespace sandrift::server {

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

std::unique_ptr<Accountd> Accountd::Start(const AccountdOptions& opt, std::string* error) {
  auto fail = [&](const std::string& e) -> std::unique_ptr<Accountd> {
    if (error) *error = e;
    return nullptr;
  };
  if (opt.data_dir.empty()) return fail("no data folder");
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
    im->pool = std::make_unique<SqlPool>(StoreUrl(opt.data_dir, opt.db_url), opt.threads + 8);
    auto lease = im->pool->acquire();
    Migrate(*lease);
    SeedIfEmpty(*lease, im->content);
  } catch (const std::exception& e) {
    return fail(std::string("store: ") + e.what());
  }

  ServiceConfig cfg;
  if (opt.max_stage_reward > 0) cfg.max_stage_reward = opt.max_stage_reward;
  else if (im->content.max_stage_reward > 0) cfg.max_stage_reward = im->content.max_stage_reward;
  cfg.store_public_key_pem = opt.store_public_key_pem;
  if (cfg.store_public_key_pem.empty()) spdlog::warn("no store public key: purchases are refused");
  im->svc = std::make_unique<Service>(cfg, *im->pool, im->keys, im->content, &im->metrics);

  TcpLimits limits{opt.max_line, opt.idle_ms, opt.max_conn_per_addr};
  try {
    im->tcp = std::make_unique<TcpServer>(*im->svc, im->metrics, opt.bind, opt.tcp_port, limits, opt.threads);
  } catch (const std::exception& e) {
    return fail("tcp listen on " + opt.bind + ":" + std::to_string(opt.tcp_port) + ": " + e.what());
  }

  Impl* p = im.get();
  auto& http = im->http;
  http.set_payload_max_length(4u << 20);
  http.set_read_timeout(10, 0);
  http.Get("/api/pkey.php", [p](const httplib::Request&, httplib::Response& res) {
    res.set_content(p->svc->PublicKeyBody(), "text/plain");
  });
  http.Post("/cloudSave2.php", [p](const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    for (const auto& [k, v] : req.params) form.emplace(k, v);
    res.set_content(p->svc->CloudSave(form).dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
  });
  http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });
  http.Get("/metrics", [p](const httplib::Request&, httplib::Response& res) {
    res.set_content(p->metrics.render(), "text/plain; version=0.0.4");
  });
  im->http_port = opt.http_port == 0 ? http.bind_to_any_port(opt.bind)
                                     : (http.bind_to_port(opt.bind, opt.http_port) ? opt.http_port : -1);
  if (im->http_port < 0) return fail("http listen on " + opt.bind + ":" + std::to_string(opt.http_port) + " failed");
  im->http_thread = std::thread([p] { p->http.listen_after_bind(); });
  im->tcp->run();
  spdlog::info("serving with {} on tcp {} and http {}", im->pool->postgres() ? "PostgreSQL" : "SQLite",
               im->tcp->port(), im->http_port);
  return std::unique_ptr<Accountd>(new Accountd(std::move(im)));
}

namespace detail_app {

// The game's content as the game itself finds it, or shipped beside this program.
std::string FindContentDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto has_tables = [&](const fs::path& d) { return fs::is_directory(d / "Csv", ec); };
  if (const char* env = std::getenv("SANDRIFT_CONTENT_DIR"); env && *env) return env;
  if (has_tables("content")) return (fs::current_path(ec) / "content").string();
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path bin = exe.parent_path();
    for (const fs::path& d : {bin / "content", bin.parent_path() / "content", bin.parent_path() / "share/sandrift/content"})
      if (has_tables(d)) return d.string();
  }
  return SANDRIFT_DEFAULT_CONTENT_DIR;
}

}  // namespace detail_app

int RunAccountd(int argc, char** argv) {
  spdlog::set_default_logger(spdlog::stderr_color_mt("accountd"));
  AccountdOptions opt;
  std::string log_level = "info", store_key_file;
  CLI::App app{"sandrift-accountd: the Sandrift account service"};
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
  app.add_option("--idle-ms", opt.idle_ms, "idle connections close after this many milliseconds");
  app.add_option("--max-conn-per-addr", opt.max_conn_per_addr, "open connections allowed per address");

  AdminArgs admin_where;
  auto* admin = app.add_subcommand("admin", "operator commands on the same store");
  admin->add_option("--data", admin_where.data_dir, "data folder")->required();
  admin->add_option("--db", admin_where.db_url, "postgresql://… store");
  admin->allow_extras();
  admin->prefix_command();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  spdlog::set_level(spdlog::level::from_str(log_level));

  if (*admin) {
    std::string out;
    int rc = RunAdmin(admin_where, admin->remaining(), out);
    std::fputs(out.c_str(), rc == 0 ? stdout : stderr);
    return rc;
  }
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
    opt.store_public_key_pem.assign(std::istreambuf_iterator<char>(in), {});
  }

  // Signals are taken synchronously by this thread; the service's threads never see them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::string error;
  auto svc = Accountd::Start(opt, &error);
  if (!svc) {
    spdlog::critical("{}", error);
    return 1;
  }
  std::printf("listening tcp=%d http=%d\n", svc->tcp_port(), svc->http_port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  spdlog::info("stopping: draining requests");
  svc->Stop();
  spdlog::info("stopped");
  return 0;
}

}  // namespace sandrift::server
