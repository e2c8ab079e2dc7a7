/*
 * Produces random numbers from one generator state shared by the whole process. The state is
 * seeded from the system's random device on first use, and InitState replaces it for a repeatable
 * sequence. The integer and float helpers all draw from NextU32, so any extra call shifts the
 * results of those that follow. The state has no lock, so calls from several threads need outside
 * synchronisation.
 */
#include "engine/random.h"

#include <random>

namespace engine {
namespace detail_random {

// xoshiro128** seeded through splitmix64: fixed arithmetic, so a seed means the same
// sequence everywhere.
struct State {
  std::uint32_t s[4];
};

// Advances x by a fixed step and returns a scrambled copy, so successive calls on the same x give
// different words even from seed 0.
std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Seed(State& st, std::uint64_t seed) {
  std::uint64_t x = seed;
  std::uint64_t a = SplitMix(x), b = SplitMix(x);
  st.s[0] = std::uint32_t(a);
  st.s[1] = std::uint32_t(a >> 32);
  st.s[2] = std::uint32_t(b);
  st.s[3] = std::uint32_t(b >> 32);
  // An all-zero state would stay zero forever, because the generator only shifts, rotates and xors
  // it.
  if ((st.s[0] | st.s[1] | st.s[2] | st.s[3]) == 0) st.s[0] = 1;
}

State& state() {
  static State st = [] {
    State s{};
    std::random_device rd;
    Seed(s, (std::uint64_t(rd()) << 32) ^ rd());
    return s;
  }();
  return st;
}

// k must be 1 to 31; with 0 the right shift would be by 32, which is undefined.
std::uint32_t Rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace detail_random

void Random::InitState(std::uint64_t seed) { detail_random::Seed(detail_random::state(), seed); }

std::uint32_t Random::NextU32() {
  auto& s = detail_random::state().s;
  std::uint32_t result = detail_random::Rotl(s[1] * 5, 7) * 9;
  std::uint32_t t = s[1] << 9;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = detail_random::Rotl(s[3], 11);
  return result;
}

int Random::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  // Widened to 64 bits because the span of two ints can exceed int, as from -2000000000 to
  // 2000000000.
  std::uint32_t range = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) - min);
  // Multiply-and-reject: uniform without modulo bias.
  std::uint64_t m = std::uint64_t(NextU32()) * range;
  std::uint32_t low = std::uint32_t(m);
  if (low < range) {
    // This is 2^32 mod range. For range 6 it is 4, so products whose low word is 0 to 3 are
    // redrawn and each of the six results keeps the same number of source values.
    std::uint32_t threshold = static_cast<std::uint32_t>(-range) % range;
    while (low < threshold) {
      m = std::uint64_t(NextU32()) * range;
      low = std::uint32_t(m);
    }
  }
  // The high word of the product lies in 0 to range - 1. With range 6, a draw of 2^31 gives 3.
  return static_cast<int>(static_cast<std::int64_t>(min) + static_cast<std::int64_t>(m >> 32));
}

// Keeps the top 24 bits, which a float holds exactly; dividing by 2^24 - 1 makes 1 reachable.
float Random::value() { return static_cast<float>(NextU32() >> 8) / 16777215.f; }

float Random::Range(float min, float max) { return min + (max - min) * value(); }

}  // namespace engine
