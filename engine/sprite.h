#pragma once
// A picture in the world, drawn by the cameras that see its layer.
#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"
#include "engine/time.h"

#include <algorithm>

namespace engine {

class SpriteRenderer : public Behaviour {
 public:
  Sprite sprite;
  Color color = Color::white();
  bool flipX = false;
  bool flipY = false;
  int sortingOrder = 0;
  Vector2 size{1.f, 1.f};  // world units before the transform's scale
  float flash = 0.f;       // 0..1 white overlay for hit flashes
  // Unscaled time of the last hit (negative: none). Only drawing reads it: a short flash and a
  // push back, so what is hit shows it without the battle itself changing.
  float hitAt = -1.f;
  float hitPush = -1.f;  // -1: pushed to the left, +1: to the right
  void MarkHit(float push);
};

inline void SpriteRenderer::MarkHit(float push) {
  hitAt = Time::unscaledTime;
  hitPush = push < 0 ? -1.f : 1.f;
}

// A short shake of what the cameras show (boss hits). Drawing only; off when disabled.
struct ScreenShake {
  static inline bool enabled = true;
  static inline float until = 0.f;     // unscaled time
  static inline float strength = 0.f;  // world units
  static void Kick(float worldUnits, float seconds) {
    if (!enabled) return;
    strength = std::max(worldUnits, Time::unscaledTime < until ? strength : 0.f);
    until = std::max(until, Time::unscaledTime + seconds);
  }
};

REGISTER_COMPONENT(SpriteRenderer, "SpriteRenderer", sprite, color, flipX, flipY, sortingOrder, size, flash)

}  // namespace engine
