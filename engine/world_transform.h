#pragma once
// An object's place in the world from its chain of parents. Engine-internal; inline, because
// the broad phase asks for every collider's every fixed step.
#include <cmath>

#include "engine/math_types.h"
#include "engine/transform.h"

namespace engine::detail_game_object {

struct TRS {
  Vector3 pos;
  float rot = 0.f;
  Vector3 scale{1.f, 1.f, 1.f};
};

inline Vector3 Rotate(const Vector3& v, float degrees) {
  if (degrees == 0.f) return v;
  float r = degrees * Mathf::Deg2Rad;
  float c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

inline TRS WorldOf(const Transform* t) {
  TRS out;
  out.pos = t->localPosition;
  out.rot = t->localEulerAngles.z;
  out.scale = t->localScale;
  for (const Transform* p = t->parent(); p; p = p->parent()) {
    out.pos = p->localPosition + Rotate(Vector3::Scale(p->localScale, out.pos), p->localEulerAngles.z);
    out.rot += p->localEulerAngles.z;
    out.scale = Vector3::Scale(p->localScale, out.scale);
  }
  return out;
}

}  // namespace engine::detail_game_object
