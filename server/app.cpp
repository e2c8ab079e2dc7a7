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
#include <iostream>
#include <thread>

#include "server/keys.h"
#include "server/metrics.h"
#include "server/service.h"
#include "server/store.h"
#include "server/tcp_server.h"

namespace sandrift::server {

namespace detail_app {

struct Options {
  std::string data_dir, bind = "127.0.0.1", db_url, content_dir, log_level = "info", time_zone;
  int tcp_port = 1111, http_port = 8080, threads = 4;
  std::int64_t max_stage_reward = 0;
  std::string store_public_key;  // PEM file of the store that signs purchase receipts
  TcpLimits limits;
};

int Serve(const Options& opt) {
  if (!opt.time_zone.empty()) {
    ::setenv("TZ", opt.time_zone.c_str(), 1);
  }
  ::tzset();
  std::error_code fec;
  std::filesystem::create_directories(opt.data_dir, fec);
  ::chmod(opt.data_dir.c_str(), 0700);

  Keys keys;
  try {
    keys = LoadOrCreateKeys(opt.data_dir);
  } catch (const std::exception& e) {
    spdlog::critical("keys: {}", e.what());
    return 1;
  }
  Content content = LoadContent(opt.content_dir);
  for (const auto& p : content.problems) spdlog::warn("content: {}", p);

  std::unique_ptr<SqlPool> pool;
  try {
    pool = std::make_unique<SqlPool>(StoreUrl(opt.data_dir, opt.db_url), opt.threads + 8);
    auto lease = pool->acquire();
    Migrate(*lease);
    SeedIfEmpty(*lease, content);
  } catch (const std::exception& e) {
    spdlog::critical("store: {}", e.what());
    return 1;
  }

  ServiceConfig cfg;
  if (opt.max_stage_reward > 0) cfg.max_stage_reward = opt.max_stage_reward;
  else if (content.max_stage_reward > 0) cfg.max_stage_reward = content.max_stage_reward;
  if (!opt.store_public_key.empty()) {
    std::ifstream in(opt.store_public_key);
    if (!in) {
      spdlog::critical("cannot read {}", opt.store_public_key);
      return 1;
    }
    cfg.store_public_key_pem.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    spdlog::warn("no --store-public-key: purchases are refused");
  }
  Metrics metrics;
  Service svc(cfg, *pool, keys, content, &metrics);

  asio::io_context io;  // signals only
  std::unique_ptr<TcpServer> tcp;
  try {
    tcp = std::make_unique<TcpServer>(svc, metrics, opt.bind, opt.tcp_port, opt.limits, opt.threads);
  } catch (const std::exception& e) {
    spdlog::critical("tcp listen on {}:{}: {}", opt.bind, opt.tcp_port, e.what());
    return 1;
  }

  httplib::Server http;
  http.set_payload_max_length(4u << 20);
  http.set_read_timeout(10, 0);
  http.Get("/api/pkey.php", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(svc.PublicKeyBody(), "text/plain");
  });
  http.Post("/cloudSave2.php", [&](const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    for (const auto& [k, v] : req.params) form.emplace(k, v);
    res.set_content(svc.CloudSave(form).dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
  });
  http.Get("/healthz", [&](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });
  http.Get("/metrics", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics.render(), "text/plain; version=0.0.4");
  });
  int http_port = opt.http_port == 0 ? http.bind_to_any_port(opt.bind) : (http.bind_to_port(opt.bind, opt.http_port) ? opt.http_port : -1);
  if (http_port < 0) {
    spdlog::critical("http listen on {}:{} failed", opt.bind, opt.http_port);
    return 1;
  }
  std::thread http_thread([&] { http.listen_after_bind(); });

  asio::signal_set signals(io, SIGTERM, SIGINT);
  std::atomic<bool> stopping{false};
  signals.async_wait([&](const asio::error_code& ec, int) {
    if (ec) return;
    stopping = true;
    spdlog::info("stopping: draining requests");
    tcp->stop_accepting();
    http.stop();
    // Requests in flight finish; idle connections are dropped with the loop.
    std::thread([&] {
      for (int i = 0; i < 200 && tcp->busy() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      io.stop();
    }).detach();
  });

  tcp->run();

  std::printf("listening tcp=%d http=%d\n", tcp->port(), http_port);
  std::fflush(stdout);
  spdlog::info("serving with {} on tcp {} and http {}", pool->postgres() ? "PostgreSQL" : "SQLite", tcp->port(),
               http_port);

  auto keep = asio::make_work_guard(io);
  io.run();  // until the drain above stops it
  tcp->stop();
  http.stop();
  if (http_thread.joinable()) http_thread.join();
  spdlog::info("stopped");
  return 0;
}

}  // namespace detail_app

int RunAccountd(int argc, char** argv) {
  spdlog::set_default_logger(spdlog::stderr_color_mt("accountd"));
  detail_app::Options opt;
  CLI::App app{"sandrift-accountd: the Sandrift account service"};
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--data", opt.data_dir, "data folder: keys.json and the SQLite store");
  app.add_option("--bind", opt.bind, "address to listen on");
  app.add_option("--tcp-port", opt.tcp_port, "TCP line port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--http-port", opt.http_port, "HTTP port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--db", opt.db_url, "postgresql://… to use PostgreSQL instead of SQLite");
  app.add_option("--content", opt.content_dir, "the game's content folder (Csv/…) for the first-start seed");
  app.add_option("--log-level", opt.log_level, "trace, debug, info, warn, error");
  app.add_option("--time-zone", opt.time_zone, "time zone of the service's days (default: the machine's)");
  app.add_option("--threads", opt.threads, "worker threads")->check(CLI::Range(1, 64));
  app.add_option("--max-stage-reward", opt.max_stage_reward, "largest coins one stage pays (default: from the stage table)");
  app.add_option("--store-public-key", opt.store_public_key, "PEM public key that purchase receipts are signed with");
  app.add_option("--idle-ms", opt.limits.idle_ms, "idle connections close after this many milliseconds");
  app.add_option("--max-conn-per-addr", opt.limits.max_conn_per_addr, "open connections allowed per address");

  AdminArgs admin_where;
  std::vector<std::string> admin_words;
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
  spdlog::set_level(spdlog::level::from_str(opt.log_level));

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
  return detail_app::Serve(opt);
}

}  // namespace sandrift::server
