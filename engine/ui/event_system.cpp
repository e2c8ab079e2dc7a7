#include "engine/ui/event_system.h"
#include "engine/ui/modal.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_walk.h"

namespace engine {

namespace detail_ui {

struct CanvasEntry {
  Canvas* canvas;
  int order;
};

void FindCanvases(GameObject* g, std::vector<CanvasEntry>& out, int& counter) {
  if (!g->activeInHierarchy()) return;
  if (Canvas* c = g->GetComponent<Canvas>(); c && c->isActiveAndEnabled()) {
    out.push_back({c, counter++});
    return;  // nested canvases draw as part of their root canvas
  }
  for (Transform* child : g->transform()->children()) FindCanvases(child->gameObject(), out, counter);
}

Rect Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

void Walk(GameObject* g, float alpha, bool blocks, const Rect* clip, std::vector<UiItem>& out) {
  if (!g->activeInHierarchy() || g->isDestroying()) return;
  if (CanvasGroup* cg = g->GetComponent<CanvasGroup>(); cg && cg->isActiveAndEnabled()) {
    alpha *= cg->alpha;
    blocks = blocks && cg->blocksRaycasts;
  }
  Rect inner;
  const Rect* childClip = clip;
  if (RectTransform* rt = g->GetComponent<RectTransform>()) {
    Rect r = rt->screenRect();
    const float scale = std::fabs(rt->ComputeFrame().scale.y);
    const bool hidden = clip && !clip->Overlaps(r);
    for (Graphic* gr : g->GetComponents<Graphic>()) {
      if (hidden || !gr->isActiveAndEnabled() || gr->isDestroying()) continue;
      UiItem item;
      item.draw.graphic = gr;
      item.draw.screenRect = r;
      item.draw.alpha = alpha;
      item.draw.scale = scale;
      if (clip) {
        item.draw.clipped = true;
        item.draw.clip = *clip;
      }
      item.raycastable = blocks && gr->raycastTarget;
      out.push_back(item);
    }
    // What a scroll view holds shows only through its viewport.
    if (ScrollRect* sr = g->GetComponent<ScrollRect>(); sr && sr->isActiveAndEnabled()) {
      RectTransform* view = sr->viewport.get() ? sr->viewport.get() : rt;
      inner = clip ? Intersect(*clip, view->screenRect()) : view->screenRect();
      childClip = &inner;
    }
  }
  for (Transform* child : g->transform()->children()) Walk(child->gameObject(), alpha, blocks, childClip, out);
}

void CollectUi(std::vector<UiItem>& out) {
  std::vector<CanvasEntry> canvases;
  int counter = 0;
  for (GameObject* root : Engine::Roots()) FindCanvases(root, canvases, counter);
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const CanvasEntry& a, const CanvasEntry& b) { return a.canvas->sortingOrder < b.canvas->sortingOrder; });
  for (const auto& c : canvases) Walk(c.canvas->gameObject(), 1.f, true, nullptr, out);
}

struct PointerState {
  bool pressed = false;
  bool dragging = false;
  bool eligibleForClick = false;
  Ref<GameObject> pressObject;  // topmost target at the press
  Ref<Component> clickHandler;
  Ref<Component> dragHandler;
  Vector2 pressPos, lastPos;
  bool havePos = false;
};

struct QueuedClick {
  Ref<Component> handler;
  PointerEventData data;
};

struct EventState {
  PointerState pointer;
  std::vector<QueuedClick> clicks;
  Ref<InputField> selected;
};

EventState& S() {
  static EventState s;
  return s;
}

template <class H>
Component* HandlerComponent(GameObject* g) {
  H* h = EventSystem::FindHandler<H>(g);
  return h ? dynamic_cast<Component*>(h) : nullptr;
}

template <class H>
H* As(const Ref<Component>& c) {
  Component* p = c.get();
  if (!p || !p->isActiveAndEnabled() || p->isDestroying()) return nullptr;
  return dynamic_cast<H*>(p);
}

PointerEventData MakeData(Vector2 pos) {
  auto& p = S().pointer;
  PointerEventData d;
  d.position = pos;
  d.delta = p.havePos ? pos - p.lastPos : Vector2{};
  d.pressPosition = p.pressPos;
  d.dragging = p.dragging;
  d.pointerPress = p.pressObject;
  if (Graphic* g = EventSystem::Raycast(pos)) d.pointerCurrentRaycast = g->gameObject();
  return d;
}

void OnMove(Vector2 pos) {
  auto& p = S().pointer;
  if (p.pressed) {
    if (!p.dragging && p.dragHandler && Vector2::Distance(pos, p.pressPos) >= EventSystem::dragThreshold) {
      p.dragging = true;
      p.eligibleForClick = false;
      PointerEventData d = MakeData(pos);
      d.dragging = true;
      if (GameObject* g = p.pressObject.get())
        if (auto* h = EventSystem::FindHandler<IBeginDragHandler>(g)) h->OnBeginDrag(d);
    }
    if (p.dragging) {
      PointerEventData d = MakeData(pos);
      if (auto* h = As<IDragHandler>(p.dragHandler)) h->OnDrag(d);
    }
  }
  p.lastPos = pos;
  p.havePos = true;
}

