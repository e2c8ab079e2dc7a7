/*
 * Implements the Rijndael block cipher byte by byte, with CBC chaining and padding on top. The
 * constructor expands the key once into round_keys_, which EncryptBlock and DecryptBlock then only
 * read. The lookup tables are computed on first use and shared by all instances. The two CBC
 * functions build a cipher object per call and take the block size from the length of the IV.
 */
#include "security/rijndael.h"

#include <algorithm>
#include <array>

#include "security/crypto.h"

namespace GameSecurity {

namespace detail_rijndael {

// Doubles x in GF(2^8). When the top bit is shifted out, 0x1b brings the result back into one
// byte: 0x57 becomes 0xae, and 0x80 becomes 0x1b.
std::uint8_t XTime(std::uint8_t x) { return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Multiplies by shift and add: for each set bit of b the matching doubling of a is XORed in.
// Mul(0x57, 3) is 0x57 ^ 0xae = 0xf9.
std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// S-box built from its definition (inverse in GF(2^8), then the affine map) rather than typed in.
struct Tables {
  std::array<std::uint8_t, 256> sbox{};
  std::array<std::uint8_t, 256> inv{};
  Tables() {
    for (int x = 0; x < 256; ++x) {
      // Zero has no inverse and keeps 0 here, which makes sbox[0] equal to 0x63.
      std::uint8_t inverse = 0;
      if (x != 0) {
        for (int y = 1; y < 256; ++y) {
          if (Mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
            inverse = static_cast<std::uint8_t>(y);
            break;
          }
        }
      }
      std::uint8_t s = inverse;
      std::uint8_t r = inverse;
      // XORs the inverse with its rotations by one to four bits. For x = 1 that gives 0x1f, and
      // the constant below turns it into 0x7c.
      for (int i = 0; i < 4; ++i) {
        r = static_cast<std::uint8_t>((r << 1) | (r >> 7));
        s ^= r;
      }
      s ^= 0x63;
      sbox[static_cast<std::size_t>(x)] = s;
      inv[s] = static_cast<std::uint8_t>(x);
    }
  }
};

const Tables& T() {
  // Built once, on the first call; the language makes this initialisation safe when several
  // threads arrive together.
  static const Tables tables;
  return tables;
}

// Row shift offsets; only the 256-bit block differs from AES.
int Shift(int nb, int row) {
  if (nb == 8) {
    static const int c[4] = {0, 1, 3, 4};
    return c[row];
  }
  return row;
}

}  // namespace detail_rijndael

Rijndael::Rijndael(std::string_view key, std::size_t block_bytes) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32)
    throw CryptoError("Rijndael key must be 16, 24 or 32 bytes");
  if (block_bytes != 16 && block_bytes != 24 && block_bytes != 32)
    throw CryptoError("Rijndael block must be 16, 24 or 32 bytes");
  nb_ = static_cast<int>(block_bytes / 4);
  nk_ = static_cast<int>(key.size() / 4);
  // The larger of block and key sets the round count: a 32-byte block with a 16-byte key has 14
  // rounds, so 8 * 15 = 120 words or 480 bytes of round keys.
  nr_ = std::max(nb_, nk_) + 6;
  const auto& t = detail_rijndael::T();
  const int words = nb_ * (nr_ + 1);
  round_keys_.assign(static_cast<std::size_t>(4 * words), 0);
  std::copy(key.begin(), key.end(), round_keys_.begin());
  std::uint8_t rcon = 1;
  for (int i = nk_; i < words; ++i) {
    std::uint8_t w[4];
    std::copy_n(&round_keys_[static_cast<std::size_t>(4 * (i - 1))], 4, w);
    if (i % nk_ == 0) {
      // w[0] is overwritten before w[3] needs its old value, so it is saved first.
      std::uint8_t first = w[0];
      w[0] = static_cast<std::uint8_t>(t.sbox[w[1]] ^ rcon);
      w[1] = t.sbox[w[2]];
      w[2] = t.sbox[w[3]];
      w[3] = t.sbox[first];
      rcon = detail_rijndael::XTime(rcon);
    } else if (nk_ > 6 && i % nk_ == 4) {
      // Reached only with 32-byte keys, which get an extra substitution halfway between two
      // rotated words.
      for (auto& b : w) b = t.sbox[b];
    }
    for (int k = 0; k < 4; ++k)
      round_keys_[static_cast<std::size_t>(4 * i + k)] =
          round_keys_[static_cast<std::size_t>(4 * (i - nk_) + k)] ^ w[k];
  }
}

