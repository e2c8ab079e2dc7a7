#pragma once
// The payload ciphers and the keyed digest. Text in, text out: plaintext is UTF-8, ciphertext is
// Base64. State is static and initialises lazily; calls come from the main thread. Deciphering
// malformed text, and using a cipher whose setting is missing, throws CryptoError.
#include <string>
#include <string_view>

#include "security/crypto.h"

namespace GameSecurity {

struct SessionKey {
  std::string key;  // Base64, 24 characters
  std::string IV;   // Base64, 24 characters
};

// Session cipher of the account-service channels: AES-128-CBC, PKCS #7.
class NodeEncrypt {
 public:
  static SessionKey init();  // a fresh random key and IV replace the current ones
  static std::string Encrypt(std::string_view sToEncrypt);
  static std::string Decrypt(std::string_view sToEncrypt);

  // Stateless forms for the service, which keeps one key per session (raw 16-byte key and IV).
  static std::string EncryptWith(std::string_view text, std::string_view key, std::string_view iv);
  static std::string DecryptWith(std::string_view base64, std::string_view key, std::string_view iv);

  static bool inited;
  static std::string key;  // raw bytes
  static std::string IV;   // raw bytes
};

// Carries the session key to the service: RSA-2048, PKCS #1 v1.5, exponent 65537.
class RSAEncrypt {
 public:
  static void init();                    // the modulus from the rsa_public_modulus setting
  static void init(std::string_view k);  // Base64 of a 256-byte modulus
  static std::string Encrypt(std::string_view toEncrypt);  // Base64, 344 characters

  // Service side: decipher a Base64 handshake payload with the PEM private key.
  static std::string DecryptWith(std::string_view base64, std::string_view private_pem);

  static bool inited;
  static std::string modulus;  // raw big-endian bytes
};

// Fixed-key cipher: Rijndael, 256-bit key and block, CBC, PKCS #7 to 32 bytes.
class postData {
 public:
  static void init();  // from the post_data_key and post_data_iv settings
  static std::string Encrypt(std::string_view sToEncrypt);
  static std::string Decrypt(std::string_view sToEncrypt);

  // Stateless forms with raw 32-byte key and IV.
  static std::string EncryptWith(std::string_view text, std::string_view key, std::string_view iv);
  static std::string DecryptWith(std::string_view base64, std::string_view key, std::string_view iv);

  static bool inited;
  static std::string key;
  static std::string IV;
};

// Device-bound cipher for texts kept on the device: AES-256-CBC under a key derived from a pass
// phrase that ends in the device identifier.
class StringCipher {
 public:
  static std::string Encrypt(std::string_view plainText);
  static std::string Decrypt(std::string_view cipherText);

  // The pass phrase for a factor and device id under the current settings.
  static std::string PassPhrase(double factor, std::string_view device_id);
  // PBKDF1 with SHA-1, 100 iterations, no salt, stretched to 32 bytes.
  static std::string DeriveKey(std::string_view pass_phrase);
  // The integer written in a one-letter numeric format of the invariant culture.
  static std::string FormatNumber(long long value, std::string_view format);

  static std::string pss;
  static std::string initVectorBytes;
  static constexpr int keysize = 256;
};

// Keyed MD5 digest that marks requests and stored data as the app's own.
class EncryptionHash {
 public:
  static void setKey(std::string_view key);
  static std::string Md5Sum(std::string_view str);  // 32 lowercase hex digits

  // Stateless form for the service: the digest under `key` as setKey would install it.
  static std::string Md5SumWithKey(std::string_view str, std::string_view key);

  static bool initiated;
  static std::string secretKey;
};

}  // namespace GameSecurity
