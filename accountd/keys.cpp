/*
 * Loads or creates the service's secrets and does the cryptographic work that rests on them, along
 * with session key indexes and password hashes. LoadOrCreateKeys fills a Keys, which the ciphers
 * and the keyed digest then take as a const argument. Session key indexes flow from the store
 * through ReserveSessionKeyIndexes into a list in memory that Next hands out from and Refill tops
 * up, under one mutex. Password hashing uses no Keys, since each stored text carries its own salt
 * and costs.
 */
#include "accountd/keys.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "accountd/sql.h"
#include "security/ciphers.h"
#include "security/crypto.h"

namespace sandrift::server {

namespace gs = GameSecurity;

namespace detail_keys {

// The text goes to a temporary file that is then renamed over the target, so a reader finds the
// old file or the whole new one. The unlink clears a temporary file left by a run that stopped
// midway, which O_EXCL would refuse.
void WriteFile0600(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp);
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) { ::close(fd); throw std::runtime_error("cannot write " + tmp); }
    off += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + tmp);
}

std::string B64(const std::string& raw) { return gs::Base64Encode(raw); }

std::string Need(const nlohmann::json& j, const char* name) {
  if (!j.contains(name) || !j[name].is_string()) throw std::runtime_error(std::string("keys.json lacks ") + name);
  return j[name].get<std::string>();
}

}  // namespace detail_keys

Keys LoadOrCreateKeys(const std::string& dir) {
  using namespace detail_keys;
  std::string path = dir + "/keys.json";
  Keys k;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    k.rsa_private_key_pem = gs::RsaGeneratePrivateKeyPem(2048);
    k.post_data_key = gs::RandomBytes(32);
    k.post_data_iv = gs::RandomBytes(32);
    k.hash_key = RandomText(22, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    k.store_key = gs::RandomBytes(32);
    nlohmann::ordered_json j;
    j["rsa_private_key_pem"] = k.rsa_private_key_pem;
    j["post_data_key"] = B64(k.post_data_key);
    j["post_data_iv"] = B64(k.post_data_iv);
    j["hash_key"] = k.hash_key;
    j["store_key"] = B64(k.store_key);
    WriteFile0600(path, j.dump(2) + "\n");
  } else {
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error(path + " is not valid JSON");
    k.rsa_private_key_pem = Need(j, "rsa_private_key_pem");
    k.post_data_key = gs::Base64Decode(Need(j, "post_data_key"));
    k.post_data_iv = gs::Base64Decode(Need(j, "post_data_iv"));
    k.hash_key = Need(j, "hash_key");
    // The derived key is 20 + 12 = 32 bytes from two SHA-1 digests and comes out the same at every
    // start. Changing a value it is made from changes it too, and secrets sealed earlier no longer
    // open.
    if (j.contains("store_key") && j["store_key"].is_string()) {
      k.store_key = gs::Base64Decode(j["store_key"].get<std::string>());
    } else {
      // Files written by hand may lack it; derive it from the other secrets instead of failing.
      k.store_key = gs::Sha1(k.post_data_key + k.hash_key) + gs::Sha1(k.post_data_iv).substr(0, 12);
    }
    if (k.post_data_key.size() != 32 || k.post_data_iv.size() != 32 || k.store_key.size() != 32)
      throw std::runtime_error(path + ": post_data_key, post_data_iv and store_key must be 32 bytes");
    if (k.hash_key.empty()) throw std::runtime_error(path + ": hash_key is empty");
    // A permission bit for group or others triggers the change: 0644 & 077 is 044, so the file
    // becomes 0600, while 0400 is left alone.
    struct stat stt{};
    if (::stat(path.c_str(), &stt) == 0 && (stt.st_mode & 077)) ::chmod(path.c_str(), 0600);
  }
  k.modulus_b64 = gs::Base64Encode(gs::RsaModulusFromPem(k.rsa_private_key_pem));
  k.rsa_private_key = gs::RsaPrivateKey(k.rsa_private_key_pem);
  return k;
}

std::string PostDataEncrypt(std::string_view plain, const Keys& k) {
  return gs::postData::EncryptWith(plain, k.post_data_key, k.post_data_iv);
}

std::string PostDataDecrypt(std::string_view b64, const Keys& k) {
  return gs::postData::DecryptWith(b64, k.post_data_key, k.post_data_iv);
}

