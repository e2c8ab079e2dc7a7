#pragma once
// A scroll view: dragging or the wheel moves `content` inside the viewport (the own rectangle
// when no viewport is set), clamped so the content never leaves a gap.
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_event.h"

namespace engine {

class RectTransform;

class ScrollRect : public Behaviour, public IBeginDragHandler, public IDragHandler, public IEndDragHandler,
                   public IScrollHandler {
 public:
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;
  bool horizontal = true;
  bool vertical = true;
  float scrollSensitivity = 30.f;  // canvas units per wheel step
  UiEvent<Vector2> onValueChanged;

  // 0..1 per axis: 0 left/bottom, 1 right/top; 0 when the content is not larger than the view.
  Vector2 normalizedPosition() const;
  void SetNormalizedPosition(Vector2 p);
  float horizontalNormalizedPosition() const { return normalizedPosition().x; }
  float verticalNormalizedPosition() const { return normalizedPosition().y; }
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition({v, normalizedPosition().y}); }
  void SetVerticalNormalizedPosition(float v) { SetNormalizedPosition({normalizedPosition().x, v}); }
  // Moves the content by a delta in canvas units, clamped.
  void ScrollBy(Vector2 delta);

  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override;

 private:
  RectTransform* View() const;
  // How far the content may move from its aligned position, per axis (>= 0).
  Vector2 Slack() const;
  Vector2 Offset() const;  // current displacement of the content from the aligned position
  void Clamp();
  bool dragging_ = false;
};

REGISTER_COMPONENT(ScrollRect, "ScrollRect", content, viewport, horizontal, vertical, scrollSensitivity)

}  // namespace engine
