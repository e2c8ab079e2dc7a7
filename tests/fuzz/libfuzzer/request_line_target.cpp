// The account service's reading of one request line: the key index, the Base64, the cipher
// text and the JSON inside. An input starting with '@' is a JSON request that the target
// enciphers with a session key it stored (so the fuzzer reaches the handlers); "$TOKEN" and
// "$PID" in it stand for a logged-in player's. Any other input is sent as the line itself.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "accountd/keys.h"
#include "accountd/service.h"
#include "accountd/store.h"
#include "tests/fuzz/libfuzzer/target_common.h"

namespace {

using namespace sandrift::server;

struct World {
  std::string dir;
  std::unique_ptr<SqlPool> pool;
  Keys keys;
  Content content;
  std::unique_ptr<Service> svc;
  std::string prefix, key, iv, token, pid;

  World() {
    fuzz_target::Quiet();
    dir = (std::filesystem::temp_directory_path() / ("sandrift-fuzz-line-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    keys = LoadOrCreateKeys(dir);
    pool = std::make_unique<SqlPool>("sqlite:" + dir + "/accounts.db", 1);
    content = LoadContent(SANDRIFT_CONTENT_DIR);
    {
      auto l = pool->acquire();
      Migrate(*l);
      SeedIfEmpty(*l, content);
    }
    svc = std::make_unique<Service>(ServiceConfig{}, *pool, keys, content, nullptr);
    key = std::string(16, 'k');
    iv = std::string(16, 'v');
    prefix = std::to_string(svc->StoreSessionKey(key, iv)) + "@";
    Json login = svc->HandleRequest({{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "fuzz"},
                                     {"nick", "Fuzz"}, {"device", "fuzz-device"}, {"gcm", ""}, {"url", "qlogin"}, {"idx", 1}},
                                    0, "", "127.0.0.1");
    if (login.contains("accessToken")) token = login["accessToken"].get<std::string>();
    if (login.contains("pid")) pid = login["pid"].is_string() ? login["pid"].get<std::string>() : login["pid"].dump();
  }
  ~World() { std::filesystem::remove_all(dir); }
};

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World w;
  std::string line = fuzz_target::Text(data, size);
  if (!line.empty() && line[0] == '@') {
    line.erase(0, 1);
    ReplaceAll(line, "$TOKEN", w.token);
    ReplaceAll(line, "$PID", w.pid);
    line = w.prefix + GameSecurity::NodeEncrypt::EncryptWith(line, w.key, w.iv);
  }
  (void)w.svc->HandleLine(line, "127.0.0.1");
  return 0;
}
