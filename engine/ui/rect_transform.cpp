/*
 * Turns an element's anchors, pivot and size into a screen-space frame and derives rectangles and
 * point conversions from it. ComputeFrame recurses up the parent rectangles to a canvas or the
 * bare screen; no result is cached, so each query walks the chain again and reflects the current
 * fields. The canvas scale enters at the root and is multiplied by the local scales on the way
 * down.
 */
#include "engine/ui/rect_transform.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"

namespace engine {

RectTransform* RectTransform::parentRect() const {
  Transform* t = transform();
  Transform* p = t ? t->parent() : nullptr;
  // Looks at the direct parent only: a plain object in between ends the chain.
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::rootCanvas() const {
  Canvas* found = nullptr;
  // There is no early exit, so the topmost canvas wins over nested ones.
  for (Transform* t = transform(); t; t = t->parent())
    if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) found = c;
  return found;
}

RectTransform::Frame RectTransform::ComputeFrame() const {
  Frame parent;
  if (RectTransform* p = parentRect()) {
    parent = p->ComputeFrame();
  } else if (Canvas* c = gameObject()->GetComponent<Canvas>()) {
    // A root canvas covers the screen whatever its own layout fields say.
    Frame f;
    Vector2 size = c->size();
    f.origin = {Screen::width * 0.5f, Screen::height * 0.5f};
    float s = c->scaleFactor();
    f.scale = {s, s};
    f.local = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
    return f;
  } else {
    // With neither a parent rectangle nor a canvas, the screen acts as the parent, one unit per
    // pixel.
    parent.origin = {0.f, 0.f};
    parent.local = Rect(0.f, 0.f, float(Screen::width), float(Screen::height));
  }
  const Rect& P = parent.local;
  Vector2 aMin{P.x + anchorMin.x * P.width, P.y + anchorMin.y * P.height};
  Vector2 aMax{P.x + anchorMax.x * P.width, P.y + anchorMax.y * P.height};
  // In a parent 800 wide, anchors 0 and 1 with sizeDelta.x = -20 give a width of 780.
  Vector2 size = (aMax - aMin) + sizeDelta;
  Vector2 ref{aMin.x + (aMax.x - aMin.x) * pivot.x, aMin.y + (aMax.y - aMin.y) * pivot.y};
  Vector3 lp = transform()->localPosition;
  Vector2 pivotPos = ref + anchoredPosition + Vector2{lp.x, lp.y};
  Vector3 ls = transform()->localScale;

  Frame f;
  f.origin = parent.origin + Vector2::Scale(parent.scale, pivotPos);
  f.scale = Vector2::Scale(parent.scale, Vector2{ls.x, ls.y});
  // The pivot sits at (0, 0): a width of 200 with pivot 0.25 runs from -50 to 150.
  f.local = Rect(-size.x * pivot.x, -size.y * pivot.y, size.x, size.y);
  return f;
}

Rect RectTransform::rect() const { return ComputeFrame().local; }

Rect RectTransform::screenRect() const {
  Frame f = ComputeFrame();
  Vector2 a = f.origin + Vector2::Scale(f.scale, f.local.min());
  Vector2 b = f.origin + Vector2::Scale(f.scale, f.local.max());
  // A negative scale swaps the corners; reordering them keeps the size positive.
  return Rect::MinMax(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y));
}

Vector2 RectTransform::ScreenToLocal(Vector2 screen) const {
  Frame f = ComputeFrame();
  auto div = [](float v, float s) { return s == 0.f ? 0.f : v / s; };
  return {div(screen.x - f.origin.x, f.scale.x), div(screen.y - f.origin.y, f.scale.y)};
}

Vector2 RectTransform::LocalToScreen(Vector2 local) const {
  Frame f = ComputeFrame();
  return f.origin + Vector2::Scale(f.scale, local);
}

void RectTransform::SetSizeWithCurrentAnchors(bool horizontal, float size) {
  Vector2 parentSize{float(Screen::width), float(Screen::height)};
  if (RectTransform* p = parentRect()) parentSize = p->rect().size();
  // Inverts the size formula of ComputeFrame: 780 wanted in a parent 800 wide with anchors 0 and 1
  // gives -20.
  if (horizontal) sizeDelta.x = size - parentSize.x * (anchorMax.x - anchorMin.x);
  else sizeDelta.y = size - parentSize.y * (anchorMax.y - anchorMin.y);
}

float Canvas::scaleFactor() const {
  if (referenceResolution.x <= 0.f || referenceResolution.y <= 0.f || Screen::width <= 0 || Screen::height <= 0)
    return 1.f;
  float lw = std::log2(Screen::width / referenceResolution.x);
  float lh = std::log2(Screen::height / referenceResolution.y);
  float m = std::fmin(1.f, std::fmax(0.f, matchWidthOrHeight));
  // Blending logarithms treats doubling and halving as opposites: ratios 2 and 0.5 at m = 0.5 give
  // 1, not 1.25.
  return std::exp2(lw + (lh - lw) * m);
}

Vector2 Canvas::size() const {
  float s = scaleFactor();
  return {Screen::width / s, Screen::height / s};
}

}  // namespace engine
