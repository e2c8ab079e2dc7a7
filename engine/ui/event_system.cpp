#include "engine/ui/event_system.h"
#include "engine/ui/modal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>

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

// Which of the parts the walks read a component is, and where each part sits in it, worked out
// once per component type: a dynamic_cast for each part and component on every walk was most
// of a hit test's time. A part's place in an object of a given type is the same in every
// object of that type.
enum : std::uint8_t { kRect = 1, kGroup = 2, kScroll = 4, kCanvas = 8, kGraphic = 16 };
enum { kRectAt, kGroupAt, kScrollAt, kCanvasAt, kGraphicAt, kParts };

struct TypeParts {
  std::uint8_t kind = 0;
  std::ptrdiff_t at[kParts] = {};  // from the Component to the part, for the parts in `kind`
};

template <class P>
void Find(Component* c, std::uint8_t bit, int slot, TypeParts& t) {
  if (P* p = dynamic_cast<P*>(c)) {
    t.kind |= bit;
    t.at[slot] = reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(c);
  }
}

const TypeParts& PartsOfType(Component* c) {
  // A small table by type address in front of the map: a walk meets the same few types.
  struct Slot {
    const std::type_info* type = nullptr;
    const TypeParts* parts = nullptr;
  };
  thread_local Slot recent[64];
  thread_local std::unordered_map<const std::type_info*, TypeParts> kinds;
  const std::type_info* type = &typeid(*c);
  Slot& slot = recent[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 63];
  if (slot.type == type) return *slot.parts;
  auto it = kinds.find(type);
  if (it == kinds.end()) {
    TypeParts t;
    Find<RectTransform>(c, kRect, kRectAt, t);
    Find<CanvasGroup>(c, kGroup, kGroupAt, t);
    Find<ScrollRect>(c, kScroll, kScrollAt, t);
    Find<Canvas>(c, kCanvas, kCanvasAt, t);
    Find<Graphic>(c, kGraphic, kGraphicAt, t);
    it = kinds.emplace(type, t).first;
  }
  slot = {type, &it->second};
  return it->second;
}

template <class P>
P* Part(Component* c, const TypeParts& t, int slot) {
  return reinterpret_cast<P*>(reinterpret_cast<char*>(c) + t.at[slot]);
}

// An object's parts as GetComponent finds them (the first of each; every Graphic in order).
struct UiParts {
  RectTransform* rect = nullptr;
  CanvasGroup* group = nullptr;
  ScrollRect* scroll = nullptr;
  Canvas* canvas = nullptr;
  // Every Graphic in order: the first few held here, so that a walk allocates nothing.
  static constexpr int kHeld = 4;
  Graphic* held[kHeld] = {};
  int count = 0;
  std::vector<Graphic*> more;

  void Add(Graphic* g) {
    if (count < kHeld) held[count] = g;
    else more.push_back(g);
    ++count;
  }
  Graphic* At(int i) const { return i < kHeld ? held[i] : more[i - kHeld]; }
};

void PartsOf(const GameObject* g, UiParts& out) {
  g->ForEachComponent([&](Component* c) {
    const TypeParts& t = PartsOfType(c);
    const std::uint8_t k = t.kind;
    if (!k) return;
    if ((k & kRect) && !out.rect) out.rect = Part<RectTransform>(c, t, kRectAt);
    if ((k & kGroup) && !out.group) out.group = Part<CanvasGroup>(c, t, kGroupAt);
    if ((k & kScroll) && !out.scroll) out.scroll = Part<ScrollRect>(c, t, kScrollAt);
    if ((k & kCanvas) && !out.canvas) out.canvas = Part<Canvas>(c, t, kCanvasAt);
    if (k & kGraphic) out.Add(Part<Graphic>(c, t, kGraphicAt));
  });
}

