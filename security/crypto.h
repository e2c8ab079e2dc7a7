#pragma once
// Thin, stateless wrappers over OpenSSL for the primitives the ciphers share. Byte buffers are
// carried in std::string. The account service uses these directly with its own keys.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace GameSecurity {

// Every failed decipherment, decode or key operation.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Whitespace around the text is ignored; anything else that is not Base64 throws CryptoError.
std::string Base64Decode(std::string_view text);

std::string Md5(std::string_view bytes);   // 16 raw bytes
std::string Sha1(std::string_view bytes);  // 20 raw bytes
std::string HexLower(std::string_view bytes);

// Cryptographic random bytes from the OpenSSL generator.
std::string RandomBytes(std::size_t count);

// AES-CBC with PKCS #7 padding; the key length (16, 24 or 32) picks AES-128/192/256.
std::string AesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
std::string AesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv);

// RSA PKCS #1 v1.5 encryption under the public key (modulus big-endian, exponent 65537).
std::string RsaEncryptPkcs1(std::string_view plain, std::string_view modulus);

// Service side: key pair handling for the handshake.
std::string RsaGeneratePrivateKeyPem(int bits = 2048);
// Big-endian modulus bytes of a PEM private (or public) key, left-padded to the key size.
std::string RsaModulusFromPem(std::string_view pem);
std::string RsaPublicKeyPem(std::string_view private_pem);
std::string RsaDecryptPkcs1(std::string_view cipher, std::string_view private_pem);

// A private key parsed once and shared by threads; each decryption takes its own context.
// Parsing the PEM text costs several private operations, so a service keeps one of these.
class RsaPrivateKey {
 public:
  RsaPrivateKey() = default;
  explicit RsaPrivateKey(std::string_view pem);  // throws CryptoError
  bool empty() const { return !key_; }
  std::string DecryptPkcs1(std::string_view cipher) const;

 private:
  std::shared_ptr<::evp_pkey_st> key_;
};

}  // namespace GameSecurity
