#pragma once
// A picture in the world, drawn by the cameras that see its layer.
#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"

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
};

REGISTER_COMPONENT(SpriteRenderer, "SpriteRenderer", sprite, color, flipX, flipY, sortingOrder, size, flash)

}  // namespace engine
