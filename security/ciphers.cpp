/*
 * Implements the game's text ciphers and its keyed digest on top of the raw AES, Rijndael, RSA and
 * hash functions. The encrypting methods encipher first and Base64-encode the result, and the
 * decrypting ones reverse that order. NodeEncrypt, RSAEncrypt, postData and EncryptionHash set up
 * their static state on first use and keep it, while StringCipher rebuilds its key on every call.
 * Forms that take a key as an argument leave the static state alone.
 */
#include "security/ciphers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "security/rijndael.h"
#include "security/security_settings.h"

namespace GameSecurity {

// These two flags record whether the current modulus and hash key came from the settings or were
// passed in by a caller.
bool g_rsa_from_settings = false;
bool g_hash_from_settings = false;

namespace detail_ciphers {
// Never returns, so callers can use the setting right after the check, for example by
// dereferencing an optional.
[[noreturn]] void Missing(const char* name) { throw CryptoError(std::string("missing setting ") + name); }
}  // namespace detail_ciphers

// ---- NodeEncrypt

bool NodeEncrypt::inited = false;
std::string NodeEncrypt::key;
std::string NodeEncrypt::IV;

// The raw bytes stay here for the cipher, while the caller gets Base64 copies to pass on. Text
// enciphered before this call can no longer be read by Decrypt, because the old key and IV are
// overwritten.
SessionKey NodeEncrypt::init() {
  key = RandomBytes(16);
  IV = RandomBytes(16);
  inited = true;
  return {Base64Encode(key), Base64Encode(IV)};
}

std::string NodeEncrypt::Encrypt(std::string_view sToEncrypt) {
  if (!inited) init();
  return EncryptWith(sToEncrypt, key, IV);
}

std::string NodeEncrypt::Decrypt(std::string_view sToEncrypt) {
  if (!inited) init();
  return DecryptWith(sToEncrypt, key, IV);
}

std::string NodeEncrypt::EncryptWith(std::string_view text, std::string_view k, std::string_view iv) {
  return Base64Encode(AesCbcEncrypt(text, k, iv));
}

std::string NodeEncrypt::DecryptWith(std::string_view base64, std::string_view k, std::string_view iv) {
  return AesCbcDecrypt(Base64Decode(base64), k, iv);
}

// ---- RSAEncrypt

bool RSAEncrypt::inited = false;
std::string RSAEncrypt::modulus;

void RSAEncrypt::init() {
  const auto& k = CurrentSettings().rsa_public_modulus;
  if (k.empty()) detail_ciphers::Missing("rsa_public_modulus");
  init(k);
  // Must come after init(k), which sets the flag to false.
  g_rsa_from_settings = true;
}

void RSAEncrypt::init(std::string_view k) {
  std::string n = Base64Decode(k);
  // The size is tested first, so n[0] is read only when it exists. A modulus exported with an
  // extra leading zero byte has 257 bytes and is refused. The check comes before the assignment,
  // so a bad value leaves the earlier modulus in use.
  if (n.size() != 256 || static_cast<unsigned char>(n[0]) == 0)
    throw CryptoError("RSA modulus must be 256 bytes (2048 bits)");
  modulus = std::move(n);
  inited = true;
  g_rsa_from_settings = false;
}

std::string RSAEncrypt::Encrypt(std::string_view toEncrypt) {
  if (!inited) init();
  // PKCS #1 v1.5 padding takes at least 11 of the 256 bytes, so the plaintext can be at most 245
  // bytes long.
  return Base64Encode(RsaEncryptPkcs1(toEncrypt, modulus));
}

std::string RSAEncrypt::DecryptWith(std::string_view base64, std::string_view private_pem) {
  return RsaDecryptPkcs1(Base64Decode(base64), private_pem);
}

// ---- postData

bool postData::inited = false;
std::string postData::key;
std::string postData::IV;

void postData::init() {
  const auto& s = CurrentSettings();
  if (s.post_data_key.empty()) detail_ciphers::Missing("post_data_key");
  if (s.post_data_iv.empty()) detail_ciphers::Missing("post_data_iv");
  std::string k = Base64Decode(s.post_data_key);
  std::string iv = Base64Decode(s.post_data_iv);
  if (k.size() != 32) throw CryptoError("setting post_data_key must decode to 32 bytes");
  // The IV is as long as the block, and this cipher uses 32-byte blocks. AES has 16-byte blocks,
  // so it cannot stand in for Rijndael here.
  if (iv.size() != 32) throw CryptoError("setting post_data_iv must decode to 32 bytes");
  // Both values are stored only after all checks have passed, so a failure never leaves a new key
  // beside an old IV.
  key = std::move(k);
  IV = std::move(iv);
  inited = true;
}

std::string postData::Encrypt(std::string_view sToEncrypt) {
  if (!inited) init();
  return EncryptWith(sToEncrypt, key, IV);
}

std::string postData::Decrypt(std::string_view sToEncrypt) {
  if (!inited) init();
  return DecryptWith(sToEncrypt, key, IV);
}

std::string postData::EncryptWith(std::string_view text, std::string_view k, std::string_view iv) {
  if (k.size() != 32 || iv.size() != 32) throw CryptoError("postData needs a 32-byte key and IV");
  // Padding always adds at least one byte: 10 bytes of text become one block and 44 Base64
  // characters, while 32 bytes become two blocks and 88 characters.
  return Base64Encode(RijndaelCbcEncrypt(text, k, iv));
}

std::string postData::DecryptWith(std::string_view base64, std::string_view k, std::string_view iv) {
  if (k.size() != 32 || iv.size() != 32) throw CryptoError("postData needs a 32-byte key and IV");
  return RijndaelCbcDecrypt(Base64Decode(base64), k, iv);
}

// ---- StringCipher

std::string StringCipher::pss;
std::string StringCipher::initVectorBytes;

// The result becomes part of the pass phrase, so any change in its output, even a comma, changes
// the derived key and makes stored texts unreadable. Only the first letter of the format counts,
// and an empty format means D.
std::string StringCipher::FormatNumber(long long value, std::string_view format) {
  char buf[64];
  char f = format.empty() ? 'D' : format[0];
  switch (f) {
    case 'D': case 'd': case 'G': case 'g':
      std::snprintf(buf, sizeof buf, "%lld", value);
      return buf;
    case 'F': case 'f':
      std::snprintf(buf, sizeof buf, "%lld.00", value);
      return buf;
    case 'N': case 'n': {
      // Negating in unsigned arithmetic also works for the smallest long long, whose positive
      // counterpart does not fit the signed type.
      unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
      std::string digits = std::to_string(magnitude);
      std::string grouped;
      for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come form whole groups of three: -1234567
        // gets one before the 2 and one before the 5, giving "-1,234,567.00".
        if (i && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
      }
      return (value < 0 ? "-" : "") + grouped + ".00";
    }
    case 'X': case 'x': {
      // Hexadecimal shows the two's complement of the 32-bit value when it fits, as an int would.
      bool fits = value >= INT32_MIN && value <= INT32_MAX;
      // With X, -1 gives FFFFFFFF rather than sixteen F digits, while 4294967296 is outside the
      // range and gives 100000000.
      unsigned long long bits = fits ? static_cast<unsigned long long>(static_cast<std::uint32_t>(value))
                                     : static_cast<unsigned long long>(value);
      std::snprintf(buf, sizeof buf, f == 'X' ? "%llX" : "%llx", bits);
      return buf;
    }
    default:
      throw CryptoError("setting string_cipher_number_format must be one of D, G, F, N, X, x");
  }
}

std::string StringCipher::PassPhrase(double factor, std::string_view device_id) {
  const auto& s = CurrentSettings();
  if (!s.string_cipher_multiplier) detail_ciphers::Missing("string_cipher_multiplier");
  if (s.string_cipher_number_format.size() != 1) detail_ciphers::Missing("string_cipher_number_format");
  // The fraction is dropped towards zero: factor 2.5 and multiplier 3 give 7.5, then 7, which
  // format N writes as "7.00" in front of the device id.
  double product = std::trunc(factor * *s.string_cipher_multiplier);
  // The limit lies just under 2^63, so the cast below stays in range. Writing the test as a
  // negated "less than" also rejects NaN, for which every such comparison is false.
  if (!(std::fabs(product) < 9.2e18)) throw CryptoError("string cipher factors overflow");
  return FormatNumber(static_cast<long long>(product), s.string_cipher_number_format) + std::string(device_id);
}

std::string StringCipher::DeriveKey(std::string_view pass_phrase) {
  std::string h(pass_phrase);
  // 99 rounds here and one more below make the 100 iterations. SHA-1 yields only 20 bytes, so the
  // other 12 come from hashing "1" followed by the value of round 99, not the final hash.
  for (int i = 0; i < 99; ++i) h = Sha1(h);
  std::string key = Sha1(h);
  key += Sha1("1" + h).substr(0, 12);
  return key;
}

namespace detail_ciphers {
// A device_id function in the settings takes precedence; otherwise the first line of the Linux
// machine id file is used. If the file cannot be read, the id is empty and no error is raised.
std::string DeviceId() {
  const auto& s = CurrentSettings();
  if (s.device_id) return s.device_id();
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  return id;
}

// Rebuilt before every operation so that it follows the current device.
std::string PrepareStringCipher() {
  const auto& s = CurrentSettings();
  if (!s.string_cipher_factor) Missing("string_cipher_factor");
  // The IV is used as 16 raw characters, unlike the Base64 values of postData. A wrong length is
  // reported as a missing setting.
  if (s.string_cipher_iv.size() != 16) Missing("string_cipher_iv");
  StringCipher::pss = StringCipher::PassPhrase(*s.string_cipher_factor, DeviceId());
  StringCipher::initVectorBytes = s.string_cipher_iv;
  return StringCipher::DeriveKey(StringCipher::pss);
}
}  // namespace detail_ciphers

std::string StringCipher::Encrypt(std::string_view plainText) {
  // Has to run before the cipher call, because it also refreshes initVectorBytes.
  std::string k = detail_ciphers::PrepareStringCipher();
  return Base64Encode(AesCbcEncrypt(plainText, k, initVectorBytes));
}

std::string StringCipher::Decrypt(std::string_view cipherText) {
  std::string k = detail_ciphers::PrepareStringCipher();
  return AesCbcDecrypt(Base64Decode(cipherText), k, initVectorBytes);
}

// ---- EncryptionHash

bool EncryptionHash::initiated = false;
std::string EncryptionHash::secretKey;

namespace detail_ciphers {
// The first and the last character of a UTF-8 text, as whole characters (not single bytes). A
// character outside the 16-bit range counts as one half of a pair, which UTF-8 cannot carry
// alone and writes as U+FFFD, so the service and the app agree on the bytes.
std::string Utf8Char(std::string_view text, bool last) {
  std::size_t begin = 0, len = 1;
  if (last) {
    begin = text.size() - 1;
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && text.size() - begin < 4) --begin;
    len = text.size() - begin;
  }
  const auto lead = static_cast<unsigned char>(text[begin]);
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (!last) {
    len = 1;
    while (len < need && len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) ++len;
  }
  if (len != need) return std::string(1, text[last ? text.size() - 1 : 0]);  // not well-formed
  if (need == 4) return "\xEF\xBF\xBD";
  return std::string(text.substr(begin, len));
}

// Wraps the key in its own last and first characters: "abc" becomes "cabca".
std::string SecretFrom(std::string_view key) {
  if (key.empty()) return {};
  return Utf8Char(key, true) + std::string(key) + Utf8Char(key, false);
}
}  // namespace detail_ciphers

// Once this has been called, Md5Sum no longer reads hash_key from the settings.
void EncryptionHash::setKey(std::string_view key) {
  secretKey = detail_ciphers::SecretFrom(key);
  initiated = true;
  g_hash_from_settings = false;
}

std::string EncryptionHash::Md5Sum(std::string_view str) {
  if (!initiated) {
    const auto& k = CurrentSettings().hash_key;
    if (k.empty()) detail_ciphers::Missing("hash_key");
    setKey(k);
    g_hash_from_settings = true;
  }
  // The secret follows the text without a separator: "hi" under the key "abc" hashes "hicabca".
  // Md5SumWithKey builds the same input, so both sides agree as long as they hold the same key.
  return HexLower(Md5(std::string(str) + secretKey));
}

std::string EncryptionHash::Md5SumWithKey(std::string_view str, std::string_view key) {
  return HexLower(Md5(std::string(str) + detail_ciphers::SecretFrom(key)));
}

}  // namespace GameSecurity
