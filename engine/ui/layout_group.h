#pragma once
// Lays out the active children of its object in a grid of equal cells, row by row from the
// top left, and sizes its own rectangle to hold them (so a scroll view's content grows with
// its list). One column makes a vertical list; `horizontal` fills column by column instead.
#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"

namespace engine {

class GridLayoutGroup : public Behaviour {
 public:
  Vector2 cellSize{100.f, 100.f};
  Vector2 spacing{0.f, 0.f};
  float padding = 0.f;
  int constraintCount = 1;  // columns (rows when horizontal)
  bool horizontal = false;
  bool fitContent = true;   // grow the own rectangle along the list's direction

  // Positions the children now; also done every frame before drawing.
  void Rebuild();
  void LateUpdate() override;
};

REGISTER_COMPONENT(GridLayoutGroup, "GridLayoutGroup", cellSize, spacing, padding, constraintCount, horizontal,
                   fitContent)

}  // namespace engine
