/*
 * Fills a map from the keys 1 to 15 with stateless functions of one float, so a caller picks a
 * curve by key and evaluates it later. Apart from the constant first curve, the arithmetic runs in
 * double and is narrowed to float on return.
 */
#include "battle/rate_curves.h"

#include <cmath>

namespace detail_rate_curves {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfSqrt3 = 0.8660254037844386;

// Two decimals, halves to even (the default rounding mode of nearbyint).
double Round2(double v) { return std::nearbyint(v * 100.0) / 100.0; }

}  // namespace detail_rate_curves

std::map<int, RateCurve> BuildRateCurves() {
  using namespace detail_rate_curves;
  std::map<int, RateCurve> f;
  f[1] = [](float) { return 1.f; };
  f[2] = [](float x) { return static_cast<float>(0.01 * x + 0.75); };
  f[3] = [](float x) { return static_cast<float>(0.02 * x + 0.5); };
  // Sawtooth with period 20 for x from 0 up: x = 10 gives 1.2, and x = 20 drops back to 0.8.
  f[4] = [](float x) { return static_cast<float>(0.4 * std::fmod(x / 10.0, 2.0) + 0.8); };
  f[5] = [](float x) { return static_cast<float>(0.4 * std::fmod((x + 10.0) / 10.0, 2.0) + 0.8); };
  f[6] = [](float x) { return static_cast<float>(std::fmod(x / 10.0, 2.0) + 0.5); };
  f[7] = [](float x) { return static_cast<float>(std::fmod((x + 10.0) / 10.0, 2.0) + 0.5); };
  // Slow climb with a jump every 50: x = 49 gives 1.09, x = 50 gives 2.0.
  f[8] = [](float x) {
    return static_cast<float>(0.01 * x + 0.6 + 0.9 * std::floor(x / 50.0));
  };
  f[9] = [](float x) {
    return static_cast<float>(0.75 * std::floor(0.5 * std::fmod(x / 10.0, 3.0)) + 0.75);
  };
  // Dividing by sin 60° makes x = 10 give 1.4.
  f[10] = [](float x) {
    return static_cast<float>(0.4 * std::sin(kPi * x / 30.0) / kHalfSqrt3 + 1.0);
  };
  f[11] = f[10];
  f[12] = [](float x) {
    return static_cast<float>(Round2(6.0 * std::log(x + 10.0) / 20.394761769974377));
  };
  f[13] = [](float x) {
    return static_cast<float>(Round2(6.0 * std::log(x / 10.0 + 2.0) / 8.525161361065415));
  };
  f[14] = [](float x) {
    return static_cast<float>(0.2 * std::floor(x / 30.0) + 0.7 + 0.2 * std::fmod(x / 10.0, 3.0));
  };
  f[15] = [](float x) {
    return static_cast<float>(0.1 * std::floor(x / 20.0) + 0.8 + 0.2 * std::fmod(x / 10.0, 2.0));
  };
  return f;
}
