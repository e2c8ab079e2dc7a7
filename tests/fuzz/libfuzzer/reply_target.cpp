// The client's reader of the service's reply lines: the enciphered line as it comes off the
// socket (first byte 0), or the JSON text inside it (any other first byte).
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/network_manager.h"
#include "security/ciphers.h"
#include "tests/fuzz/libfuzzer/target_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    GameSecurity::NodeEncrypt::init();
    return fuzz_target::Quiet();
  }();
  if (size == 0 || !ready) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] != 0) text = GameSecurity::NodeEncrypt::Encrypt(text);
  (void)QuorvelConnection::NetworkManager::ReadReply("fuzz", text);
  return 0;
}
