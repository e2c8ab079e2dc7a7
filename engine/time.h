#pragma once
// Frame clock. Plain static fields: game code reads them all and writes only timeScale (and
// fixedDeltaTime / maximumDeltaTime when tuning). The engine samples the clock once per frame
// in 64-bit microseconds; the float fields mirror those counters.
#include <cstdint>

namespace engine {

struct Time {
  static inline float time = 0.f;               // scaled seconds since start (fixed time inside FixedUpdate)
  static inline float deltaTime = 0.f;          // scaled, capped at maximumDeltaTime; fixedDeltaTime inside FixedUpdate
  static inline float unscaledTime = 0.f;
  static inline float unscaledDeltaTime = 0.f;
  static inline float fixedTime = 0.f;
  static inline float timeScale = 1.f;          // 0 pauses everything scaled; a change applies from the next frame
  static inline float fixedDeltaTime = 0.02f;
  static inline float maximumDeltaTime = 1.f / 3.f;
  static inline int frameCount = 0;             // frames stepped so far; 1 during the first Step
  static inline bool inFixedTimeStep = false;

  static inline std::int64_t timeMicros = 0;
  static inline std::int64_t unscaledTimeMicros = 0;
  static inline std::int64_t fixedTimeMicros = 0;
  static inline std::int64_t deltaMicros = 0;   // scaled delta of the current frame
};

}  // namespace engine