Canvas* CanvasOf(const GameObject* g) {
  Canvas* found = nullptr;
  g->ForEachComponent([&](Component* c) {
    if (found) return;
    if (const TypeParts& t = PartsOfType(c); t.kind & kCanvas) found = Part<Canvas>(c, t, kCanvasAt);
  });
  return found;
}

// Root canvases by sorting order, hierarchy order breaking ties. A root canvas is a shown
// canvas, the first of its object, with no shown canvas above it (nested ones draw as part of
// their root's); they come from the list of canvases, each placed in the hierarchy by its path
// of sibling indices, so that finding them does not walk every object of the world.
std::vector<CanvasEntry> SortedCanvases() {
  struct Found {
    Canvas* canvas;
    std::vector<std::size_t> path;  // from the root's place among the roots down to the canvas
  };
  std::vector<Found> found;
  std::vector<GameObject*> roots;
  for (const Ref<Component>& ref : ListedCanvases()) {
    auto* c = dynamic_cast<Canvas*>(ref.get());
    if (!c || !c->isActiveAndEnabled()) continue;
    GameObject* g = c->gameObject();
    if (CanvasOf(g) != c) continue;
    Found f{c, {}};
    bool nested = false;
    const Transform* t = g->transform();
    for (; t->parent(); t = t->parent()) {
      const Transform* p = t->parent();
      if (Canvas* above = CanvasOf(p->gameObject()); above && above->isActiveAndEnabled()) {
        nested = true;
        break;
      }
      const auto& siblings = p->children();
      f.path.push_back(static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), t) - siblings.begin()));
    }
    if (nested) continue;
    if (roots.empty()) roots = Engine::Roots();
    auto at = std::find(roots.begin(), roots.end(), t->gameObject());
    if (at == roots.end()) continue;
    f.path.push_back(static_cast<std::size_t>(at - roots.begin()));
    std::reverse(f.path.begin(), f.path.end());
    found.push_back(std::move(f));
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
  std::vector<CanvasEntry> canvases;
  canvases.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) canvases.push_back({found[i].canvas, static_cast<int>(i)});
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const CanvasEntry& a, const CanvasEntry& b) { return a.canvas->sortingOrder < b.canvas->sortingOrder; });
  return canvases;
}

Rect Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  // Rects that do not meet give a size of zero, not a negative one: spans 0..10 and 20..30 yield
  // x0 = 20, x1 = 10, and the max makes it 20..20.
  return Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

// The parent's layout as a walk down the tree found it, so that each frame is computed once
// (each element's frame computed from the top of the tree was the other half of a walk).
struct Above {
  const RectTransform* rect = nullptr;  // the parent's; null when it has none
  const RectTransform::Frame* frame = nullptr;
  const Canvas* topCanvas = nullptr;  // the parent's Canvas when the parent is the top of the tree
};

// One object's place in a walk: its frame and screen rectangle, the clip for its children and
// what its children see above them. `above` is null at the start of a walk.
struct Placed {
  RectTransform::Frame frame;
  Rect rect;
  bool hidden = false;
  Rect inner;
  const Rect* childClip = nullptr;
  Above forChildren;
};

void Place(const UiParts& parts, const Rect* clip, const Above* above, Placed& out) {
  out.childClip = clip;
  out.forChildren = Above{};
  if (!parts.rect) return;
  const RectTransform& rt = *parts.rect;
  out.frame = above ? rt.ComputeFrameIn(above->rect, above->frame, above->topCanvas) : rt.ComputeFrame();
  out.rect = out.frame.ScreenRect();
  out.hidden = clip && !clip->Overlaps(out.rect);
  const bool top = above ? above->rect == nullptr : rt.parentRect() == nullptr;
  out.forChildren = Above{&rt, &out.frame, top ? parts.canvas : nullptr};
  // What a scroll view holds shows only through its viewport.
  if (ScrollRect* sr = parts.scroll; sr && sr->isActiveAndEnabled()) {
    const RectTransform* view = sr->viewport.get() ? sr->viewport.get() : &rt;
    const Rect viewRect = view == &rt ? out.rect : view->screenRect();
    out.inner = clip ? Intersect(*clip, viewRect) : viewRect;
    out.childClip = &out.inner;
  }
}

