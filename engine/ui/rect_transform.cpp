/*
 * Works out where UI rectangles land on the screen. A frame is computed on demand by recursing up
 * the parent rectangles to a root canvas or the bare screen, then placing each rectangle by its
 * anchors, pivot, offset and scale on the way back down. Size and coordinate queries read that
 * frame, so they reflect the current fields without a layout pass. The canvas functions at the end
 * supply the scale at the root, which combines the screen's fit to the reference resolution with
 * the user's UI scale; parts that this scale would push off the screen are shrunk again.
 */
#include "engine/ui/rect_transform.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"

namespace engine {

// Looks at the direct parent only: a parent without a RectTransform ends the chain, and this
// rectangle is then laid out as a root.
RectTransform* RectTransform::parentRect() const {
  Transform* t = transform();
  Transform* p = t ? t->parent() : nullptr;
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::rootCanvas() const {
  Canvas* found = nullptr;
  // The walk goes on past the first canvas found, so the outermost one wins over nested ones.
  for (Transform* t = transform(); t; t = t->parent())
    if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) found = c;
  return found;
}

namespace detail_rect {

// With both anchors at one point the parent's size adds nothing, and sizeDelta is the element's
// whole size.
bool PointAnchors(const RectTransform& rt) { return rt.anchorMin.x == rt.anchorMax.x && rt.anchorMin.y == rt.anchorMax.y; }

// The most of the UI scale a fixed-size element can keep so that its rectangle, offset from its
// anchor point, stays inside `screen` (the parent's units); 1 when it fits as it is.
float OwnFit(const RectTransform& rt, const Rect& P, const Rect& screen) {
  const Vector2 ref{P.x + rt.anchorMin.x * P.width, P.y + rt.anchorMin.y * P.height};
  const Vector3 lp = rt.transform()->localPosition, ls = rt.transform()->localScale;
  const Vector2 offset = rt.anchoredPosition + Vector2{lp.x, lp.y};
  // The element's rectangle around its pivot, in the parent's units and with its own scale
  // applied.
  const Rect own(-rt.sizeDelta.x * rt.pivot.x * ls.x, -rt.sizeDelta.y * rt.pivot.y * ls.y, rt.sizeDelta.x * ls.x,
                 rt.sizeDelta.y * ls.y);
  float k = 1.f;
  // Room is the distance from the anchor point to one screen edge, reach how far the element
  // extends that way. With 960 of room and a reach of 1000, k drops to 0.96; the smallest of the
  // four sides' results is kept.
  auto limit = [&](float room, float reach) {
    // Room already used up by the unscaled layout is not this rule's business.
    if (reach > 1e-3f && room > 0.f) k = std::fmin(k, room / reach);
  };
  limit(screen.xMax() - ref.x, offset.x + own.xMax());
  limit(ref.x - screen.x, -(offset.x + own.x));
  limit(screen.yMax() - ref.y, offset.y + own.yMax());
  limit(ref.y - screen.y, -(offset.y + own.y));
  return k;
}

// The fixed-size parts of one layer shrink together, by what the tightest of them needs, so a
// row or a panel of parts keeps its proportions; never below their unscaled size.
float LayerFit(const RectTransform& self, const RectTransform::Frame& parent) {
  float k = 1.f;
  Transform* p = self.transform()->parent();
  if (!p) return k;
  for (Transform* t : p->children()) {
    if (!t->gameObject()->activeSelf()) continue;
    auto* rt = t->gameObject()->GetComponent<RectTransform>();
    // The loop covers `self` too, when it is active. Stretched siblings are left out because their
    // size follows the parent, and layers that treat the UI scale differently do not shrink each
    // other.
    if (rt && rt->followsUiScale == self.followsUiScale && PointAnchors(*rt))
      k = std::fmin(k, OwnFit(*rt, parent.local, parent.screen));
  }
  // At a factor of 1.25 the floor is 0.8, and 0.8 * 1.25 = 1 cancels the UI scale exactly.
  return std::fmax(k, 1.f / UiScale::factor);
}

}  // namespace detail_rect

RectTransform::Frame RectTransform::ComputeFrame() const {
  RectTransform* p = parentRect();
  Canvas* rootOfParent = p && !p->parentRect() ? p->gameObject()->GetComponent<Canvas>() : nullptr;
  // Skips the parent's frame for a layer directly under a root canvas that ignores the UI scale,
  // since ComputeFrameIn builds a replacement for it.
  if (p && !(rootOfParent && !followsUiScale)) {
    const Frame pf = p->ComputeFrame();
    return ComputeFrameIn(p, &pf, rootOfParent);
  }
  return ComputeFrameIn(p, nullptr, rootOfParent);
}

RectTransform::Frame RectTransform::ComputeFrameIn(const RectTransform* p, const Frame* parentFrame,
                                                   const Canvas* rootOfParent) const {
  Frame parent;
  if (p && rootOfParent && !followsUiScale) {
    // A layer that keeps in step with the world: the root canvas without the UI scale.
    const float s = rootOfParent->screenScaleFactor();
    // The size is in canvas units, so that size times scale covers the screen: 1920x1080 at a
    // scale of 1.5 gives 1280x720, running from -640,-360 around the centre.
    Vector2 size{Screen::width / s, Screen::height / s};
    parent.origin = {Screen::width * 0.5f, Screen::height * 0.5f};
    parent.scale = {s, s};
    parent.local = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
  } else if (p) {
    parent = parentFrame ? *parentFrame : p->ComputeFrame();
  } else if (Canvas* c = gameObject()->GetComponent<Canvas>()) {
    // A root canvas covers the screen whatever its own layout fields say.
    Frame f;
    Vector2 size = c->size();
    f.origin = {Screen::width * 0.5f, Screen::height * 0.5f};
    float s = c->scaleFactor();
    f.scale = {s, s};
    f.local = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
    // Starts the chain of stretched layers: descendants that fill their parent pass `screen` on,
    // and LayerFit measures against it.
    f.stretched = true;
    f.screen = f.local;
    return f;
  } else {
    // With neither a parent rectangle nor a canvas, anchors are taken against the whole screen,
    // measured from its 0,0 corner.
    parent.origin = {0.f, 0.f};
    parent.local = Rect(0.f, 0.f, float(Screen::width), float(Screen::height));
  }
  const Rect& P = parent.local;
  // Anchors are fractions of the parent's rectangle. For a parent 800 wide starting at -400,
  // anchors 0.25 and 0.75 land at -200 and 200; a sizeDelta of -20 then makes the width 380, and a
  // pivot of 0.5 puts the reference point at 0.
  Vector2 aMin{P.x + anchorMin.x * P.width, P.y + anchorMin.y * P.height};
  Vector2 aMax{P.x + anchorMax.x * P.width, P.y + anchorMax.y * P.height};
  Vector2 size = (aMax - aMin) + sizeDelta;
  Vector2 ref{aMin.x + (aMax.x - aMin.x) * pivot.x, aMin.y + (aMax.y - aMin.y) * pivot.y};
  Vector3 lp = transform()->localPosition;
  Vector3 ls = transform()->localScale;
  // Where the UI scale would push a fixed-size part of a stretched layer past the screen, the
  // layer's parts are drawn smaller, offsets and all.
  const float k = parent.stretched && UiScale::factor > 1.f && detail_rect::PointAnchors(*this)
                      ? detail_rect::LayerFit(*this, parent)
                      : 1.f;
  // Only the offset is multiplied by k, not the anchor point, so a shrunk part stays attached to
  // the corner or edge it is anchored to.
  Vector2 pivotPos = ref + (anchoredPosition + Vector2{lp.x, lp.y}) * k;

  Frame f;
  f.origin = parent.origin + Vector2::Scale(parent.scale, pivotPos);
  // Putting k into the scale hands the shrinking down to children, while `local`, and so rect(),
  // keeps the unshrunk size.
  f.scale = Vector2::Scale(parent.scale, Vector2{ls.x * k, ls.y * k});
  f.local = Rect(-size.x * pivot.x, -size.y * pivot.y, size.x, size.y);
  // sizeDelta is not tested, so a layer inset from the edges still counts as stretched. Its own
  // scale must be 1, because the next step carries the screen bounds over by shifting alone.
  f.stretched = parent.stretched && anchorMin.x == 0.f && anchorMin.y == 0.f && anchorMax.x == 1.f &&
                anchorMax.y == 1.f && ls.x == 1.f && ls.y == 1.f;
  // Moves the screen bounds into this rectangle's coordinates, whose zero is the pivot: with the
  // pivot 30 to the right, a left edge at -640 becomes -670.
  if (f.stretched) f.screen = Rect(parent.screen.x - pivotPos.x, parent.screen.y - pivotPos.y, parent.screen.width,
                                   parent.screen.height);
  return f;
}

Rect RectTransform::rect() const { return ComputeFrame().local; }

Rect RectTransform::Frame::ScreenRect() const {
  Vector2 a = origin + Vector2::Scale(scale, local.min());
  Vector2 b = origin + Vector2::Scale(scale, local.max());
  // A negative scale swaps the corners, so they are sorted again to keep width and height
  // positive.
  return Rect::MinMax(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y));
}

