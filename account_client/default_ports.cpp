/*
 * Builds the ServicePorts table that connects the login client to the network, the ciphers, the
 * preferences and the local save, and moves the service configuration between the engine settings
 * and those layers. HTTP requests started by the ports wait in one shared list until the poll port
 * collects the finished ones and runs their callbacks. ApplyServiceConfig has to run before the
 * HTTP ports are used, since it writes the base address they put in front of each path. The digest
 * and cipher ports turn exceptions into empty, missing or false results, so callers test values
 * instead of catching.
 */
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "engine/debug.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "net/net_settings.h"
#include "net/network_manager.h"
#include "net/tcp_form.h"
#include "net/tcp_network.h"
#include "net/www_pool.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "security/ciphers.h"
#include "security/crypto.h"
#include "security/rand.h"
#include "account_client/game_server.h"
#include "account_client/service_config.h"
#include "account_client/service_ports.h"

namespace QuorvelLogin {

namespace detail_default_ports {

// A function-local static exists from its first use, whatever the order of static initialisation.
// It stays empty until ApplyServiceConfig writes it, and that value ends in a slash, so callers
// append paths without a leading one.
std::string& HttpBase() {
  static std::string base;
  return base;
}

struct PendingHttp {
  std::shared_ptr<QuorvelConnection::WWWRequest> www;
  // True for requests taken through GetWWW, which Poll hands back with Release. The public key
  // request comes from the static Get and is not handed back.
  bool pooled = false;
  std::function<void(const std::string&, const std::string&)> done;
};

std::vector<PendingHttp>& Pending() {
  static std::vector<PendingHttp> pending;
  return pending;
}

// Finished requests report on the main thread, from the client's frame.
void Poll() {
  auto& pending = Pending();
  // Finished entries leave the shared list before any callback runs. A callback may start another
  // request, and its push_back could invalidate an iterator still walking the list.
  std::vector<PendingHttp> finished;
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->www && it->www->isDone()) {
      finished.push_back(std::move(*it));
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& f : finished) {
    // Handed back before the callback, so a callback that posts again finds this request already
    // released. The shared pointer in f keeps the object alive for the reads on the next line.
    if (f.pooled) QuorvelConnection::WWWPool::instance().Release(f.www);
    if (f.done) f.done(f.www->error(), f.www->text());
  }
}

// Picks the AddField overload by the type of each value. Booleans travel as 1 or 0, while null,
// arrays and objects are passed on as the JSON value itself.
QuorvelConnection::TcpForm FormOf(const Json& fields) {
  QuorvelConnection::TcpForm form;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const Json& v = it.value();
    if (v.is_string())
      form.AddField(it.key(), v.get<std::string>());
    else if (v.is_number_integer())
      form.AddField(it.key(), static_cast<long long>(v.get<int64_t>()));
    else if (v.is_number_float())
      form.AddField(it.key(), v.get<double>());
    else if (v.is_boolean())
      form.AddField(it.key(), v.get<bool>() ? 1 : 0);
    else
      form.AddField(it.key(), v);
  }
  return form;
}

// What earlier versions sent: a digest of the machine id and the user. Anyone on the machine
// can compute it, so it only names the account that is moved to the random identifier.
std::string LegacyDeviceId() {
  std::ifstream in("/etc/machine-id");
  // Stays empty if the file cannot be read; the digest is then made from the user number alone.
  std::string id;
  std::getline(in, id);
  return GameSecurity::HexLower(GameSecurity::Sha1("sandrift-device:" + id + ":" + std::to_string(::getuid())));
}

