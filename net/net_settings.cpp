#include "net/net_settings.h"

#include "engine/settings.h"

namespace QuorvelConnection {

GameSecurity::SecuritySettings SecuritySettingsFromEngine() {
  using engine::Settings;
  GameSecurity::SecuritySettings s;
  s.rsa_public_modulus = Settings::GetString("rsa_public_modulus");
  s.post_data_key = Settings::GetString("post_data_key");
  s.post_data_iv = Settings::GetString("post_data_iv");
  s.hash_key = Settings::GetString("hash_key");
  if (Settings::Has("string_cipher_factor")) s.string_cipher_factor = Settings::All().value("string_cipher_factor", 0.0);
  if (Settings::Has("string_cipher_multiplier"))
    s.string_cipher_multiplier = Settings::All().value("string_cipher_multiplier", 0.0);
  s.string_cipher_number_format = Settings::GetString("string_cipher_number_format");
  s.string_cipher_iv = Settings::GetString("string_cipher_iv");
  return s;
}

void ApplyEngineSettings() { GameSecurity::Configure(SecuritySettingsFromEngine()); }

}  // namespace QuorvelConnection