void Walk(GameObject* g, float alpha, bool blocks, const Rect* clip, const Above* above, std::vector<UiItem>& out) {
  if (!g->activeInHierarchy() || g->isDestroying()) return;
  UiParts parts;
  PartsOf(g, parts);
  if (CanvasGroup* cg = parts.group; cg && cg->isActiveAndEnabled()) {
    alpha *= cg->alpha;
    blocks = blocks && cg->blocksRaycasts;
  }
  Placed at;
  Place(parts, clip, above, at);
  if (parts.rect) {
    const float scale = std::fabs(at.frame.scale.y);
    for (int i = 0; i < parts.count; ++i) {
      Graphic* gr = parts.At(i);
      if (at.hidden || !gr->isActiveAndEnabled() || gr->isDestroying()) continue;
      UiItem item;
      item.draw.graphic = gr;
      item.draw.screenRect = at.rect;
      item.draw.alpha = alpha;
      item.draw.scale = scale;
      if (clip) {
        item.draw.clipped = true;
        item.draw.clip = *clip;
      }
      item.raycastable = blocks && gr->raycastTarget;
      out.push_back(item);
    }
  }
  for (Transform* child : g->transform()->children())
    Walk(child->gameObject(), alpha, blocks, at.childClip, &at.forChildren, out);
}

// The topmost raycast target at `point` under `g`: the walk of CollectUi backwards, stopping
// at the first hit.
Graphic* Hit(GameObject* g, Vector2 point, bool blocks, const Rect* clip, const Above* above) {
  if (!g->activeInHierarchy() || g->isDestroying()) return nullptr;
  UiParts parts;
  PartsOf(g, parts);
  if (CanvasGroup* cg = parts.group; cg && cg->isActiveAndEnabled()) blocks = blocks && cg->blocksRaycasts;
  Placed at;
  Place(parts, clip, above, at);
  const auto& children = g->transform()->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (Graphic* hit = Hit((*it)->gameObject(), point, blocks, at.childClip, &at.forChildren)) return hit;
  if (!parts.rect || at.hidden || !blocks || !at.rect.Contains(point) || (clip && !clip->Contains(point))) return nullptr;
  for (int i = parts.count - 1; i >= 0; --i)
    if (Graphic* gr = parts.At(i); gr->raycastTarget && gr->isActiveAndEnabled() && !gr->isDestroying()) return gr;
  return nullptr;
}

void CollectUi(std::vector<UiItem>& out) {
  for (const auto& c : SortedCanvases()) Walk(c.canvas->gameObject(), 1.f, true, nullptr, nullptr, out);
}

// Record of one press, replaced at the next press and cleared at release. lastPos means something
// only while havePos is true.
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

// Converts the interface back to its Component, so it can be held in a Ref and compared by
// identity at release.
template <class H>
Component* HandlerComponent(GameObject* g) {
  H* h = EventSystem::FindHandler<H>(g);
  return h ? dynamic_cast<Component*>(h) : nullptr;
}

// Looks the handler up again at the time of use, since it may have been disabled or destroyed
// after it was stored. Callers must expect null.
template <class H>
H* As(const Ref<Component>& c) {
  Component* p = c.get();
  if (!p || !p->isActiveAndEnabled() || p->isDestroying()) return nullptr;
  return dynamic_cast<H*>(p);
}

PointerEventData MakeData(Vector2 pos, Graphic* hit) {
  auto& p = S().pointer;
  PointerEventData d;
  d.position = pos;
  d.delta = p.havePos ? pos - p.lastPos : Vector2{};
  d.pressPosition = p.pressPos;
  d.dragging = p.dragging;
  d.pointerPress = p.pressObject;
  if (hit) d.pointerCurrentRaycast = hit->gameObject();
  return d;
}

