#pragma once
// Top of a UI tree. A root canvas covers the screen; its units follow the reference
// resolution, scaled to the screen by mixing the width and height ratios (matchWidthOrHeight:
// 0 width, 1 height) in log space, like a canvas scaler.
#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"

namespace engine {

class Canvas : public Behaviour {
 public:
  Vector2 referenceResolution{1280.f, 720.f};
  float matchWidthOrHeight = 0.5f;
  int sortingOrder = 0;

  float scaleFactor() const;
  // Size of the canvas in canvas units.
  Vector2 size() const;
};

// Fades and blocks a subtree: alpha multiplies the drawn colour; interactable=false disables
// the selectables below; blocksRaycasts=false lets the pointer pass through.
class CanvasGroup : public Behaviour {
 public:
  float alpha = 1.f;
  bool interactable = true;
  bool blocksRaycasts = true;
};

REGISTER_COMPONENT(Canvas, "Canvas", referenceResolution, matchWidthOrHeight, sortingOrder)
REGISTER_COMPONENT(CanvasGroup, "CanvasGroup", alpha, interactable, blocksRaycasts)

}  // namespace engine
