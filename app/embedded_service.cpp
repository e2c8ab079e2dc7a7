/*
 * Decides which account service the game talks to and, when no remote one is named, runs one
 * inside the game's own process. StartService takes the address from the options or the settings,
 * refuses to start when a remote service was meant but cannot be used, and otherwise starts
 * Accountd on the loopback address and passes its ports and keys to the client through Point. The
 * running instance lives in Service(), which the stop, status and port functions share. Stop
 * signals only set a flag, which StopSignalled reports.
 */
#include "app/embedded_service.h"
#include "app/startup_error.h"

#include "platform/signin_standin.h"
#include "platform/standin_keys.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "engine/debug.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "security/crypto.h"
#include "security/security_settings.h"
#include "accountd/app.h"
#include "account_client/game_server.h"
#include "account_client/service_ports.h"

namespace app {

namespace detail_embedded_service {

// The single owner of the running service; an empty pointer means that none is running.
std::unique_ptr<sandrift::server::Accountd>& Service() {
  static std::unique_ptr<sandrift::server::Accountd> s;
  return s;
}

// Written by the signal handler and read by normal code, hence volatile sig_atomic_t, the type the
// language allows for that.
volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int) { stopSignal = 1; }

int Fail(const std::string& why) {
  std::fprintf(stderr, "sandrift: %s\n", why.c_str());
  return 1;
}

// The whole text has to be a number: "80x" fails because parsing stops before the end, an empty
// text fails at once, and 0 or 70000 is out of range. On failure `out` keeps its value, so the
// default port in it survives.
bool Port(std::string_view text, int& out) {
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 1 || v > 65535) return false;
  out = v;
  return true;
}

// The service writes its own log beside its store, apart from the game's stdout lines.
void LogToFile(const std::filesystem::path& dir) {
  try {
    // spdlog throws when a name is registered twice, so the logger of an earlier start in the same
    // process has to go first.
    spdlog::drop("accountd-embedded");
    auto logger = spdlog::basic_logger_mt("accountd-embedded", (dir / "accountd.log").string());
    logger->set_level(spdlog::level::info);
    // Lines below warning may stay buffered; StopEmbeddedService flushes them at the end.
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(logger);
  } catch (const spdlog::spdlog_ex& e) {
    spdlog::set_default_logger(spdlog::null_logger_mt("accountd-null"));
    engine::Debug::LogWarning(std::string("service log: ") + e.what());
  }
}

// The settings that only a remote service uses (the built-in one hands its secrets over itself).
constexpr const char* kRemoteSettings[] = {"service_host",  "service_tcp_port", "service_http_port", "post_data_key",
                                           "post_data_iv",  "hash_key",         "rsa_public_modulus"};

}  // namespace detail_embedded_service

// Returns nothing when the settings name no remote service or name a usable one. Otherwise the
// result says what is wrong and what to do. It also has a side effect: a file that can be read but
// holds bad values is moved aside and the settings are reloaded, so call it after taking what you
// need from them.
std::optional<StartupError> RemoteSettingsProblem() {
  using detail_embedded_service::kRemoteSettings;
  const auto file = engine::Settings::File();
  StartupError e;
  // Unreadable, and moved aside when it was read: whether it named a remote service shows in
  // what is left of its text.
  if (const auto aside = engine::Settings::MovedAside(); !aside.empty()) {
    const std::string& text = engine::Settings::UnreadableText();
    // The text could not be parsed, so a plain search for the setting names has to do. One hit is
    // enough to treat the file as a remote service's.
    for (const char* name : kRemoteSettings)
      if (text.find(name) != std::string::npos) {
        e.what = "The settings file " + file.string() + " names a remote account service but cannot be read.";
        e.todo = "It was moved aside to " + aside.string() +
                 ". Put back a working settings file for your service (the moved copy shows what it held), then "
                 "start the game again; without one the game plays on its built-in service.";
        return e;
      }
    return std::nullopt;
  }
  bool remote = false;
  // Any one of these settings counts as naming a remote service, so a key left without its host is
  // reported rather than ignored.
  for (const char* name : kRemoteSettings) remote = remote || engine::Settings::Has(name);
  if (!remote) return std::nullopt;
  std::string why;
  const auto& all = engine::Settings::All();
  auto it = all.find("service_host");
  if (it == all.end() || !it->is_string() || it->get<std::string>().empty()) {
    why = "has the settings of a remote account service but no service_host";
  } else {
    // Rebuilds the HOST:TCP:HTTP form so that ParseServiceAddress applies the same rules as for
    // --service. Ports are told apart by position, so a missing one is filled in: host "h" with
    // only an HTTP port of 9000 gives "h:1111:9000". Without the filler, 9000 would be read as the
    // TCP port.
    std::string address = it->get<std::string>();
    for (const char* port : {"service_tcp_port", "service_http_port"}) {
      auto p = all.find(port);
      if (p == all.end()) {
        address += ":";
        address += std::to_string(std::string(port) == "service_tcp_port" ? 1111 : 8080);
        continue;
      }
      if (!p->is_number_integer()) {
        why = std::string("has a ") + port + " that is not a whole number";
        break;
      }
      address += ":" + std::to_string(p->get<long long>());
    }
    std::string bad;
    if (why.empty() && !ParseServiceAddress(address, &bad)) why = "names the service " + address + ", which " + bad;
  }
  if (why.empty()) return std::nullopt;
  e.what = "The settings file " + file.string() + " " + why + ".";
  // The file's path is already in e.what at this point; only the new place has to be added to the
  // advice, and only if the move succeeded.
  const auto aside = engine::Storage::MoveAside(file, why);
  engine::Settings::Reload();  // nothing of it is written back
  e.todo = (aside.empty() ? std::string() : "It was moved aside to " + aside.string() + ". ") +
           "Put back a working settings file for your service, then start the game again; without one the game "
           "plays on its built-in service.";
  return e;
}