Rect RectTransform::screenRect() const { return ComputeFrame().ScreenRect(); }

Vector2 RectTransform::ScreenToLocal(Vector2 screen) const {
  Frame f = ComputeFrame();
  // The inverse of LocalToScreen. An axis scaled to 0 has no inverse and gives 0, the pivot,
  // instead of a division by zero.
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
  // Solves the layout's size formula for sizeDelta: with a parent 800 wide, anchors 0.25 to 0.75
  // already give 400, so a requested 500 stores 100.
  if (horizontal) sizeDelta.x = size - parentSize.x * (anchorMax.x - anchorMin.x);
  else sizeDelta.y = size - parentSize.y * (anchorMax.y - anchorMin.y);
}

// A percentage that is not one of kPercents falls back to 100 and is not rounded to the nearest.
int UiScale::Valid(int percent) {
  for (int p : kPercents)
    if (p == percent) return p;
  return 100;
}

namespace detail_ui {

std::vector<Ref<Component>>& CanvasList() {
  // A function-local static exists from the first call, so a canvas constructed during static
  // initialisation can already register.
  static std::vector<Ref<Component>> list;
  return list;
}

ListedCanvas::ListedCanvas() { CanvasList().emplace_back(static_cast<Component*>(this)); }
// A copy is a separate object and must register itself, or a cloned canvas would be absent from
// the list.
ListedCanvas::ListedCanvas(const ListedCanvas& o) : Behaviour(o) { CanvasList().emplace_back(static_cast<Component*>(this)); }

const std::vector<Ref<Component>>& ListedCanvases() {
  auto& list = CanvasList();
  // Destroyed canvases are removed here, on reading. The result refers to the shared list, so
  // creating a canvas while walking it can invalidate the iteration.
  std::erase_if(list, [](const Ref<Component>& c) { return !c; });
  return list;
}

}  // namespace detail_ui

float Canvas::scaleFactor() const { return screenScaleFactor() * UiScale::factor; }

float Canvas::screenScaleFactor() const {
  if (referenceResolution.x <= 0.f || referenceResolution.y <= 0.f || Screen::width <= 0 || Screen::height <= 0)
    return 1.f;
  float lw = std::log2(Screen::width / referenceResolution.x);
  float lh = std::log2(Screen::height / referenceResolution.y);
  float m = std::fmin(1.f, std::fmax(0.f, matchWidthOrHeight));
  // Blending logarithms mixes the two ratios by multiplication: a width ratio of 2 and a height
  // ratio of 1 at a match of 0.5 give 2^0.5, about 1.41. A match of 0 follows the width alone, 1
  // the height.
  return std::exp2(lw + (lh - lw) * m);
}

Vector2 Canvas::size() const {
  // Dividing by the full scale means a larger UI scale leaves fewer canvas units to lay out in.
  float s = scaleFactor();
  return {Screen::width / s, Screen::height / s};
}

}  // namespace engine
