/*
 * Turns requests such as a click, swipe or typed text into input events pushed with a delay in
 * frames. Each request reserves its frames through Take, which moves one shared free-frame mark
 * forward, so gestures asked for in the same frame play one after another. Click first has
 * ReachPoint probe the widget's screen rectangle with the event system's raycast and the modal
 * check, and queues nothing when every probe fails.
 */
#include "engine/ui/ui_click.h"

#include <algorithm>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/modal.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui_click {

namespace detail_ui_click {

// The frame from which the next queued press may start. A frame count that went back means
// the engine started again (Engine::Reset): the place of the last run's queue means nothing.
int& FreeFrame() {
  static int frame = 0;
  static int seen = 0;
  if (Time::frameCount < seen) frame = 0;
  seen = Time::frameCount;
  return frame;
}

// Frames from now until the queue is free, and the queue taken for `frames` more.
int Take(int frames) {
  // A reference, so the assignment below moves the shared mark. At frame 100 with the mark at 103,
  // Take(2) returns 3 and leaves the mark at 105; a mark already passed gives a delay of 0.
  int& free = FreeFrame();
  const int start = std::max(0, free - Time::frameCount);
  free = Time::frameCount + start + frames;
  return start;
}

// Climbs from the hit object to its ancestors, so a hit on a label inside a button counts as the
// button. A null hit gives false.
bool Within(const GameObject* hit, const GameObject* target) {
  const Transform* goal = target->transform();
  for (const Transform* t = hit ? hit->transform() : nullptr; t; t = t->parent())
    if (t == goal) return true;
  return false;
}

const GameObject* Landing(Vector2 p) {
  Graphic* hit = EventSystem::Raycast(p);
  const GameObject* obj = hit ? hit->gameObject() : nullptr;
  return obj && Modal::Blocks(obj) ? nullptr : obj;
}

}  // namespace detail_ui_click

std::optional<Vector2> ReachPoint(const Component* widget) {
  if (!widget || widget->isDestroying() || !widget->isActiveAndEnabled()) return std::nullopt;
  const GameObject* target = widget->gameObject();
  if (!target->activeInHierarchy()) return std::nullopt;
  const auto* rt = target->GetComponent<RectTransform>();
  if (!rt) return std::nullopt;
  const Rect r = rt->screenRect();
  // An empty rectangle would collapse all the probes onto one line or point.
  if (r.width <= 0.f || r.height <= 0.f) return std::nullopt;
  // The centre first, then points towards the edges, as a player aims at what is visible.
  static constexpr float kAt[][2] = {{0.5f, 0.5f},  {0.3f, 0.5f},  {0.7f, 0.5f},  {0.5f, 0.3f},  {0.5f, 0.7f},
                                     {0.2f, 0.2f},  {0.8f, 0.2f},  {0.2f, 0.8f},  {0.8f, 0.8f},  {0.04f, 0.5f},
                                     {0.96f, 0.5f}, {0.5f, 0.04f}, {0.5f, 0.96f}, {0.04f, 0.04f}, {0.96f, 0.96f}};
  for (const auto& a : kAt) {
    const Vector2 p{r.x + r.width * a[0], r.y + r.height * a[1]};
    if (detail_ui_click::Within(detail_ui_click::Landing(p), target)) return p;
  }
  return std::nullopt;
}

std::string BlockedBy(const Component* widget) {
  if (!widget) return "nothing";
  if (ReachPoint(widget)) return "";
  const GameObject* target = widget->gameObject();
  if (!target->activeInHierarchy()) return "hidden";
  const auto* rt = target->GetComponent<RectTransform>();
  if (!rt) return "not on screen";
  const Rect r = rt->screenRect();
  Graphic* hit = EventSystem::Raycast({r.x + r.width * 0.5f, r.y + r.height * 0.5f});
  // Asked about the target, not the hit, so a modal that shuts the widget out is named even when
  // another graphic lies under its centre.
  if (Modal::Blocks(target)) return Modal::Top() ? Modal::Top()->gameObject()->name : "a modal screen";
  return hit ? hit->gameObject()->name : "nothing under it";
}

void ClickAt(Vector2 p) {
  const int at = detail_ui_click::Take(2);
  Input::Push(InputEvent::Move(p.x, p.y), at);
  Input::Push(InputEvent::Down(p.x, p.y), at);
  // The release falls in the second reserved frame, so the next gesture cannot start before it.
  Input::Push(InputEvent::Up(p.x, p.y), at + 1);
}

bool Click(const Component* widget) {
  auto p = ReachPoint(widget);
  if (!p) return false;
  ClickAt(*p);
  return true;
}

void Scroll(Vector2 at, float dy) {
  const int t = detail_ui_click::Take(2);
  Input::Push(InputEvent::Move(at.x, at.y), t);
  Input::Push(InputEvent::WheelEvent(0.f, dy), t + 1);
}

void Drag(Vector2 from, Vector2 to) {
  constexpr int kSteps = 8;
  // The press takes frame t, the moves t+1 to t+8 and the release t+9; the eleventh reserved
  // frame, t+10, stays idle before the next gesture.
  const int t = detail_ui_click::Take(kSteps + 3);
  Input::Push(InputEvent::Move(from.x, from.y), t);
  Input::Push(InputEvent::Down(from.x, from.y), t);
  for (int i = 1; i <= kSteps; ++i) {
    const float f = float(i) / float(kSteps);
    Input::Push(InputEvent::Move(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f), t + i);
  }
  Input::Push(InputEvent::Up(to.x, to.y), t + kSteps + 1);
}

void Tap(KeyCode key) {
  const int at = detail_ui_click::Take(2);
  Input::Push(InputEvent::KeyDownEvent(key), at);
  Input::Push(InputEvent::KeyUpEvent(key), at + 1);
}

void Type(const std::string& text) {
  const int at = detail_ui_click::Take(1);
  Input::Push(InputEvent::TextEvent(text), at);
}

// The mark also covers reserved frames that hold no event, such as the idle one after a drag.
bool Busy() { return detail_ui_click::FreeFrame() > Time::frameCount || Input::HasPendingScript(); }

// Clears only the mark; events already pushed stay with Input.
void Reset() { detail_ui_click::FreeFrame() = 0; }

}  // namespace engine::ui_click
