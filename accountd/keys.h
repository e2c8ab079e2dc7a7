#pragma once
// The service's secrets (DIR/keys.json) and the ciphers built on them.
#include <string>
#include <string_view>

#include "security/crypto.h"

namespace sandrift::server {

struct Keys {
  std::string rsa_private_key_pem;
  std::string post_data_key;  // 32 raw bytes
  std::string post_data_iv;   // 32 raw bytes
  std::string hash_key;       // 22 characters
  std::string store_key;      // 32 raw bytes: enciphers secrets kept in the store

  // Derived once: the Base64 modulus that pkey.php hands out, and the parsed private key.
  std::string modulus_b64;
  GameSecurity::RsaPrivateKey rsa_private_key;
};

// Loads DIR/keys.json, creating it (mode 0600) with fresh random values when absent.
// Throws std::runtime_error when the file exists but cannot be used.
Keys LoadOrCreateKeys(const std::string& dir);

// Rijndael with a 256-bit block and key, CBC, PKCS #7; Base64 text out / in.
std::string PostDataEncrypt(std::string_view plain, const Keys& k);
std::string PostDataDecrypt(std::string_view b64, const Keys& k);

// Keyed digest of the "hash" fields: MD5 of the text followed by last + key + first character.
std::string KeyedMd5(std::string_view text, const Keys& k);

// Secrets at rest: AES-256-CBC under store_key with a random IV, Base64 of IV + cipher.
std::string SealSecret(std::string_view plain, const Keys& k);
std::string OpenSecret(std::string_view sealed, const Keys& k);

std::string Sha256Hex(std::string_view bytes);
// Random text over [0-9a-z] (passwords, tokens).
std::string RandomText(std::size_t n, std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789");
// Uniform integer in [lo, hi] from the cryptographic generator.
std::uint64_t RandomUniform(std::uint64_t lo, std::uint64_t hi);

// Salted scrypt; the stored form is "scrypt$N$r$p$salt_b64$hash_b64".
std::string HashPassword(std::string_view pass);
bool VerifyPassword(std::string_view pass, std::string_view stored);

}  // namespace sandrift::server
