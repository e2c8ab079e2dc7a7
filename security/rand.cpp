/*
 * Seeds one Mersenne Twister from RandomBytes on first use and serves both Range and Next64 from
 * it.
 */
#include "security/rand.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "security/crypto.h"

namespace GameSecurity {

bool Rand::toInit = true;

std::mt19937_64& Rand::Gen() {
  static std::unique_ptr<std::mt19937_64> rand;
  if (toInit) {
    std::string seed_bytes = RandomBytes(8 * 4);
    std::uint32_t words[8];
    std::memcpy(words, seed_bytes.data(), sizeof words);
    std::seed_seq seq(std::begin(words), std::end(words));
    rand = std::make_unique<std::mt19937_64>(seq);
    toInit = false;
  }
  return *rand;
}

int Rand::Range(int i, int j) {
  int lo = std::min(i, j), hi = std::max(i, j);
  if (lo == hi) return lo;
  // The distribution includes both of its ends, hence the minus one: Range(3, 7) and Range(7, 3)
  // both draw from 3 to 6.
  std::uniform_int_distribution<long long> dist(lo, static_cast<long long>(hi) - 1);
  return static_cast<int>(dist(Gen()));
}

std::uint64_t Rand::Next64() { return Gen()(); }

}  // namespace GameSecurity
