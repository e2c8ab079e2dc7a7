#pragma once
// The values the ciphers and the digest need that must not live in the source: the client's
// share of the service secrets and the device-bound cipher's factors. The caller fills this
// (the game from its settings file, the service from keys.json) and installs it with Configure.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace GameSecurity {

struct SecuritySettings {
  std::string rsa_public_modulus;  // Base64 of the 256-byte modulus (fallback before a key fetch)
  std::string post_data_key;       // Base64 of 32 bytes
  std::string post_data_iv;        // Base64 of 32 bytes
  std::string hash_key;            // 22 characters
  std::optional<double> string_cipher_factor;      // the factor both StringCipher operations pass
  std::optional<double> string_cipher_multiplier;  // the second factor
  std::string string_cipher_number_format;         // one letter: D, G, F, N, X or x
  std::string string_cipher_iv;                    // 16 characters
  // The platform's unique device identifier; empty falls back to /etc/machine-id.
  std::function<std::string()> device_id;
};

// Replaces the settings; ciphers that had initialised from the previous settings start over.
void Configure(SecuritySettings settings);
const SecuritySettings& CurrentSettings();

// Names of the settings a client needs to talk to the account service that are missing or
// malformed, in a fixed order; empty when the client may talk.
std::vector<std::string> MissingServiceSettings();
// Same for the device-bound cipher.
std::vector<std::string> MissingStringCipherSettings();

}  // namespace GameSecurity
