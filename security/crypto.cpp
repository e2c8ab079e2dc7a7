/*
 * Turns byte strings into Base64, digests, AES-CBC text and RSA blocks by driving OpenSSL, and
 * turns its failures into CryptoError. The public functions are mostly short: AES goes through
 * AesRun, PEM parsing through ReadPem and RSA decryption through DecryptWithKey. OpenSSL objects
 * sit in Owned handles, so a throw halfway through still frees them. The state kept between calls
 * is the fetched AES ciphers, shared by the process, and one cipher context per thread.
 */
#include "security/crypto.h"

#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace GameSecurity {

namespace detail_crypto {

// The pointer type picks the overload, so one deleter serves each handle type. Owning a further
// OpenSSL type needs its free function added here.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, CtxFree>;

// Reports the oldest queued OpenSSL error, then empties the queue. Without that, a later failure
// on the same thread could be blamed on a leftover entry.
[[noreturn]] void Fail(const std::string& what) {
  unsigned long code = ERR_get_error();
  std::string text = what;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  throw CryptoError(text);
}

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

const EVP_CIPHER* AesFor(std::size_t key_len) {
  // Fetched once: a built-in cipher object is looked up again in the provider's table, under
  // a lock every thread shares, at each use.
  static EVP_CIPHER* const aes[] = {EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr),
                                    EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr),
                                    EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)};
  const EVP_CIPHER* c = nullptr;
  switch (key_len) {
    case 16: c = aes[0]; break;
    case 24: c = aes[1]; break;
    case 32: c = aes[2]; break;
    default: throw CryptoError("AES key must be 16, 24 or 32 bytes");
  }
  // The fetch results are kept for the life of the process, nulls included, so a cipher that could
  // not be fetched keeps failing here.
  if (!c) Fail("AES is not available");
  return c;
}

// Serves both directions. Encryption always adds padding: 5 bytes become 16, and 16 bytes become
// 32, with Update giving the first block and Final the padding block. The spare 16 bytes in the
// output buffer cover that extra block.
std::string AesRun(std::string_view in, std::string_view key, std::string_view iv, bool enc) {
  const EVP_CIPHER* cipher = AesFor(key.size());
  if (iv.size() != 16) throw CryptoError("AES IV must be 16 bytes");
  // One context per thread, set up again for each text: making one costs more than the cipher
  // of a short line.
  thread_local Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // The reset clears what the previous text left in the context, including one that ended in a
  // throw.
  if (!ctx || EVP_CIPHER_CTX_reset(ctx.get()) != 1 ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, U(key), U(iv), enc ? 1 : 0) != 1)
    Fail("cipher set-up failed");
  // Padded text fills at least one whole block, so empty input cannot be valid cipher text.
  if (!enc && (in.empty() || in.size() % 16 != 0)) throw CryptoError("cipher text has a wrong length");
  std::string out(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, U(in), static_cast<int>(in.size())) != 1)
    Fail("cipher failed");
  // When deciphering, Update holds back the last block, because only Final knows that the text has
  // ended and can check and strip the padding.
  if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) Fail(enc ? "cipher failed" : "bad padding");
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

// The BIO reads straight from the caller's buffer without copying, so `pem` must stay alive during
// the parse. The returned key no longer depends on it.
Owned<EVP_PKEY> ReadPem(std::string_view pem, bool want_private) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) Fail("out of memory");
  EVP_PKEY* key = want_private ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                               : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (!key) Fail("unreadable PEM key");
  return Owned<EVP_PKEY>(key);
}

std::string ModulusOf(EVP_PKEY* key) {
  BIGNUM* raw = nullptr;
  // With a null pointer passed in, OpenSSL allocates the number and the caller must free it, hence
  // the handle below.
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &raw) != 1) Fail("not an RSA key");
  Owned<BIGNUM> n(raw);
  int size = EVP_PKEY_get_size(key);
  std::string out(static_cast<std::size_t>(size), '\0');
  // Pads with leading zeros to the key size, so a 2048-bit key gives 256 bytes. The call returns
  // that size on success.
  if (BN_bn2binpad(n.get(), reinterpret_cast<unsigned char*>(out.data()), size) != size)
    Fail("modulus export failed");
  return out;
}

}  // namespace detail_crypto


std::string Base64Encode(std::string_view bytes) {
  // Each started group of 3 bytes takes 4 characters, and the extra one holds the NUL that
  // EVP_EncodeBlock writes. For 16 bytes that is 25, cut to 24 below.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), detail_crypto::U(bytes),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Base64Decode(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text.size() % 4 != 0) throw CryptoError("not Base64: length is not a multiple of 4");
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Padding may stand only in the last two places with nothing but padding after it: "QQ=="
    // passes, while "QQ=A" fails at the A because `pad` is already 1.
    if (c == '=' && i + 2 >= text.size()) {
      ++pad;
    } else if (!alpha || pad > 0) {
      throw CryptoError("not Base64: unexpected character");
    }
  }
  if (text.empty()) return {};
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), detail_crypto::U(text), static_cast<int>(text.size()));
  if (n < 0) throw CryptoError("not Base64");
  // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" yields 3, and taking off the 2
  // pads leaves the single real byte.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string Md5(std::string_view bytes) {
  // The buffer fits the largest digest OpenSSL offers; `n` receives the length really written.
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr) != 1) detail_crypto::Fail("MD5 failed");
  return std::string(reinterpret_cast<char*>(d), n);
}

