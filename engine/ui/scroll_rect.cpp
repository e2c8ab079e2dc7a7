/*
 * Scrolls by moving the content's anchoredPosition, with content and view measured as screen
 * rectangles. Drag and wheel input become a delta for ScrollBy, which moves, clamps and then
 * raises onValueChanged; SetNormalizedPosition works out its target from the slack instead. An
 * offset of 0 means the left and top edges are aligned, and an offset equal to the slack means the
 * far end is reached. No scroll position is stored: it is derived from the current rectangles on
 * each call.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/rect_transform.h"

namespace engine {

RectTransform* ScrollRect::View() const {
  if (RectTransform* v = viewport.get()) return v;
  return GetComponent<RectTransform>();
}

// Both measured in screen pixels, then turned into the content's own units.
Vector2 ScrollRect::Slack() const {
  RectTransform* c = content.get();
  RectTransform* v = View();
  if (!c || !v) return {};
  Rect cr = c->screenRect(), vr = v->screenRect();
  // Content 500 high in a view 300 high can travel 200; content that fits gets 0.
  return {std::max(0.f, cr.width - vr.width), std::max(0.f, cr.height - vr.height)};
}

// x: how far the content's left edge is left of the view's; y: how far its top edge is above.
Vector2 ScrollRect::Offset() const {
  RectTransform* c = content.get();
  RectTransform* v = View();
  if (!c || !v) return {};
  Rect cr = c->screenRect(), vr = v->screenRect();
  return {vr.x - cr.x, cr.yMax() - vr.yMax()};
}

void ScrollRect::Clamp() {
  RectTransform* c = content.get();
  if (!c) return;
  Vector2 slack = Slack(), off = Offset();
  // Without slack the range is 0 to 0, which pins the content to the left and top edges.
  Vector2 want{std::clamp(off.x, 0.f, slack.x), std::clamp(off.y, 0.f, slack.y)};
  RectTransform::Frame f = c->ComputeFrame();
  // A scale of 0 is replaced by 1 to avoid a division by zero.
  float sx = f.scale.x == 0.f ? 1.f : f.scale.x, sy = f.scale.y == 0.f ? 1.f : f.scale.y;
  // Moving the content right reduces x offset; moving it up increases y offset.
  c->anchoredPosition.x -= (want.x - off.x) / sx;
  // At scale 1, an offset of 250 with a slack of 200 moves the content down by 50.
  c->anchoredPosition.y += (want.y - off.y) / sy;
}

void ScrollRect::ScrollBy(Vector2 delta) {
  RectTransform* c = content.get();
  if (!c) return;
  Vector2 before = normalizedPosition();
  Vector2 pos = c->anchoredPosition;
  if (horizontal) c->anchoredPosition.x += delta.x;
  if (vertical) c->anchoredPosition.y += delta.y;
  Clamp();
  if (c->anchoredPosition != pos || normalizedPosition() != before) onValueChanged.Invoke(normalizedPosition());
}

Vector2 ScrollRect::normalizedPosition() const {
  Vector2 slack = Slack(), off = Offset();
  float x = slack.x > 0.f ? std::clamp(off.x / slack.x, 0.f, 1.f) : 0.f;
  // Flipped so that the top is 1: an offset of 50 with a slack of 200 gives 0.75.
  float y = slack.y > 0.f ? std::clamp(1.f - off.y / slack.y, 0.f, 1.f) : 0.f;
  return {x, y};
}

void ScrollRect::SetNormalizedPosition(Vector2 p) {
  RectTransform* c = content.get();
  if (!c) return;
  Vector2 slack = Slack(), off = Offset();
  // The reverse of normalizedPosition: p.y = 0.25 with a slack of 200 wants an offset of 150.
  Vector2 want{std::clamp(p.x, 0.f, 1.f) * slack.x, (1.f - std::clamp(p.y, 0.f, 1.f)) * slack.y};
  RectTransform::Frame f = c->ComputeFrame();
  float sx = f.scale.x == 0.f ? 1.f : f.scale.x, sy = f.scale.y == 0.f ? 1.f : f.scale.y;
  Vector2 before = c->anchoredPosition;
  if (horizontal) c->anchoredPosition.x -= (want.x - off.x) / sx;
  if (vertical) c->anchoredPosition.y += (want.y - off.y) / sy;
  if (c->anchoredPosition != before) onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::OnBeginDrag(PointerEventData&) { dragging_ = true; }

void ScrollRect::OnDrag(PointerEventData& e) {
  RectTransform* c = content.get();
  if (!c) return;
  RectTransform::Frame f = c->ComputeFrame();
  float sx = f.scale.x == 0.f ? 1.f : f.scale.x, sy = f.scale.y == 0.f ? 1.f : f.scale.y;
  // The pointer delta is divided by the scale so that the content keeps up with the pointer.
  ScrollBy({e.delta.x / sx, e.delta.y / sy});
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnScroll(PointerEventData& e) {
  // The wheel turned away from the user (positive y) shows what is above.
  Vector2 d{e.scrollDelta.x * scrollSensitivity, -e.scrollDelta.y * scrollSensitivity};
  // A view that scrolls only vertically also accepts sideways wheel movement when there is no
  // vertical one.
  if (vertical && !horizontal) d = {0.f, -(e.scrollDelta.y != 0.f ? e.scrollDelta.y : e.scrollDelta.x) * scrollSensitivity};
  ScrollBy(d);
}

}  // namespace engine
