#pragma once
// The UI in drawing order, shared by the renderer's walk and the event system's hit test.
#include <vector>

#include "engine/render.h"

namespace engine::detail_ui {

struct UiItem {
  UiDrawItem draw;
  bool raycastable = false;  // raycastTarget, and no CanvasGroup above blocks it
};

// Root canvases by sorting order (hierarchy order breaking ties), each subtree depth first.
void CollectUi(std::vector<UiItem>& out);

}  // namespace engine::detail_ui
