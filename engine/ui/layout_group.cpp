/*
 * Places the active children that have a RectTransform into a grid of equal cells. LateUpdate
 * calls Rebuild, so anchors, pivots, sizes and positions set on them elsewhere are overwritten on
 * its next run.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/ui/rect_transform.h"

namespace engine {

void GridLayoutGroup::Rebuild() {
  auto* own = gameObject()->GetComponent<RectTransform>();
  if (!own) return;
  const int per = std::max(1, constraintCount);
  int index = 0;
  for (Transform* child : transform()->children()) {
    GameObject* g = child->gameObject();
    if (!g->activeSelf()) continue;
    auto* r = g->GetComponent<RectTransform>();
    if (!r) continue;
    const int line = index / per;
    const int pos = index % per;
    const int col = horizontal ? line : pos;
    const int row = horizontal ? pos : line;
    r->anchorMin = r->anchorMax = {0.f, 1.f};
    r->pivot = {0.f, 1.f};
    r->sizeDelta = cellSize;
    r->anchoredPosition = {padding + col * (cellSize.x + spacing.x), -padding - row * (cellSize.y + spacing.y)};
    // Skipped children take no cell.
    ++index;
  }
  if (!fitContent) return;
  // Rounds up: 7 children at 3 per line need 3 lines.
  const int lines = (index + per - 1) / per;
  if (horizontal) {
    const float w = 2 * padding + lines * cellSize.x + std::max(0, lines - 1) * spacing.x;
    own->sizeDelta.x = w;
  } else {
    const float h = 2 * padding + lines * cellSize.y + std::max(0, lines - 1) * spacing.y;
    own->sizeDelta.y = h;
  }
}

void GridLayoutGroup::LateUpdate() { Rebuild(); }

}  // namespace engine
