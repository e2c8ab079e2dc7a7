#pragma once
// Pointer handling for the UI, run in the engine's frame phase 1: the frame's input events
// are taken in arrival order; a press goes to the topmost raycast target under the pointer
// (the last one drawn), and each event to the first component up its parent chain that
// handles it. A press and release on the same handler is a click unless a drag began in
// between; clicks are delivered in the Buttons phase, after all pointer handling.
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/math_types.h"

namespace engine {

class Graphic;
class InputField;

struct PointerEventData {
  Vector2 position;       // screen pixels
  Vector2 delta;          // since the previous pointer event
  Vector2 pressPosition;
  Vector2 scrollDelta;
  int button = 0;
  bool dragging = false;
  Ref<GameObject> pointerPress;       // the object that took the press
  Ref<GameObject> pointerCurrentRaycast;  // topmost target under the pointer
};

struct IPointerDownHandler { virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData& e) = 0; };
struct IPointerUpHandler { virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData& e) = 0; };
struct IPointerClickHandler { virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData& e) = 0; };
struct IBeginDragHandler { virtual ~IBeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData& e) = 0; };
struct IDragHandler { virtual ~IDragHandler() = default; virtual void OnDrag(PointerEventData& e) = 0; };
struct IEndDragHandler { virtual ~IEndDragHandler() = default; virtual void OnEndDrag(PointerEventData& e) = 0; };
struct IScrollHandler { virtual ~IScrollHandler() = default; virtual void OnScroll(PointerEventData& e) = 0; };

class EventSystem {
 public:
  // Raycast targets under the point, topmost first. Inactive objects, disabled graphics,
  // raycastTarget=false and subtrees of a CanvasGroup that does not block raycasts are skipped.
  static std::vector<Graphic*> RaycastAll(Vector2 screenPoint);
  static Graphic* Raycast(Vector2 screenPoint);
  // True when the pointer is over a raycast target (game input ignores such presses).
  static bool IsPointerOverGameObject();

  // Phase hooks (Install adds them; tests may call them directly).
  static void ProcessPointer();
  static void DispatchClicks();
  static void Install();
  static void Reset();

  // Pixels the pointer must move after a press before a drag begins.
  static inline float dragThreshold = 10.f;

  // Keyboard focus (an InputField); empty when nothing is being edited.
  static InputField* currentSelected();
  static void SetSelected(InputField* field);

  // First component of type H on `g` or its parents that is active and enabled.
  template <class H>
  static H* FindHandler(GameObject* g) {
    for (; g; g = g->transform()->parent() ? g->transform()->parent()->gameObject() : nullptr)
      for (Component* c : g->GetAllComponents())
        if (auto* h = dynamic_cast<H*>(c); h && c->isActiveAndEnabled() && !c->isDestroying()) return h;
    return nullptr;
  }
};

}  // namespace engine