std::string Sha1(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha1(), nullptr) != 1) detail_crypto::Fail("SHA-1 failed");
  return std::string(reinterpret_cast<char*>(d), n);
}

std::string HexLower(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a byte above 0x7f held in a signed char would give a negative
  // index. 0xAF becomes "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string RandomBytes(std::size_t count) {
  std::string out(count, '\0');
  // A failed generator throws, so the zero-filled buffer is not handed out as if it were random.
  if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    detail_crypto::Fail("random source failed");
  return out;
}

std::string AesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  return detail_crypto::AesRun(plain, key, iv, true);
}

std::string AesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
  return detail_crypto::AesRun(cipher, key, iv, false);
}

// Builds a public key from the bare modulus, then encrypts one block. The result is as long as the
// modulus, and the padding needs 11 bytes of it, so a 256-byte modulus takes at most 245 bytes of
// text. The padding is random, so equal texts give different results.
std::string RsaEncryptPkcs1(std::string_view plain, std::string_view modulus) {
  if (modulus.empty()) throw CryptoError("empty RSA modulus");
  detail_crypto::Owned<BIGNUM> n(BN_bin2bn(detail_crypto::U(modulus), static_cast<int>(modulus.size()), nullptr));
  detail_crypto::Owned<BIGNUM> e(BN_new());
  if (!n || !e || BN_set_word(e.get(), 65537) != 1) detail_crypto::Fail("out of memory");
  // The builder keeps pointers to `n` and `e` until OSSL_PARAM_BLD_to_param copies them, so both
  // must outlive that call.
  detail_crypto::Owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    detail_crypto::Fail("RSA parameters");
  detail_crypto::Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  detail_crypto::Owned<EVP_PKEY_CTX> fctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !fctx || EVP_PKEY_fromdata_init(fctx.get()) != 1 ||
      EVP_PKEY_fromdata(fctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    detail_crypto::Fail("RSA public key");
  detail_crypto::Owned<EVP_PKEY> key(raw);
  detail_crypto::Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    detail_crypto::Fail("RSA set-up");
  std::size_t len = 0;
  // A null output buffer only asks for the size needed; the second call does the encryption.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &len, detail_crypto::U(plain), plain.size()) != 1) detail_crypto::Fail("RSA encrypt");
  std::string out(len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, detail_crypto::U(plain), plain.size()) != 1)
    detail_crypto::Fail("RSA encrypt");
  out.resize(len);
  return out;
}

std::string RsaGeneratePrivateKeyPem(int bits) {
  detail_crypto::Owned<EVP_PKEY> key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  if (!key) detail_crypto::Fail("RSA key generation");
  detail_crypto::Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    detail_crypto::Fail("PEM export");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  // `data` points into the BIO's own memory, so the text is copied out before the handle frees it.
  return std::string(data, static_cast<std::size_t>(n));
}

std::string RsaModulusFromPem(std::string_view pem) {
  // The marker also matches headers such as "RSA PRIVATE KEY". Any other text is parsed as a
  // public key.
  bool is_private = pem.find("PRIVATE KEY") != std::string_view::npos;
  auto key = detail_crypto::ReadPem(pem, is_private);
  return detail_crypto::ModulusOf(key.get());
}

std::string RsaPublicKeyPem(std::string_view private_pem) {
  auto key = detail_crypto::ReadPem(private_pem, true);
  detail_crypto::Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) detail_crypto::Fail("PEM export");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

namespace detail_crypto {
// Borrows the key, which stays with the caller.
std::string DecryptWithKey(EVP_PKEY* key, std::string_view cipher) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    Fail("RSA set-up");
  std::size_t len = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, U(cipher), cipher.size()) != 1) Fail("RSA decrypt");
  // The first call reports an upper bound, the second the true length. With a 2048-bit key and a
  // 16-byte message, the buffer starts at 256 bytes and is cut to 16.
  std::string out(len, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, U(cipher), cipher.size()) != 1)
    Fail("RSA decrypt");
  out.resize(len);
  return out;
}
}  // namespace detail_crypto

std::string RsaDecryptPkcs1(std::string_view cipher, std::string_view private_pem) {
  auto key = detail_crypto::ReadPem(private_pem, true);
  return detail_crypto::DecryptWithKey(key.get(), cipher);
}

// Ownership passes from the unique handle to the shared one. Copies of the object share a single
// parsed key, freed with the last of them.
RsaPrivateKey::RsaPrivateKey(std::string_view pem)
    : key_(detail_crypto::ReadPem(pem, true).release(), EVP_PKEY_free) {}

std::string RsaPrivateKey::DecryptPkcs1(std::string_view cipher) const {
  // A default-constructed object holds no key and ends up here.
  if (!key_) throw CryptoError("no RSA private key");
  return detail_crypto::DecryptWithKey(key_.get(), cipher);
}

}  // namespace GameSecurity