// The parsed key and a ready context are cached per thread under the PEM text, so a thread pays
// for set-up when it first meets a key. Failure to set up or to decrypt throws CryptoError.
std::string HandshakeDecrypt(std::string_view cipher, const Keys& k) {
  struct Ctx {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx{nullptr, EVP_PKEY_CTX_free};
  };
  // By the key's text: a process may run services with different keys (the tests do).
  thread_local std::map<std::string, Ctx, std::less<>> mine;
  auto it = mine.find(k.rsa_private_key_pem);
  if (it == mine.end()) {
    if (mine.size() > 8) mine.clear();
    Ctx c;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(k.rsa_private_key_pem.data(), static_cast<int>(k.rsa_private_key_pem.size())), BIO_free);
    if (bio) c.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (c.key) c.ctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, c.key.get(), nullptr));
    if (!c.ctx || EVP_PKEY_decrypt_init(c.ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(c.ctx.get(), RSA_PKCS1_PADDING) != 1)
      throw gs::CryptoError("RSA set-up");
    it = mine.emplace(k.rsa_private_key_pem, std::move(c)).first;
  }
  EVP_PKEY_CTX* ctx = it->second.ctx.get();
  const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
  // Room for the result of a key of up to 4096 bits. len goes in as the room available and comes
  // back as the length of the plaintext.
  std::string out(512, '\0');
  std::size_t len = out.size();
  if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, in, cipher.size()) != 1)
    throw gs::CryptoError("RSA decrypt");
  out.resize(len);
  return out;
}

std::string KeyedMd5(std::string_view text, const Keys& k) {
  return gs::EncryptionHash::Md5SumWithKey(text, k.hash_key);
}

// The fresh IV makes two seals of the same text differ; it travels in front of the cipher because
// OpenSecret needs it.
std::string SealSecret(std::string_view plain, const Keys& k) {
  std::string iv = gs::RandomBytes(16);
  return gs::Base64Encode(iv + gs::AesCbcEncrypt(plain, k.store_key, iv));
}

std::string OpenSecret(std::string_view sealed, const Keys& k) {
  std::string raw = gs::Base64Decode(sealed);
  if (raw.size() < 32) throw gs::CryptoError("sealed text too short");
  return gs::AesCbcDecrypt(std::string_view(raw).substr(16), k.store_key, std::string_view(raw).substr(0, 16));
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return gs::HexLower(std::string_view(reinterpret_cast<char*>(md), len));
}

std::int64_t SessionKeyIndexes::Next(const Durably& durably) {
  std::lock_guard lk(mu_);
  if (free_.empty()) {
    // Others wait behind the lock meanwhile: one durable write per block, not one per key.
    free_ = durably([&](SqlConn& c) { return ReserveSessionKeyIndexes(c, block_); });
    if (free_.empty()) throw std::runtime_error("no session key index reserved");
    std::reverse(free_.begin(), free_.end());
  }
  // free_ is stored backwards so that taking from the end is cheap and still gives ascending
  // indexes: a block 1, 2, 3 is kept as 3, 2, 1 and hands out 1 first.
  const std::int64_t idx = free_.back();
  free_.pop_back();
  return idx;
}

bool SessionKeyIndexes::Low() {
  std::lock_guard lk(mu_);
  // With the default block of 1000 this first passes at 499 left. refilling_ then holds later
  // calls off until Refill clears it, so Refill must be called even after a failed reservation. A
  // block of 1 never passes, since 1 / 2 is 0.
  if (refilling_ || free_.size() >= block_ / 2) return false;
  refilling_ = true;
  return true;
}

void SessionKeyIndexes::Refill(std::vector<std::int64_t> block) {
  std::lock_guard lk(mu_);
  refilling_ = false;
  // Behind the ones left, in order: the last of free_ is handed out next.
  std::reverse(block.begin(), block.end());
  // With 3, 2 left and a new block 7, 8, the list becomes 8, 7, 3, 2 and hands out 2, 3, 7, 8.
  free_.insert(free_.begin(), block.begin(), block.end());
}

// PostgreSQL's sequence does not go back when a transaction does, but SQLite's counter does, so
// the indexes may be used only once the transaction has committed.
std::vector<std::int64_t> ReserveSessionKeyIndexes(SqlConn& c, std::size_t n) {
  std::vector<std::int64_t> out;
  out.reserve(n);
  if (c.postgres()) {
    // Each value taken is never given again; concurrent takers get values of their own.
    auto rows = c.query("SELECT nextval(pg_get_serial_sequence('session_keys', 'idx')) FROM generate_series(1, ?::int)",
                        {static_cast<std::int64_t>(n)});
    for (const auto& r : rows) out.push_back(r.i64(0));
    return out;
  }
  // SQLite's AUTOINCREMENT counter, moved on under the write lock.
  c.query("INSERT INTO sqlite_sequence(name, seq) SELECT 'session_keys', COALESCE(MAX(idx), 0) FROM session_keys "
          "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'session_keys')");
  // The row returned holds the last index of the block: a counter at 40 with n = 3 becomes 43, and
  // the loop below yields 41, 42 and 43.
  auto rows = c.query("UPDATE sqlite_sequence SET seq = seq + ? WHERE name = 'session_keys' RETURNING seq",
                      {static_cast<std::int64_t>(n)});
  const std::int64_t end = rows.at(0).i64(0);
  for (std::int64_t v = end - static_cast<std::int64_t>(n) + 1; v <= end; ++v) out.push_back(v);
  return out;
}

