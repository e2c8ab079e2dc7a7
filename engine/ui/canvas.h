#pragma once
// Top of a UI tree. A root canvas covers the screen; its units follow the reference
// resolution, scaled to the screen by mixing the width and height ratios (matchWidthOrHeight:
// 0 width, 1 height) in log space, like a canvas scaler. The player's UI scale multiplies it.
#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"

#include <vector>

namespace engine {

namespace detail_ui {
// Every canvas made (created or copied) is listed here, so that finding the root canvases
// does not walk every object of the world. Entries of freed canvases read null.
class ListedCanvas : public Behaviour {
 protected:
  ListedCanvas();
  ListedCanvas(const ListedCanvas& o);
};
// The list, with the entries of freed canvases dropped.
const std::vector<Ref<Component>>& ListedCanvases();
}  // namespace detail_ui

class Canvas : public detail_ui::ListedCanvas {
 public:
  Vector2 referenceResolution{1280.f, 720.f};
  float matchWidthOrHeight = 0.5f;
  int sortingOrder = 0;

  // The screen's scale times the UI scale.
  float scaleFactor() const;
  // The screen's scale alone.
  float screenScaleFactor() const;
  // Size of the canvas in canvas units.
  Vector2 size() const;
};

// The player's UI scale (1, 1.25 or 1.5) for every root canvas. Elements grow with it as far
// as the screen holds them: a fixed-size element on a canvas-wide layer that would reach past
// the screen is drawn smaller (never below its unscaled size), offset and all, so a panel made
// for the whole screen stays whole.
struct UiScale {
  static inline float factor = 1.f;
  static constexpr int kPercents[] = {100, 125, 150};
  // `percent` when it is one of kPercents, else 100.
  static int Valid(int percent);
  static void SetPercent(int percent) { factor = Valid(percent) / 100.f; }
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