PointerEventData MakeData(Vector2 pos) { return MakeData(pos, EventSystem::Raycast(pos)); }

void OnMove(Vector2 pos) {
  auto& p = S().pointer;
  if (p.pressed) {
    // With the default threshold of 10, a press at (100,100) moved to (106,108) is exactly 10 away
    // and begins a drag. Without a drag handler no drag begins, so moving does not spoil the
    // click.
    if (!p.dragging && p.dragHandler && Vector2::Distance(pos, p.pressPos) >= EventSystem::dragThreshold) {
      p.dragging = true;
      p.eligibleForClick = false;
      PointerEventData d = MakeData(pos);
      d.dragging = true;
      if (GameObject* g = p.pressObject.get())
        if (auto* h = EventSystem::FindHandler<IBeginDragHandler>(g)) h->OnBeginDrag(d);
    }
    // Not an else branch: the move that begins a drag also delivers its first OnDrag.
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
  bool changed = false;  // what the press found may have changed under the pointer since
  if (InputField* sel = s.selected.get()) {
    if (!obj || EventSystem::FindHandler<InputField>(obj) != sel) {
      sel->DeactivateInputField();
      changed = true;
    }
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
  PointerEventData d = changed ? MakeData(pos) : MakeData(pos, hit);
  if (auto* h = EventSystem::FindHandler<IPointerDownHandler>(obj)) h->OnPointerDown(d);
}

void OnUp(Vector2 pos) {
  auto& s = S();
  // A jump between the last move and the release can thus still begin a drag, which cancels the
  // click.
  if (s.pointer.havePos && pos != s.pointer.lastPos) OnMove(pos);
  // The live state is reset before the handlers run, so they find the pointer released; the rest
  // of the method works on the copy. The position is kept for the next delta.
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
  // Handlers are compared, not graphics: pressing a button's label and releasing on its icon is
  // still a click when both resolve to the same handler.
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
  // The list is in draw order, so walking it backwards yields the topmost first. A clipped item
  // must contain the point in its clip as well, or scrolled-out parts would react.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->raycastable && it->draw.screenRect.Contains(point) && (!it->draw.clipped || it->draw.clip.Contains(point))) out.push_back(const_cast<Graphic*>(it->draw.graphic));
  return out;
}

Graphic* EventSystem::Raycast(Vector2 point) {
  const auto canvases = detail_ui::SortedCanvases();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it)
    if (Graphic* hit = detail_ui::Hit(it->canvas->gameObject(), point, true, nullptr, nullptr)) return hit;
  return nullptr;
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
  // The queue is taken out and emptied first, so the loop is unaffected if a handler alters the
  // shared list. Handlers disabled by an earlier click are skipped.
  auto clicks = std::move(detail_ui::S().clicks);
  detail_ui::S().clicks.clear();
  for (auto& c : clicks)
    if (auto* h = detail_ui::As<IPointerClickHandler>(c.handler)) h->OnPointerClick(c.data);
}

void EventSystem::Install() {
  Engine::AddPhaseHook(FramePhase::UIPointer, &EventSystem::ProcessPointer);
  Engine::AddPhaseHook(FramePhase::Buttons, &EventSystem::DispatchClicks);
}

// Drops the selection without invoking onEndEdit, unlike SetSelected.
void EventSystem::Reset() { detail_ui::S() = detail_ui::EventState{}; }

InputField* EventSystem::currentSelected() { return detail_ui::S().selected.get(); }

void EventSystem::SetSelected(InputField* field) {
  InputField* prev = detail_ui::S().selected.get();
  if (prev == field) return;
  // Stored before the callback, so a listener sees the new focus and a nested call does not end
  // the old field twice.
  detail_ui::S().selected = field;
  if (prev) prev->onEndEdit.Invoke(prev->text);
}

}  // namespace engine