const std::string& SessionKeyInsertSql() {
  static const std::string sql = "INSERT INTO session_keys(idx, sealed, last_used, used) VALUES (?, ?, ?, 0)";
  return sql;
}

// The final true limits the setting to the current transaction. lazy must stay in the FROM list,
// as PostgreSQL does not run a SELECT in WITH that nothing refers to; being one row, it does not
// multiply the keys.
const std::string& SessionKeyBatchInsertSql() {
  // The commit is visible at once; the log reaches the disk (and the standby) with the next
  // durable commit or within PostgreSQL's WAL writer delay.
  static const std::string pg =
      "WITH lazy AS (SELECT set_config('synchronous_commit', 'off', true)) "
      "INSERT INTO session_keys(idx, sealed, last_used, used) SELECT k.idx, k.sealed, k.last_used, 0 FROM lazy, "
      "unnest(?::bigint[], ?::text[], ?::bigint[]) AS k(idx, sealed, last_used)";
  return pg;
}

// Each item is quoted, so commas, braces, spaces and an empty text stay plain data: the items a
// and b,c give {"a","b,c"}, and no items give {}.
std::string SqlArrayText(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const auto& it : items) {
    if (it.find_first_of("\"\\") != std::string::npos) throw std::invalid_argument("array item with a quote");
    if (out.size() > 1) out += ',';
    out += '"';
    out += it;
    out += '"';
  }
  return out + "}";
}

std::uint64_t RandomUniform(std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t span = hi - lo + 1;
  if (span == 0) {  // the whole 64-bit range
    std::string b = gs::RandomBytes(8);
    std::uint64_t v;
    std::memcpy(&v, b.data(), 8);
    return v;
  }
  // Rejection sampling keeps every value equally likely.
  std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  // limit is a multiple of span, so each remainder has equally many draws behind it. For span 36
  // the top 16 of the 64-bit values are drawn again; no span rejects more than half.
  for (;;) {
    std::string b = gs::RandomBytes(8);
    std::uint64_t v;
    std::memcpy(&v, b.data(), 8);
    if (v < limit) return lo + v % span;
  }
}

// The alphabet must not be empty: size() - 1 would wrap round and ask for an index from the whole
// 64-bit range.
std::string RandomText(std::size_t n, std::string_view alphabet) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out += alphabet[RandomUniform(0, alphabet.size() - 1)];
  return out;
}

namespace detail_keys {
// scrypt needs about 128 * N * r bytes, here 16 MiB, within the 64 MiB that Scrypt allows. Raising
// the cost affects new hashes only, as stored ones are checked with their own numbers.
constexpr std::uint64_t kN = 16384;
constexpr std::uint64_t kR = 8, kP = 1;
std::string Scrypt(std::string_view pass, std::string_view salt, std::uint64_t n, std::uint64_t r, std::uint64_t p) {
  std::string out(32, '\0');
  if (EVP_PBE_scrypt(pass.data(), pass.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), n, r,
                     p, 64ull * 1024 * 1024, reinterpret_cast<unsigned char*>(out.data()), out.size()) != 1)
    throw gs::CryptoError("scrypt failed");
  return out;
}
}  // namespace detail_keys

std::string HashPassword(std::string_view pass) {
  std::string salt = gs::RandomBytes(16);
  std::string h = detail_keys::Scrypt(pass, salt, detail_keys::kN, detail_keys::kR, detail_keys::kP);
  return "scrypt$" + std::to_string(detail_keys::kN) + "$" + std::to_string(detail_keys::kR) + "$" +
         std::to_string(detail_keys::kP) + "$" + gs::Base64Encode(salt) + "$" + gs::Base64Encode(h);
}

// Hashes the password again with the stored salt and costs. A wrong number of parts, a cost that
// is not a number or one over the memory limit gives false, not an exception.
bool VerifyPassword(std::string_view pass, std::string_view stored) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : stored) {
    if (c == '$') { parts.push_back(cur); cur.clear(); } else cur += c;
  }
  parts.push_back(cur);
  if (parts.size() != 6 || parts[0] != "scrypt") return false;
  try {
    std::uint64_t n = std::stoull(parts[1]), r = std::stoull(parts[2]), p = std::stoull(parts[3]);
    std::string salt = gs::Base64Decode(parts[4]), want = gs::Base64Decode(parts[5]);
    std::string got = detail_keys::Scrypt(pass, salt, n, r, p);
    // The comparison takes the same time wherever the first difference lies. A stored hash of a
    // length other than 32 bytes fails on the size test.
    return got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace sandrift::server