// Without a platform identifier, a random one made on first start and kept in the data folder,
// readable by this user alone.
std::string FallbackDeviceId() {
  static std::map<std::string, std::string> known;  // per data folder
  const auto file = engine::Storage::DataDir() / "device-id";
  // A reference into the map, so the returns below that assign to cached also keep the id for
  // later calls with the same data folder.
  std::string& cached = known[file.string()];
  if (!cached.empty()) return cached;
  {
    std::ifstream in(file);
    std::string id;
    std::getline(in, id);
    // 32 random bytes in lower-case hex make 64 characters. A stored id of another length, or with
    // other characters, is ignored and replaced by a new one.
    if (id.size() == 64 && id.find_first_not_of("0123456789abcdef") == std::string::npos) return cached = id;
  }
  std::string id = GameSecurity::HexLower(GameSecurity::RandomBytes(32));
  if (!engine::Storage::EnsureDataDir()) {
    engine::Debug::LogError("device id: no data folder; this run uses an id of its own");
    return cached = id;
  }
  // The id is written under a temporary name, flushed and then renamed. Rename replaces the target
  // in one step, so a reader of the real file does not meet a half-written id.
  const auto tmp = file.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, id.data(), id.size()) == static_cast<ssize_t>(id.size()) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  // Skipped after a failed write or flush, which leaves an existing device-id file as it was.
  ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) engine::Debug::LogError("device id: cannot write " + file.string());
  // Cached even when saving failed, so the id does not change during this run.
  return cached = id;
}

}  // namespace detail_default_ports

ServicePorts DefaultPorts() {
  using namespace detail_default_ports;
  ServicePorts p;
  // The fields become a form at once, so the caller's Json need not outlive the call.
  p.query = [](const std::string& url, const Json& fields, std::function<void(const Json&)> onReply) {
    QuorvelConnection::NetworkManager::instance()->Query(url, FormOf(fields),
                                                         [onReply](QuorvelConnection::JsonObject reply) {
                                                           if (onReply) onReply(reply);
                                                         });
  };
  p.getPublicKey = [](std::function<void(const std::string&, const std::string&)> onDone) {
    // The answer comes from Poll, so the key fetch reports nothing unless the poll port is called
    // regularly.
    Pending().push_back({QuorvelConnection::WWWPool::Get(HttpBase() + "api/pkey.php"), false, std::move(onDone)});
  };
  p.httpAvailable = [] { return QuorvelConnection::WWWPool::instance().Available(); };
  p.httpPost = [](const std::string& path, const FormPairs& form,
                  std::function<void(const std::string&, const std::string&)> onDone) {
    QuorvelConnection::WWWForm f;
    for (const auto& [k, v] : form) f.AddField(k, v);
    auto www = QuorvelConnection::WWWPool::instance().GetWWW(HttpBase() + path, f);
    // Without a request object the caller is told inside this very call, whereas other posts
    // answer from Poll. Callers must cope with both timings.
    if (!www) {
      if (onDone) onDone("WWW pool full", "");
      return;
    }
    Pending().push_back({www, true, std::move(onDone)});
  };
  p.poll = [] { Poll(); };
  p.prefsHas = [](const std::string& k) { return engine::PlayerPrefs::HasKey(k); };
  p.prefsGet = [](const std::string& k) { return engine::PlayerPrefs::GetString(k); };
  p.prefsSet = [](const std::string& k, const std::string& v) { engine::PlayerPrefs::SetString(k, v); };
  p.md5Sum = [](const std::string& s) {
    try {
      return GameSecurity::EncryptionHash::Md5Sum(s);
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("GameServer: no digest: ") + e.what());
      return std::string();
    }
  };
  // Empty text means failure, and HandleLoginReply tests for it before it stores the login entry.
  p.postEncrypt = [](const std::string& s) {
    try {
      return GameSecurity::postData::Encrypt(s);
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("GameServer: cannot encipher: ") + e.what());
      return std::string();
    }
  };
  // The return type is spelled out because the two branches return different types, which
  // deduction would reject.
  p.postDecrypt = [](const std::string& s) -> std::optional<std::string> {
    try {
      return GameSecurity::postData::Decrypt(s);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // False makes updatePKey report the key as invalid.
  p.rsaInit = [](const std::string& k) {
    try {
      GameSecurity::RSAEncrypt::init(k);
      return true;
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("GameServer: public key refused: ") + e.what());
      return false;
    }
  };
  p.randomRange = [](int a, int b) { return GameSecurity::Rand::Range(a, b); };
  // A platform identifier wins if one is configured and not empty; otherwise the stored random id
  // is used.
  p.deviceId = [] {
    const auto& s = GameSecurity::CurrentSettings();
    if (s.device_id) {
      std::string id = s.device_id();
      if (!id.empty()) return id;
    }
    return FallbackDeviceId();
  };
  p.legacyDeviceId = [] {
    const auto& s = GameSecurity::CurrentSettings();
    // With a platform identifier there is no old digest to send, and empty text makes qloginWWW
    // leave out oldDevice.
    return s.device_id ? std::string() : LegacyDeviceId();
  };
  p.deviceModel = [] {
    struct utsname u{};
    if (::uname(&u) != 0) return std::string("Linux");
    return std::string(u.sysname) + " " + u.machine;
  };
  p.deviceNow = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
  p.log = [](const std::string& t) { engine::Debug::Log(t); };
  p.saveLocal = [](int coin, int stage) {
    // Without a SaveManager the progress is not written locally.
    if (SaveManager* save = SaveManager::instance) {
      // The login's progress goes into the logged-in account's own save, never another's.
      save->ClaimFor(GameServer::instance().playerInfo().pid);
      save->saveData.coin = coin;
      save->saveData.ClearStage = stage;
      save->Save();
    }
  };
  p.profilePlayerID = [] { return MjSave::instance().playerID; };
  return p;
}

