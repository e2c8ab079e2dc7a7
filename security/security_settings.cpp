/*
 * Keeps the process-wide SecuritySettings, replaces them on request and reports which fields are
 * absent or of the wrong size. Configure also resets the initialised flags of the ciphers that
 * depend on them.
 */
#include "security/security_settings.h"

#include "security/ciphers.h"
#include "security/crypto.h"

namespace GameSecurity {

namespace detail_settings {
SecuritySettings& Current() {
  static SecuritySettings settings;
  return settings;
}

// Treats text that is not Base64 like text of the wrong length, so callers get false instead of an
// exception.
bool DecodesTo(const std::string& b64, std::size_t size) {
  try {
    return Base64Decode(b64).size() == size;
  } catch (const CryptoError&) {
    return false;
  }
}
}  // namespace detail_settings

// Set by the ciphers when they initialised from the settings rather than from a caller's value.
extern bool g_rsa_from_settings;
extern bool g_hash_from_settings;

void Configure(SecuritySettings settings) {
  detail_settings::Current() = std::move(settings);
  postData::inited = false;
  // RSA and hash values supplied by a caller survive a new Configure; only those taken from the
  // settings are reset.
  if (g_rsa_from_settings) RSAEncrypt::inited = false;
  if (g_hash_from_settings) EncryptionHash::initiated = false;
}

const SecuritySettings& CurrentSettings() { return detail_settings::Current(); }

std::vector<std::string> MissingServiceSettings() {
  const auto& s = detail_settings::Current();
  std::vector<std::string> missing;
  if (!detail_settings::DecodesTo(s.post_data_key, 32)) missing.emplace_back("post_data_key");
  if (!detail_settings::DecodesTo(s.post_data_iv, 32)) missing.emplace_back("post_data_iv");
  if (s.hash_key.empty()) missing.emplace_back("hash_key");
  return missing;
}

std::vector<std::string> MissingStringCipherSettings() {
  const auto& s = detail_settings::Current();
  std::vector<std::string> missing;
  // Tests presence, not value: a factor of 0.0 counts as set.
  if (!s.string_cipher_factor) missing.emplace_back("string_cipher_factor");
  if (!s.string_cipher_multiplier) missing.emplace_back("string_cipher_multiplier");
  if (s.string_cipher_number_format.size() != 1) missing.emplace_back("string_cipher_number_format");
  if (s.string_cipher_iv.size() != 16) missing.emplace_back("string_cipher_iv");
  return missing;
}

}  // namespace GameSecurity
