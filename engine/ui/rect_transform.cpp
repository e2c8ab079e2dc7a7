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
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::rootCanvas() const {
  Canvas* found = nullptr;
  for (Transform* t = transform(); t; t = t->parent())
    if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) found = c;
  return found;
}

namespace detail_rect {

// The most a fixed-size element can keep of the UI scale so that its rectangle, offset from its
// anchor point `ref`, stays inside the parent's rectangle P; never below 1 / UiScale::factor.
float FitWithin(const Rect& P, Vector2 ref, Vector2 offset, const Rect& own) {
  const float floor = 1.f / UiScale::factor;
  float k = 1.f;
  auto limit = [&](float room, float reach) {
    // Room already used up by the unscaled layout is not this rule's business.
    if (reach > 1e-3f && room > 0.f) k = std::fmin(k, room / reach);
  };
  limit(P.xMax() - ref.x, offset.x + own.xMax());
  limit(ref.x - P.x, -(offset.x + own.x));
  limit(P.yMax() - ref.y, offset.y + own.yMax());
  limit(ref.y - P.y, -(offset.y + own.y));
  return std::fmax(floor, k);
}

}  // namespace detail_rect

RectTransform::Frame RectTransform::ComputeFrame() const {
  Frame parent;
  RectTransform* p = parentRect();
  Canvas* rootOfParent = p && !p->parentRect() ? p->gameObject()->GetComponent<Canvas>() : nullptr;
  if (p && rootOfParent && !followsUiScale) {
    // A layer that keeps in step with the world: the root canvas without the UI scale.
    Vector2 size{Screen::width / rootOfParent->screenScaleFactor(), Screen::height / rootOfParent->screenScaleFactor()};
    parent.origin = {Screen::width * 0.5f, Screen::height * 0.5f};
    parent.scale = {rootOfParent->screenScaleFactor(), rootOfParent->screenScaleFactor()};
    parent.local = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
    parent.wholeCanvas = true;
  } else if (p) {
    parent = p->ComputeFrame();
  } else if (Canvas* c = gameObject()->GetComponent<Canvas>()) {
    // A root canvas covers the screen whatever its own layout fields say.
    Frame f;
    Vector2 size = c->size();
    f.origin = {Screen::width * 0.5f, Screen::height * 0.5f};
    float s = c->scaleFactor();
    f.scale = {s, s};
    f.local = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
    f.wholeCanvas = true;
    return f;
  } else {
    parent.origin = {0.f, 0.f};
    parent.local = Rect(0.f, 0.f, float(Screen::width), float(Screen::height));
  }
  const Rect& P = parent.local;
  Vector2 aMin{P.x + anchorMin.x * P.width, P.y + anchorMin.y * P.height};
  Vector2 aMax{P.x + anchorMax.x * P.width, P.y + anchorMax.y * P.height};
  Vector2 size = (aMax - aMin) + sizeDelta;
  Vector2 ref{aMin.x + (aMax.x - aMin.x) * pivot.x, aMin.y + (aMax.y - aMin.y) * pivot.y};
  Vector3 lp = transform()->localPosition;
  Vector3 ls = transform()->localScale;
  Rect local(-size.x * pivot.x, -size.y * pivot.y, size.x, size.y);
  // Shrinks a fixed-size element of a canvas-wide layer back towards its unscaled size where
  // the UI scale would push it past the screen (tweened offsets do not count).
  const bool pointAnchors = anchorMin.x == anchorMax.x && anchorMin.y == anchorMax.y;
  const float k = parent.wholeCanvas && pointAnchors && UiScale::factor > 1.f
                      ? detail_rect::FitWithin(P, ref, anchoredPosition, Rect(local.x * ls.x, local.y * ls.y,
                                                                                  local.width * ls.x, local.height * ls.y))
                      : 1.f;
  Vector2 pivotPos = ref + (anchoredPosition + Vector2{lp.x, lp.y}) * k;

  Frame f;
  f.origin = parent.origin + Vector2::Scale(parent.scale, pivotPos);
  f.scale = Vector2::Scale(parent.scale, Vector2{ls.x * k, ls.y * k});
  f.local = local;
  f.wholeCanvas = parent.wholeCanvas && anchorMin.x == 0.f && anchorMin.y == 0.f && anchorMax.x == 1.f &&
                  anchorMax.y == 1.f && sizeDelta.x == 0.f && sizeDelta.y == 0.f && anchoredPosition.x == 0.f &&
                  anchoredPosition.y == 0.f && ls.x == 1.f && ls.y == 1.f;
  return f;
}

Rect RectTransform::rect() const { return ComputeFrame().local; }

Rect RectTransform::screenRect() const {
  Frame f = ComputeFrame();
  Vector2 a = f.origin + Vector2::Scale(f.scale, f.local.min());
  Vector2 b = f.origin + Vector2::Scale(f.scale, f.local.max());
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
  if (horizontal) sizeDelta.x = size - parentSize.x * (anchorMax.x - anchorMin.x);
  else sizeDelta.y = size - parentSize.y * (anchorMax.y - anchorMin.y);
}

int UiScale::Valid(int percent) {
  for (int p : kPercents)
    if (p == percent) return p;
  return 100;
}

float Canvas::scaleFactor() const { return screenScaleFactor() * UiScale::factor; }

float Canvas::screenScaleFactor() const {
  if (referenceResolution.x <= 0.f || referenceResolution.y <= 0.f || Screen::width <= 0 || Screen::height <= 0)
    return 1.f;
  float lw = std::log2(Screen::width / referenceResolution.x);
  float lh = std::log2(Screen::height / referenceResolution.y);
  float m = std::fmin(1.f, std::fmax(0.f, matchWidthOrHeight));
  return std::exp2(lw + (lh - lw) * m);
}

Vector2 Canvas::size() const {
  float s = scaleFactor();
  return {Screen::width / s, Screen::height / s};
}

}  // namespace engine