namespace detail_embedded_service {

// Ports are set right after the configuration is applied, because DefaultPorts() is asked for them
// then. Both the remote and the built-in path end up here.
void Point(const QuorvelLogin::ServiceConfig& cfg) {
  QuorvelLogin::ApplyServiceConfig(cfg);
  QuorvelLogin::GameServer::SetPorts(QuorvelLogin::DefaultPorts());
}

}  // namespace detail_embedded_service

// Splits the text at its colons into one to three parts. "h" keeps both default ports of
// ServiceConfig, "h:2000" sets only the TCP port, and "h:" fails because the empty second part is
// not a port. An IPv6 address does not fit: its colons split it and the host accepts none. `why`
// may be null when the caller does not need the reason.
std::optional<QuorvelLogin::ServiceConfig> ParseServiceAddress(const std::string& text, std::string* why) {
  using detail_embedded_service::Port;
  auto fail = [&](const std::string& w) -> std::optional<QuorvelLogin::ServiceConfig> {
    if (why) *why = w;
    return std::nullopt;
  };
  QuorvelLogin::ServiceConfig c;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    // The last part has no colon behind it and takes the rest of the text; an empty text still
    // yields one empty part, which the host check refuses.
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return fail("takes HOST[:TCP[:HTTP]]");
  c.host = parts[0];
  const bool hostOk = !c.host.empty() && c.host.find_first_not_of(
                                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                                             std::string::npos;
  if (!hostOk) return fail("the host must be a name or an IPv4 address");
  if (parts.size() > 1 && !Port(parts[1], c.tcpPort)) return fail("the TCP port must be 1 to 65535");
  if (parts.size() > 2 && !Port(parts[2], c.httpPort)) return fail("the HTTP port must be 1 to 65535");
  return c;
}

// Returns 0 when the client is pointed at a service and 1 when the start was refused. The checks
// run before anything is started, and their order matters: the option outranks the settings file,
// and the built-in service is reached only when no host is left.
int StartService(const Options& o) {
  using namespace detail_embedded_service;
  // Errors the player must see: logged, kept for the window, and the one stderr line.
  auto refuse = [&](StartupError e) {
    SetStartupError(e);
    return Fail(e.what + " " + e.todo);
  };
  QuorvelLogin::ServiceConfig cfg = QuorvelLogin::ServiceConfigFromSettings();
  if (!o.service.empty()) {
    std::string why;
    auto given = ParseServiceAddress(o.service, &why);
    // A mistyped option goes to stderr only; it is not kept as a startup error for the window.
    if (!given) return Fail("--service " + o.service + ": " + why);
    // Host and ports all come from the option. A port it leaves out takes ServiceConfig's default,
    // not the one in the settings file, while the rest of cfg stays as the settings gave it.
    cfg.host = given->host;
    cfg.tcpPort = given->tcpPort;
    cfg.httpPort = given->httpPort;
  } else if (auto problem = RemoteSettingsProblem()) {
    // Settings that name a remote service the game cannot use: never another service instead.
    return refuse(*problem);
  }
  if (cfg.host.empty() && o.service.empty()) {
    // The stored login is a remote service's: the built-in one is not taken in its place.
    const std::string last = engine::PlayerPrefs::GetString(kLoginServiceKey);
    // Both must hold: the last login was marked as remote and a login is still stored. The prefix
    // "remote " is 7 characters long, so substr(7) leaves just the address for the message.
    if (last.rfind("remote ", 0) == 0 && engine::PlayerPrefs::HasKey("log")) {
      StartupError e;
      e.what = "This device logs in to the account service at " + last.substr(7) + ", but the settings file " +
               engine::Settings::File().string() + " no longer names it (it is missing, empty or damaged).";
      const auto aside = engine::Settings::MovedAside();
      e.todo = "Put back the settings file for that service" +
               (aside.empty() ? std::string() : " (the damaged one was moved aside to " + aside.string() + ")") +
               ", then start the game again. To play on this computer's built-in service instead, move " +
               (engine::Storage::DataDir() / "prefs.json").string() + " away first.";
      return refuse(e);
    }
  }
  if (!cfg.host.empty()) {
    // A remote service: the shared secrets come from the settings file, its key over HTTP.
    Point(cfg);
    auto missing = GameSecurity::MissingServiceSettings();
    if (!missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
      StartupError e;
      e.what = "The account service at " + cfg.host + " needs these settings in " +
               engine::Settings::File().string() + ": " + names + ".";
      e.todo = "Add them from your service's keys, then start the game again.";
      // The file is moved aside only when the remote service came from it. With --service the file
      // is not what chose the service, so it stays where it is.
      if (o.service.empty()) {
        const auto aside = engine::Storage::MoveAside(engine::Settings::File(), "a remote service without its secrets");
        engine::Settings::Reload();
        if (!aside.empty()) e.todo = "The file was moved aside to " + aside.string() + ". " + e.todo;
      }
      return refuse(e);
    }
    engine::Debug::Log("account service " + cfg.host + ":" + std::to_string(cfg.tcpPort) + " (http " +
                       std::to_string(cfg.httpPort) + ")");
    return 0;
  }

  // An instance from an earlier start would still be using the same data directory, so it is
  // stopped before a new one opens it.
  StopEmbeddedService();
  const std::filesystem::path dir = EmbeddedServiceDataDir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Comes before Start, so that what the service logs through the default logger while starting is
  // already in its file.
  LogToFile(dir);
  sandrift::server::AccountdOptions opt;
  opt.data_dir = dir.string();
  // Loopback only, so other machines cannot connect. Port 0 lets the system pick a free port,
  // which avoids clashes with other programs; the real numbers are read back after the start.
  opt.bind = "127.0.0.1";
  opt.tcp_port = 0;
  opt.http_port = 0;
  opt.content_dir = engine::Resources::ContentRoot().string();
  opt.threads = 2;
  // One player's own progress on their own machine: stage coins need no pacing (the campaign
  // driver plays a battle in milliseconds). Purchases and platform logins are checked against
  // the desktop stand-ins' keys, as a real service checks the store's and the sign-in's.
  opt.coin_pace = false;
  // A seeded game repeats its draws too; without a seed they are the system's.
  opt.draw_seed = o.seed;
  opt.store_public_key_pem = platform::StoreStandInPublicKeyPem();
  opt.identity_public_keys_pem = {platform::SignInStandInPublicKeyPem()};
  opt.identity_issuer = platform::kIdentityIssuer;
  opt.identity_audience = platform::kIdentityAudience;
  // The service's threads leave the stop signals to the game's main thread.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  // A new thread inherits the signal mask of the thread that creates it. Blocking the signals just
  // around Start is therefore enough for the threads it creates, and the old mask is put back
  // before the result is checked, so a failed start does not leave the game deaf to them.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::string error;
  Service() = sandrift::server::Accountd::Start(opt, &error);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!Service()) return refuse(EmbeddedServiceError(error, dir.string()));

  const auto& k = Service()->keys();
  cfg.host = "127.0.0.1";
  // These are the ports the system chose, known only once Start has succeeded; Point has to come
  // after them.
  cfg.tcpPort = Service()->tcp_port();
  cfg.httpPort = Service()->http_port();
  // The key and IV are encoded to Base64 here, while the hash key and the modulus are passed on as
  // they are.
  cfg.security.post_data_key = GameSecurity::Base64Encode(k.post_data_key);
  cfg.security.post_data_iv = GameSecurity::Base64Encode(k.post_data_iv);
  cfg.security.hash_key = k.hash_key;
  cfg.security.rsa_public_modulus = k.modulus_b64;
  Point(cfg);
  engine::Debug::Log("built-in account service on 127.0.0.1 tcp " + std::to_string(cfg.tcpPort) + " http " +
                     std::to_string(cfg.httpPort) + ", data " + dir.string());
  return 0;
}