ServiceConfig ServiceConfigFromSettings() {
  ServiceConfig c;
  c.host = engine::Settings::GetString("service_host");
  c.tcpPort = engine::Settings::GetInt("service_tcp_port", 1111);
  c.httpPort = engine::Settings::GetInt("service_http_port", 8080);
  // The one reader of the cipher settings, over the values the ciphers hold now.
  c.security = QuorvelConnection::SecuritySettingsFromEngine(GameSecurity::CurrentSettings());
  return c;
}

// Copies host and ports to both network singletons and merges the cipher settings field by field.
// An empty or zero field keeps the value in force, so a config that sets only hash_key leaves the
// other cipher settings alone, and no field can be cleared through here.
void ApplyServiceConfig(const ServiceConfig& config) {
  auto* nm = QuorvelConnection::NetworkManager::instance();
  nm->ip_addr = config.host;
  nm->port = config.tcpPort;
  auto* tcp = QuorvelConnection::TcpNetwork::instance();
  tcp->Host = config.host;
  tcp->Port = config.tcpPort;
  detail_default_ports::HttpBase() = "http://" + config.host + ":" + std::to_string(config.httpPort) + "/";
  GameSecurity::SecuritySettings merged = GameSecurity::CurrentSettings();
  const auto& s = config.security;
  if (!s.post_data_key.empty()) merged.post_data_key = s.post_data_key;
  if (!s.post_data_iv.empty()) merged.post_data_iv = s.post_data_iv;
  if (!s.hash_key.empty()) merged.hash_key = s.hash_key;
  if (!s.rsa_public_modulus.empty()) merged.rsa_public_modulus = s.rsa_public_modulus;
  if (s.string_cipher_factor) merged.string_cipher_factor = s.string_cipher_factor;
  if (s.string_cipher_multiplier) merged.string_cipher_multiplier = s.string_cipher_multiplier;
  if (!s.string_cipher_number_format.empty()) merged.string_cipher_number_format = s.string_cipher_number_format;
  if (!s.string_cipher_iv.empty()) merged.string_cipher_iv = s.string_cipher_iv;
  if (s.device_id) merged.device_id = s.device_id;
  GameSecurity::Configure(std::move(merged));
  // The profile store stamps its stored form with the service clock.
  MjSave::serviceClock = [] { return GameServer::instance().ServerTime(); };
  // Like the clock above, this hook looks up the instance when called, so it follows a client that
  // was rebuilt after Clear.
  SaveManager::stageSender = [](int stage) { GameServer::instance().SaveStage_Server(stage, nullptr); };
}

std::string ServiceHttpBase() { return detail_default_ports::HttpBase(); }

}  // namespace QuorvelLogin
