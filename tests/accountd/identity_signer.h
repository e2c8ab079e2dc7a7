#pragma once
// Signs identity tokens as the sign-in provider does (RS256 compact JWT), with a key of the
// test's own, so the service can be shown what it accepts and what it refuses.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "security/crypto.h"

namespace sandrift::server::testing {

class IdentitySigner {
 public:
  // Base64 with the URL alphabet and no padding, made apart from the service's own decoder.
  static std::string B64Url(const std::string& bytes) {
    std::string b = GameSecurity::Base64Encode(bytes);
    while (!b.empty() && b.back() == '=') b.pop_back();
    for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return b;
  }

  explicit IdentitySigner(int bits = 2048) : private_pem_(GameSecurity::RsaGeneratePrivateKeyPem(bits)) {}
  std::string PublicPem() const { return GameSecurity::RsaPublicKeyPem(private_pem_); }

  // Claims of a valid token for `email` at `now`, to be changed by a test before signing.
  static nlohmann::ordered_json Claims(const std::string& email, std::int64_t now, const std::string& sub = "") {
    return {{"iss", "sandrift-signin"}, {"aud", "sandrift"}, {"sub", sub.empty() ? "id-" + email : sub},
            {"email", email}, {"name", "Display Name"}, {"iat", now}, {"exp", now + 3600}};
  }

  std::string Sign(const nlohmann::ordered_json& claims,
                   const nlohmann::ordered_json& header = {{"alg", "RS256"}, {"typ", "JWT"}}) const {
    const std::string input = B64Url(header.dump()) + "." + B64Url(claims.dump());
    BIO* bio = BIO_new_mem_buf(private_pem_.data(), static_cast<int>(private_pem_.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string sig(len, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    sig.resize(len);
    return input + "." + B64Url(sig);
  }

  std::string Token(const std::string& email, std::int64_t now) const { return Sign(Claims(email, now)); }

 private:
  std::string private_pem_;
};

}  // namespace sandrift::server::testing