// Does nothing when no service is running, so it can be called at any time. The pointer is cleared
// after Stop, which makes EmbeddedServiceRunning false and both port functions return 0.
void StopEmbeddedService() {
  auto& s = detail_embedded_service::Service();
  if (!s) return;
  s->Stop();
  s.reset();
  // Informational lines do not trigger a flush by themselves, so the last ones are written out
  // here.
  spdlog::default_logger()->flush();
  engine::Debug::Log("built-in account service stopped");
}

bool EmbeddedServiceRunning() { return bool(detail_embedded_service::Service()); }

std::filesystem::path EmbeddedServiceDataDir() { return engine::Storage::DataDir() / "service"; }

int EmbeddedServiceTcpPort() {
  auto& s = detail_embedded_service::Service();
  return s ? s->tcp_port() : 0;
}

int EmbeddedServiceHttpPort() {
  auto& s = detail_embedded_service::Service();
  return s ? s->http_port() : 0;
}

void InstallStopSignals() {
  // Zeroed, so SA_RESTART is not set: a blocking system call that the signal interrupts may return
  // with EINTR instead of resuming.
  struct sigaction sa {};
  sa.sa_handler = &detail_embedded_service::OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// Nothing here clears the flag, so after the first stop signal this stays true for the rest of the
// process.
bool StopSignalled() { return detail_embedded_service::stopSignal != 0; }

}  // namespace app
