#pragma once
// Cipher settings with fixed, made-up keys, so that tests of the ciphers and of what is stored
// with them are repeatable. `device` names the device the string cipher's pass phrase uses.
#include <functional>
#include <string>

#include "security/crypto.h"
#include "security/security_settings.h"

namespace sandrift_test {

inline GameSecurity::SecuritySettings TestSecuritySettings(std::function<std::string()> device) {
  GameSecurity::SecuritySettings s;
  s.post_data_key = GameSecurity::Base64Encode(std::string(32, '\x11'));
  s.post_data_iv = GameSecurity::Base64Encode(std::string(32, '\x22'));
  s.hash_key = "0123456789abcdefghijkl";
  s.string_cipher_factor = 12.5;
  s.string_cipher_multiplier = 3.3;
  s.string_cipher_number_format = "D";
  s.string_cipher_iv = "fixed-iv-16chars";
  s.device_id = std::move(device);
  return s;
}

}  // namespace sandrift_test
