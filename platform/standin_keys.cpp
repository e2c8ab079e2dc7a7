/*
 * Keeps one RSA private key of each kind as a PEM file in the data directory, and signs and
 * verifies with PEM keys. StandInPrivateKeyPem tries the process's cache, then the file, and
 * generates a key only when neither has a usable one; the public keys are derived from it on
 * request. A key that cannot be had comes back as an empty string, which callers must test for.
 * SignPkcs1 and VerifyPkcs1 agree only when given the same `sha256` flag.
 */
#include "platform/standin_keys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <map>
#include <memory>

#include "engine/debug.h"
#include "engine/storage.h"
#include "security/crypto.h"

namespace platform {

namespace detail_standin_keys {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The result holds null when the text does not parse as the kind of key asked for, so callers test
// it before use.
PKey ReadKey(std::string_view pem, bool isPrivate) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* k = bio ? (isPrivate ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)
                                 : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr))
                    : nullptr;
  BIO_free(bio);
  return PKey(k, &EVP_PKEY_free);
}

// Keys by data dir and kind: tests and the driver switch data dirs within one process.
std::map<std::string, std::string>& Cache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

}  // namespace detail_standin_keys

const char* StandInKeyFile(StandInKey which) {
  return which == StandInKey::Store ? "standin-store-key.pem" : "standin-signin-key.pem";
}

std::string StandInPrivateKeyPem(StandInKey which) {
  using namespace detail_standin_keys;
  const auto file = engine::Storage::DataDir() / StandInKeyFile(which);
  // This creates an empty entry, which counts as not cached, so a failed attempt is tried again at
  // the next call.
  auto& cached = Cache()[file.string()];
  if (!cached.empty()) return cached;
  if (auto text = engine::Storage::ReadFile(file)) {
    if (ReadKey(*text, true)) return cached = *text;
    // The unreadable file is kept under another name and a new key takes its place. For the
    // sign-in key that also changes the ids from SubjectFor.
    engine::Storage::MoveAside(file, "not a private key");
  }
  if (!engine::Storage::EnsureDataDir()) return {};
  std::string pem;
  try {
    pem = GameSecurity::RsaGeneratePrivateKeyPem(2048);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("stand-in key: ") + e.what());
    return {};
  }
  // Stored before it is cached: a key held only in memory would be lost at exit, and later runs
  // could not verify what it had signed. Mode 0600 limits the file to its owner.
  if (!engine::Storage::WriteFileAtomic(file, pem, 0600)) return {};
  return cached = pem;
}

namespace {
std::string PublicOf(StandInKey which) {
  const std::string priv = StandInPrivateKeyPem(which);
  if (priv.empty()) return {};
  try {
    return GameSecurity::RsaPublicKeyPem(priv);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("stand-in key: ") + e.what());
    return {};
  }
}
}  // namespace

std::string StoreStandInPublicKeyPem() { return PublicOf(StandInKey::Store); }
std::string SignInStandInPublicKeyPem() { return PublicOf(StandInKey::SignIn); }

std::string SignPkcs1(std::string_view privatePem, std::string_view data, bool sha256) {
  auto key = detail_standin_keys::ReadKey(privatePem, true);
  if (!key) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig;
  size_t len = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The call with a null buffer only asks for the largest length. The second call signs and sets
  // `len` to the real length, hence the second resize; a 2048-bit key gives 256 bytes.
  if (ctx && EVP_DigestSignInit(ctx, nullptr, sha256 ? EVP_sha256() : EVP_sha1(), nullptr, key.get()) == 1 &&
      EVP_DigestSign(ctx, nullptr, &len, bytes, data.size()) == 1) {
    sig.resize(len);
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, bytes, data.size()) == 1)
      sig.resize(len);
    else
      sig.clear();
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

bool VerifyPkcs1(std::string_view publicPem, std::string_view data, std::string_view signature, bool sha256) {
  auto key = detail_standin_keys::ReadKey(publicPem, false);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Compared with 1 because OpenSSL returns 0 for a wrong signature and can return a negative
  // value for other errors, which would count as true.
  const bool ok = ctx &&
                  EVP_DigestVerifyInit(ctx, nullptr, sha256 ? EVP_sha256() : EVP_sha1(), nullptr, key.get()) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                   reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace platform
