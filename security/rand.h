#pragma once
// One pseudo-random generator for the process, seeded from the cryptographic source on first use.
#include <cstdint>
#include <random>

namespace GameSecurity {

class Rand {
 public:
  // Uniform in [min(i, j), max(i, j)); equal bounds return that bound.
  static int Range(int i, int j);
  static std::uint64_t Next64();

 private:
  static std::mt19937_64& Gen();
  static bool toInit;
};

}  // namespace GameSecurity
