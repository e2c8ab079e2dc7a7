#pragma once
// The service's secrets (DIR/keys.json) and the ciphers built on them.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// The handshake's RSA layer (PKCS #1 v1.5) with the service's private key. Each thread keeps
// a key and a context of its own: threads sharing one key queue on its blinding lock.
std::string HandshakeDecrypt(std::string_view cipher, const Keys& k);

// Keyed digest of the "hash" fields: MD5 of the text followed by last + key + first character.
std::string KeyedMd5(std::string_view text, const Keys& k);

// Secrets at rest: AES-256-CBC under store_key with a random IV, Base64 of IV + cipher.
std::string SealSecret(std::string_view plain, const Keys& k);
std::string OpenSecret(std::string_view sealed, const Keys& k);

std::string Sha256Hex(std::string_view bytes);

class SqlConn;

// Session key indexes, taken from the store a block at a time by a durable write: the keys
// themselves may then be committed without waiting for the disk, and an index handed out
// before a crash is never handed out again after it, even when its key was lost.
class SessionKeyIndexes {
 public:
  // Runs a durable write on the store and returns what `fn` gave back.
  using Durably = std::function<std::vector<std::int64_t>(const std::function<std::vector<std::int64_t>(SqlConn&)>&)>;
  explicit SessionKeyIndexes(std::size_t block = 1000) : block_(block) {}
  std::size_t block() const { return block_; }
  // Reserves a block by `durably` when none is left, and waits for it.
  std::int64_t Next(const Durably& durably);
  // True, once, when fewer than half a block are left and no block is on its way: the caller
  // then reserves the next in the background and hands it over with Refill, so that handshakes
  // do not wait on that durable write.
  bool Low();
  // The block asked for after Low (empty: its reservation failed, and Low may ask again).
  void Refill(std::vector<std::int64_t> block);

 private:
  const std::size_t block_;
  std::mutex mu_;
  std::vector<std::int64_t> free_;  // the last one is handed out next
  bool refilling_ = false;
};

// `n` indexes no key has had, reserved in the transaction `c` is in.
std::vector<std::int64_t> ReserveSessionKeyIndexes(SqlConn& c, std::size_t n);
// SQLite: the insert of one key (index, sealed text, last use); the writer is told by its
// caller that the commit need not wait for the disk.
const std::string& SessionKeyInsertSql();
// PostgreSQL: a batch of keys in one statement and one round trip, committed without waiting
// for the disk. The three parameters are array texts (see SqlArrayText) of equal length:
// indexes, sealed texts, times of last use.
const std::string& SessionKeyBatchInsertSql();
// An array text PostgreSQL reads as text[] or bigint[]; the items must hold no '"' or '\'.
std::string SqlArrayText(const std::vector<std::string>& items);
// Random text over [0-9a-z] (passwords, tokens).
std::string RandomText(std::size_t n, std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789");
// Uniform integer in [lo, hi] from the cryptographic generator.
std::uint64_t RandomUniform(std::uint64_t lo, std::uint64_t hi);

// Salted scrypt; the stored form is "scrypt$N$r$p$salt_b64$hash_b64".
std::string HashPassword(std::string_view pass);
bool VerifyPassword(std::string_view pass, std::string_view stored);

}  // namespace sandrift::server
