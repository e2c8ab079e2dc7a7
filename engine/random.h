#pragma once
// The process-wide random source. The same seed gives the same sequence on every run and
// machine (own generator, no library distributions).
#include <cstdint>

namespace engine {

struct Random {
  static void InitState(std::uint64_t seed);
  // min <= r < maxExclusive; min when the range is empty.
  static int Range(int min, int maxExclusive);
  // min <= r <= max.
  static float Range(float min, float max);
  // 0 <= r <= 1.
  static float value();
  static std::uint32_t NextU32();
};

}  // namespace engine
