#pragma once
// Identity tokens of the sign-in provider: compact JWTs signed with RS256. Platform logins and
// account links are accepted only with one that verifies; the e-mail comes from the token.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandrift::server {

struct IdentityConfig {
  std::vector<std::string> public_keys_pem;  // any one verifying is enough; none: platform login off
  std::string issuer = "sandrift-signin";
  std::string audience = "sandrift";
  int leeway_seconds = 60;  // clock difference allowed against "exp" and "iat"
};

struct IdentityClaims {
  std::string subject;  // the provider's stable account id
  std::string email;
  std::string name;
};

class IdentityVerifier {
 public:
  // nullptr and `error` set when a key is not a PEM RSA public key.
  static std::unique_ptr<IdentityVerifier> Create(const IdentityConfig& cfg, std::string* error);
  ~IdentityVerifier();
  IdentityVerifier(const IdentityVerifier&) = delete;
  IdentityVerifier& operator=(const IdentityVerifier&) = delete;

  bool enabled() const { return !keys_.empty(); }
  // The claims of a token that verifies at `now` (seconds); else nullopt and `why` says what failed.
  std::optional<IdentityClaims> Verify(const std::string& token, std::int64_t now, std::string* why) const;

 private:
  IdentityVerifier() = default;
  IdentityConfig cfg_;
  std::vector<void*> keys_;  // EVP_PKEY*, kept opaque so callers need no OpenSSL headers
};

// Base64url without padding, as JWTs use it.
std::string Base64UrlEncode(const std::string& bytes);
std::optional<std::string> Base64UrlDecode(const std::string& text);

}  // namespace sandrift::server
