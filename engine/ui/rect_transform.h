#pragma once
// Layout of a UI element inside its parent's rectangle. The anchors are fractions of the
// parent's rectangle; with equal anchors the element has the size sizeDelta, otherwise it
// stretches between the anchors and sizeDelta is added. anchoredPosition places the pivot
// relative to the anchor point (the anchors' corners mixed by the pivot). The transform's
// localPosition is added on top (tweens move UI through it) and its localScale scales the
// element about its pivot. Rotation is not applied to UI. Units are canvas units; screenRect
// converts through the canvas scale to screen pixels (origin bottom left).
#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"

namespace engine {

class Canvas;

class RectTransform : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 sizeDelta{100.f, 100.f};
  Vector2 anchoredPosition{0.f, 0.f};
  // False for layers that must stay in step with the world (lane buttons over the lanes, damage
  // numbers over their targets): they keep the canvas's own scale whatever the UI scale says.
  bool followsUiScale = true;

  // The element's rectangle in its own units, relative to its pivot (like the local rect).
  Rect rect() const;
  // The element's rectangle in screen pixels.
  Rect screenRect() const;
  // Parent's RectTransform, nullptr at the top of a UI tree.
  RectTransform* parentRect() const;
  Canvas* rootCanvas() const;

  // Screen pixels <-> the element's local units (relative to its pivot).
  Vector2 ScreenToLocal(Vector2 screen) const;
  Vector2 LocalToScreen(Vector2 local) const;

  void SetSizeWithCurrentAnchors(bool horizontal, float size);

  // Screen-space frame: screen = origin + scale * local.
  struct Frame {
    Vector2 origin;  // screen position of the pivot
    Vector2 scale{1.f, 1.f};
    Rect local;      // rectangle relative to the pivot, own units
    // Set for the root canvas and what is stretched over its parent all the way up: the
    // fixed-size parts in it are kept on screen when the UI scale grows them. `screen` is the
    // canvas in this frame's units.
    bool stretched = false;
    Rect screen;
    // The rectangle in screen pixels.
    Rect ScreenRect() const;
  };
  Frame ComputeFrame() const;
  // The same frame for a walk down the tree that has its parent's already: `parent` is
  // parentRect(), `parentFrame` its frame (may be null when the parent is the top of the tree
  // and this layer keeps the world's scale) and `parentCanvas` the parent's Canvas when the
  // parent is the top of the tree.
  Frame ComputeFrameIn(const RectTransform* parent, const Frame* parentFrame, const Canvas* parentCanvas) const;
};

REGISTER_COMPONENT(RectTransform, "RectTransform", anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition, followsUiScale)

}  // namespace engine
