#pragma once
// Rijndael with block and key sizes of 128, 192 or 256 bits. AES is the 128-bit-block subset and
// comes from OpenSSL; this exists for the 256-bit block that no maintained library offers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GameSecurity {

class Rijndael {
 public:
  // key: 16, 24 or 32 bytes; block_bytes: 16, 24 or 32. Throws CryptoError otherwise.
  Rijndael(std::string_view key, std::size_t block_bytes);

  std::size_t BlockSize() const { return static_cast<std::size_t>(4 * nb_); }
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;

 private:
  int nb_;  // block length in 32-bit columns
  int nk_;  // key length in 32-bit words
  int nr_;  // rounds
  std::vector<std::uint8_t> round_keys_;  // 4 * nb * (nr + 1) bytes
};

// CBC over whole blocks; `pad` adds/removes PKCS #7 padding to the block size (the IV is one block).
std::string RijndaelCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv,
                               bool pad = true);
std::string RijndaelCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv,
                               bool pad = true);

}  // namespace GameSecurity
