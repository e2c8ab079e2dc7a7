/*
 * Overlays the cipher values from the engine's settings on a base struct and passes the result to
 * GameSecurity::Configure. Both helpers take the field as fallback and destination at once, so the
 * values are read in one straight pass with no presence check in between.
 */
#include "net/net_settings.h"

#include <optional>
#include <string>

#include "engine/settings.h"

namespace QuorvelConnection {

namespace detail_net_settings {

void ReadText(const char* key, std::string& out) { out = engine::Settings::GetString(key, out); }

// engine::Settings only reads floats; the factors need the stored double as it stands.
void ReadDouble(const char* key, std::optional<double>& out) {
  const auto& all = engine::Settings::All();
  if (!all.is_object()) return;
  auto it = all.find(key);
  // Whole numbers count as well, so 3 is stored as 3.0, while a quoted "3" is passed over.
  if (it != all.end() && it->is_number()) out = it->get<double>();
}

}  // namespace detail_net_settings

GameSecurity::SecuritySettings SecuritySettingsFromEngine(GameSecurity::SecuritySettings base) {
  using detail_net_settings::ReadDouble;
  using detail_net_settings::ReadText;
  GameSecurity::SecuritySettings s = std::move(base);
  ReadText("rsa_public_modulus", s.rsa_public_modulus);
  ReadText("post_data_key", s.post_data_key);
  ReadText("post_data_iv", s.post_data_iv);
  ReadText("hash_key", s.hash_key);
  ReadDouble("string_cipher_factor", s.string_cipher_factor);
  ReadDouble("string_cipher_multiplier", s.string_cipher_multiplier);
  ReadText("string_cipher_number_format", s.string_cipher_number_format);
  ReadText("string_cipher_iv", s.string_cipher_iv);
  return s;
}

void ApplyEngineSettings() { GameSecurity::Configure(SecuritySettingsFromEngine()); }

}  // namespace QuorvelConnection