// State byte (row r, column c) lives at index 4 * c + r, the order of the input bytes.
void Rijndael::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  const auto& t = detail_rijndael::T();
  const int n = 4 * nb_;
  std::uint8_t s[32], tmp[32];
  auto add_key = [&](int round) {
    for (int i = 0; i < n; ++i) s[i] ^= round_keys_[static_cast<std::size_t>(round * n + i)];
  };
  // Substitutes bytes and shifts rows in one pass. It writes to tmp because shifting in place
  // would overwrite bytes that are still to be read.
  auto sub_shift = [&] {
    for (int c = 0; c < nb_; ++c)
      for (int r = 0; r < 4; ++r) tmp[4 * c + r] = t.sbox[s[4 * ((c + detail_rijndael::Shift(nb_, r)) % nb_) + r]];
    std::copy_n(tmp, n, s);
  };
  std::copy_n(in, n, s);
  add_key(0);
  for (int round = 1; round <= nr_; ++round) {
    sub_shift();
    // The last round leaves out the column mixing; DecryptBlock relies on this by starting without
    // its inverse.
    if (round != nr_) {
      for (int c = 0; c < nb_; ++c) {
        std::uint8_t* col = s + 4 * c;
        std::uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        using detail_rijndael::Mul;
        col[0] = Mul(a0, 2) ^ Mul(a1, 3) ^ a2 ^ a3;
        col[1] = a0 ^ Mul(a1, 2) ^ Mul(a2, 3) ^ a3;
        col[2] = a0 ^ a1 ^ Mul(a2, 2) ^ Mul(a3, 3);
        col[3] = Mul(a0, 3) ^ a1 ^ a2 ^ Mul(a3, 2);
      }
    }
    add_key(round);
  }
  std::copy_n(s, n, out);
}

// Undoes EncryptBlock by applying the round keys from last to first. The inverse column mixing
// follows the key addition and is skipped for round 0, where encryption had only added the key.
void Rijndael::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  const auto& t = detail_rijndael::T();
  const int n = 4 * nb_;
  std::uint8_t s[32], tmp[32];
  auto add_key = [&](int round) {
    for (int i = 0; i < n; ++i) s[i] ^= round_keys_[static_cast<std::size_t>(round * n + i)];
  };
  auto inv_shift_sub = [&] {
    for (int c = 0; c < nb_; ++c)
      for (int r = 0; r < 4; ++r) tmp[4 * ((c + detail_rijndael::Shift(nb_, r)) % nb_) + r] = t.inv[s[4 * c + r]];
    std::copy_n(tmp, n, s);
  };
  std::copy_n(in, n, s);
  add_key(nr_);
  for (int round = nr_ - 1; round >= 0; --round) {
    inv_shift_sub();
    add_key(round);
    if (round != 0) {
      for (int c = 0; c < nb_; ++c) {
        std::uint8_t* col = s + 4 * c;
        std::uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        using detail_rijndael::Mul;
        // The factors 14, 11, 13 and 9 form the inverse of the 2, 3, 1, 1 matrix in EncryptBlock.
        col[0] = Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9);
        col[1] = Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13);
        col[2] = Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11);
        col[3] = Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14);
      }
    }
  }
  std::copy_n(s, n, out);
}

std::string RijndaelCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv, bool pad) {
  // The IV length selects the block size, so a 32-byte IV means 256-bit blocks; the constructor
  // rejects lengths other than 16, 24 and 32.
  Rijndael rj(key, iv.size());
  const std::size_t b = rj.BlockSize();
  std::string data(plain);
  if (pad) {
    // p runs from 1 to b. With 32-byte blocks, 40 bytes get 24 bytes of padding and 64 bytes get a
    // whole extra block, so decryption always finds padding to remove.
    std::size_t p = b - data.size() % b;
    data.append(p, static_cast<char>(p));
  } else if (data.size() % b != 0) {
    throw CryptoError("Rijndael input is not a whole number of blocks");
  }
  std::string out(data.size(), '\0');
  std::uint8_t chain[32];
  std::copy_n(reinterpret_cast<const std::uint8_t*>(iv.data()), b, chain);
  for (std::size_t off = 0; off < data.size(); off += b) {
    std::uint8_t block[32];
    for (std::size_t i = 0; i < b; ++i) block[i] = static_cast<std::uint8_t>(data[off + i]) ^ chain[i];
    // The cipher text lands in chain, ready to be XORed into the next block.
    rj.EncryptBlock(block, chain);
    std::copy_n(chain, b, reinterpret_cast<std::uint8_t*>(out.data()) + off);
  }
  return out;
}

std::string RijndaelCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv, bool pad) {
  Rijndael rj(key, iv.size());
  const std::size_t b = rj.BlockSize();
  if (cipher.size() % b != 0 || (pad && cipher.empty()))
    throw CryptoError("cipher text has a wrong length");
  std::string out(cipher.size(), '\0');
  std::uint8_t chain[32];
  std::copy_n(reinterpret_cast<const std::uint8_t*>(iv.data()), b, chain);
  for (std::size_t off = 0; off < cipher.size(); off += b) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(cipher.data()) + off;
    std::uint8_t block[32];
    rj.DecryptBlock(in, block);
    for (std::size_t i = 0; i < b; ++i) out[off + i] = static_cast<char>(block[i] ^ chain[i]);
    // The next block is unchained with this block's cipher text, not with its plain text.
    std::copy_n(in, b, chain);
  }
  if (pad) {
    auto p = static_cast<unsigned char>(out.back());
    // The last byte gives the padding length; checking its range first keeps the loop below inside
    // the text, and then every padding byte must equal p.
    if (p == 0 || p > b) throw CryptoError("bad padding");
    for (std::size_t i = out.size() - p; i < out.size(); ++i)
      if (static_cast<unsigned char>(out[i]) != p) throw CryptoError("bad padding");
    out.resize(out.size() - p);
  }
  return out;
}

}  // namespace GameSecurity
