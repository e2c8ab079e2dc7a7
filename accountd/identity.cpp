/*
 * Checks signed identity tokens against configured RSA public keys and extracts who they name.
 * Create() loads the keys, and Verify() splits a token, decodes its parts with the base64url
 * helpers, checks the signature, and only then judges the claims. Every refusal returns no value
 * plus a short reason, so callers need not catch anything for a malformed token.
 */
#include "accountd/identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <nlohmann/json.hpp>

namespace sandrift::server {

namespace {

constexpr const char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int B64UrlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// A NumericDate: a JSON number of seconds (fractions allowed).
std::optional<std::int64_t> Seconds(const nlohmann::json& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  // A larger unsigned value would not fit the signed result. The integer test below is true for
  // unsigned numbers as well, so this must come first.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  double d = it->get<double>();
  // Written as a negation so that NaN fails too; casting a double outside the integer's range
  // would be undefined. The cast drops the fraction: 12.9 gives 12.
  if (!(d > -9e15 && d < 9e15)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// A missing member and one of another type both give an empty string, so callers test for
// emptiness only.
std::string Str(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Three bytes become four characters, and a remainder of one or two bytes becomes two or three,
// without "=" padding: "Man" gives "TWFu", "Ma" gives "TWE" and "M" gives "TQ".
std::string Base64UrlEncode(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kB64Url[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = b[i] << 16;
    out += kB64Url[(v >> 18) & 63];
    out += kB64Url[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    unsigned v = (b[i] << 16) | (b[i + 1] << 8);
    out += kB64Url[(v >> 18) & 63];
    out += kB64Url[(v >> 12) & 63];
    out += kB64Url[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> Base64UrlDecode(const std::string& text) {
  // One character left over carries 6 bits, too few for a byte, so no encoder produces such a
  // length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = B64UrlValue(c);
    if (v < 0) return std::nullopt;
    // Old bits may shift out at the top: at most 12 low bits are still needed. For "TQ", 19 * 64 +
    // 16 = 1232; shifted right by 4 that is 77, "M", and the 4 bits left are zero. "TR" leaves a 1
    // and is refused.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, so each token has one spelling only.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// All keys load or none: one bad key gives null and a message with its position, counted from 1.
// An empty list is accepted here, but Verify() then refuses every token.
std::unique_ptr<IdentityVerifier> IdentityVerifier::Create(const IdentityConfig& cfg, std::string* error) {
  std::unique_ptr<IdentityVerifier> v(new IdentityVerifier());
  v->cfg_ = cfg;
  for (std::size_t i = 0; i < cfg.public_keys_pem.size(); ++i) {
    const std::string& pem = cfg.public_keys_pem[i];
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
      EVP_PKEY_free(key);
      if (error) *error = "identity public key " + std::to_string(i + 1) + " is not a PEM RSA public key";
      return nullptr;
    }
    // From here the verifier owns the key, so an early return for a later one frees it through the
    // destructor.
    v->keys_.push_back(key);
  }
  return v;
}

IdentityVerifier::~IdentityVerifier() {
  for (void* k : keys_) EVP_PKEY_free(static_cast<EVP_PKEY*>(k));
}

std::optional<IdentityClaims> IdentityVerifier::Verify(const std::string& token, std::int64_t now,
                                                       std::string* why) const {
  auto fail = [&](const char* w) -> std::optional<IdentityClaims> {
    if (why) *why = w;
    return std::nullopt;
  };
  if (keys_.empty()) return fail("no identity key configured");
  if (token.size() > 16384) return fail("token too long");
  const auto d1 = token.find('.');
  const auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  // Exactly two dots are allowed: "a.b.c" has them at 1 and 3.
  if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos) return fail("not a compact token");
  auto header_text = Base64UrlDecode(token.substr(0, d1));
  auto claims_text = Base64UrlDecode(token.substr(d1 + 1, d2 - d1 - 1));
  auto sig = Base64UrlDecode(token.substr(d2 + 1));
  if (!header_text || !claims_text || !sig || sig->empty()) return fail("bad encoding");
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and fails
  // the next test.
  auto header = nlohmann::json::parse(*header_text, nullptr, false);
  auto claims = nlohmann::json::parse(*claims_text, nullptr, false);
  if (!header.is_object() || !claims.is_object()) return fail("bad token JSON");
  // The algorithm is fixed here, never taken from the token: "none" or HMAC forms are refused.
  if (Str(header, "alg") != "RS256") return fail("algorithm not RS256");
  if (header.contains("typ") && Str(header, "typ") != "JWT") return fail("not a JWT");
  if (header.contains("crit")) return fail("unknown critical header");

  // The signature covers the encoded text as received, first dot included, so it must not be
  // rebuilt from the decoded parts.
  const std::string signed_part = token.substr(0, d2);
  bool good = false;
  // One matching key is enough, so an old and a new key can be configured side by side. OpenSSL
  // reports errors as 0 or negative values, hence the comparison with 1.
  for (void* k : keys_) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    good = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(k)) == 1 &&
           EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                            reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (good) break;
  }
  if (!good) return fail("bad signature");

  if (Str(claims, "iss") != cfg_.issuer) return fail("wrong issuer");
  // The audience may be one string or a list; in a list one match is enough, and entries that are
  // not strings are skipped.
  bool aud_ok = false;
  if (auto a = claims.find("aud"); a != claims.end()) {
    if (a->is_string()) aud_ok = a->get<std::string>() == cfg_.audience;
    else if (a->is_array())
      for (const auto& e : *a) aud_ok = aud_ok || (e.is_string() && e.get<std::string>() == cfg_.audience);
  }
  if (!aud_ok) return fail("wrong audience");
  auto exp = Seconds(claims, "exp");
  if (!exp) return fail("no expiry");
  if (now > *exp + cfg_.leeway_seconds) return fail("expired");
  // Unlike the expiry, these two may be absent. With a leeway of 60 and `now` at 1000, a time of
  // 1060 passes and 1061 is refused.
  if (auto iat = Seconds(claims, "iat"); iat && *iat > now + cfg_.leeway_seconds) return fail("issued in the future");
  if (auto nbf = Seconds(claims, "nbf"); nbf && *nbf > now + cfg_.leeway_seconds) return fail("not yet valid");
  // The name may stay empty; the subject and the e-mail may not.
  IdentityClaims out{Str(claims, "sub"), Str(claims, "email"), Str(claims, "name")};
  if (out.subject.empty()) return fail("no subject");
  if (out.email.empty() || out.email.size() > 320 || out.email.find('@') == std::string::npos) return fail("no e-mail");
  return out;
}

}  // namespace sandrift::server