void OnDown(Vector2 pos) {
  auto& s = S();
  auto& p = s.pointer;
  if (p.havePos && pos != p.lastPos) OnMove(pos);
  Graphic* hit = EventSystem::Raycast(pos);
  GameObject* obj = hit ? hit->gameObject() : nullptr;
  // A modal screen owns the pointer: a press outside it goes nowhere.
  if (obj && Modal::Blocks(obj)) obj = nullptr;
  if (InputField* sel = s.selected.get()) {
    if (!obj || EventSystem::FindHandler<InputField>(obj) != sel) sel->DeactivateInputField();
  }
  p = PointerState{};
  p.pressed = true;
  p.eligibleForClick = true;
  p.pressPos = pos;
  p.lastPos = pos;
  p.havePos = true;
  p.pressObject = obj;
  if (!obj) return;
  p.clickHandler = HandlerComponent<IPointerClickHandler>(obj);
  p.dragHandler = HandlerComponent<IDragHandler>(obj);
  PointerEventData d = MakeData(pos);
  if (auto* h = EventSystem::FindHandler<IPointerDownHandler>(obj)) h->OnPointerDown(d);
}

void OnUp(Vector2 pos) {
  auto& s = S();
  if (s.pointer.havePos && pos != s.pointer.lastPos) OnMove(pos);
  PointerState p = s.pointer;
  s.pointer = PointerState{};
  s.pointer.lastPos = pos;
  s.pointer.havePos = true;
  if (!p.pressed) return;
  PointerEventData d;
  d.position = pos;
  d.pressPosition = p.pressPos;
  d.pointerPress = p.pressObject;
  d.dragging = p.dragging;
  Graphic* hitNow = EventSystem::Raycast(pos);
  if (hitNow) d.pointerCurrentRaycast = hitNow->gameObject();
  if (GameObject* g = p.pressObject.get())
    if (auto* h = EventSystem::FindHandler<IPointerUpHandler>(g)) h->OnPointerUp(d);
  if (p.eligibleForClick && p.clickHandler && hitNow &&
      HandlerComponent<IPointerClickHandler>(hitNow->gameObject()) == p.clickHandler.get())
    s.clicks.push_back({p.clickHandler, d});
  if (p.dragging) {
    if (GameObject* g = p.pressObject.get())
      if (auto* h = EventSystem::FindHandler<IEndDragHandler>(g)) h->OnEndDrag(d);
  }
}

void OnWheel(Vector2 pos, Vector2 delta) {
  Graphic* hit = EventSystem::Raycast(pos);
  if (!hit) return;
  PointerEventData d;
  d.position = pos;
  d.scrollDelta = delta;
  d.pointerCurrentRaycast = hit->gameObject();
  if (auto* h = EventSystem::FindHandler<IScrollHandler>(hit->gameObject())) h->OnScroll(d);
}

}  // namespace detail_ui

std::vector<Graphic*> EventSystem::RaycastAll(Vector2 point) {
  std::vector<detail_ui::UiItem> items;
  detail_ui::CollectUi(items);
  std::vector<Graphic*> out;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->raycastable && it->draw.screenRect.Contains(point) && (!it->draw.clipped || it->draw.clip.Contains(point))) out.push_back(const_cast<Graphic*>(it->draw.graphic));
  return out;
}

Graphic* EventSystem::Raycast(Vector2 point) {
  auto all = RaycastAll(point);
  return all.empty() ? nullptr : all.front();
}

bool EventSystem::IsPointerOverGameObject() { return Raycast({Input::mouseX(), Input::mouseY()}) != nullptr; }

void EventSystem::ProcessPointer() {
  using T = InputEvent::Type;
  for (const InputEvent& e : Input::Events()) {
    switch (e.type) {
      case T::PointerMove: detail_ui::OnMove({e.x, e.y}); break;
      case T::PointerDown:
        if (e.button == 0) detail_ui::OnDown({e.x, e.y});
        break;
      case T::PointerUp:
        if (e.button == 0) detail_ui::OnUp({e.x, e.y});
        break;
      case T::Wheel: detail_ui::OnWheel({Input::mouseX(), Input::mouseY()}, {e.wheelX, e.wheelY}); break;
      case T::Text:
        if (InputField* f = detail_ui::S().selected.get()) f->HandleTyping(e.text, 0, false);
        break;
      case T::KeyDown:
        if (InputField* f = detail_ui::S().selected.get()) {
          if (e.key == KeyCode::Backspace) f->HandleTyping({}, 1, false);
          else if (!e.repeat && (e.key == KeyCode::Return || e.key == KeyCode::KeypadEnter)) f->HandleTyping({}, 0, true);
        }
        break;
      case T::KeyUp:
      case T::PadDown:
      case T::PadUp: break;
    }
  }
}

void EventSystem::DispatchClicks() {
  auto clicks = std::move(detail_ui::S().clicks);
  detail_ui::S().clicks.clear();
  for (auto& c : clicks)
    if (auto* h = detail_ui::As<IPointerClickHandler>(c.handler)) h->OnPointerClick(c.data);
}

void EventSystem::Install() {
  Engine::AddPhaseHook(FramePhase::UIPointer, &EventSystem::ProcessPointer);
  Engine::AddPhaseHook(FramePhase::Buttons, &EventSystem::DispatchClicks);
}

void EventSystem::Reset() { detail_ui::S() = detail_ui::EventState{}; }

InputField* EventSystem::currentSelected() { return detail_ui::S().selected.get(); }

void EventSystem::SetSelected(InputField* field) {
  InputField* prev = detail_ui::S().selected.get();
  if (prev == field) return;
  detail_ui::S().selected = field;
  if (prev) prev->onEndEdit.Invoke(prev->text);
}

}  // namespace engine
