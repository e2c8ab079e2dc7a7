#pragma once
// Interactive widgets. A widget reacts only while it is interactable, active and enabled, and
// no CanvasGroup above it says otherwise.
#include <string>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Graphic;
class RectTransform;

class Selectable : public Behaviour {
 public:
  bool interactable = true;
  Ref<Graphic> targetGraphic;
  bool IsInteractable() const;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  UiEvent<> onClick;
  void OnPointerClick(PointerEventData& e) override;
  // Raises onClick as a click would (autoplay, keyboard shortcuts); false when not interactable.
  bool Press();
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  bool isOn = true;
  Ref<ToggleGroup> group;
  Ref<Graphic> graphic;  // the check mark, shown while on
  UiEvent<bool> onValueChanged;

  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on);
  void OnPointerClick(PointerEventData& e) override;
  void Awake() override;
  void OnEnable() override;

 private:
  void Apply(bool on, bool notify);
  friend class ToggleGroup;
};

class ToggleGroup : public Behaviour {
 public:
  bool allowSwitchOff = false;
  bool AnyTogglesOn() const;
  // Called by a toggle turning on: the others of the group turn off.
  void NotifyToggleOn(Toggle* on);
};

class Slider : public Selectable, public IPointerDownHandler, public IDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
  float minValue = 0.f;
  float maxValue = 1.f;
  bool wholeNumbers = false;
  Direction direction = Direction::LeftToRight;
  Ref<RectTransform> fillRect;    // its anchorMax follows the value
  Ref<RectTransform> handleRect;  // its anchors follow the value
  UiEvent<float> onValueChanged;

  float value() const { return value_; }
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void SetNormalizedValue(float t);

  void OnPointerDown(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEnable() override;

  float value_ = 0.f;  // serialised as "value"

 private:
  void Set(float v, bool notify);
  void UpdateVisuals();
  void FollowPointer(const PointerEventData& e);
};

REGISTER_COMPONENT(Button, "Button", interactable, targetGraphic)
REGISTER_COMPONENT(Toggle, "Toggle", interactable, targetGraphic, isOn, group, graphic)
REGISTER_COMPONENT(ToggleGroup, "ToggleGroup", allowSwitchOff)
// The value is stored as "value" and clamped when the slider wakes.
[[maybe_unused]] inline const bool engine_component_registered_Slider = detail_prefab::RegisterType<Slider>(
    "Slider", {detail_prefab::MakeField("interactable", &Slider::interactable),
               detail_prefab::MakeField("targetGraphic", &Slider::targetGraphic),
               detail_prefab::MakeField("minValue", &Slider::minValue),
               detail_prefab::MakeField("maxValue", &Slider::maxValue),
               detail_prefab::MakeField("wholeNumbers", &Slider::wholeNumbers),
               detail_prefab::MakeField("direction", &Slider::direction),
               detail_prefab::MakeField("fillRect", &Slider::fillRect),
               detail_prefab::MakeField("handleRect", &Slider::handleRect),
               detail_prefab::MakeField("value", &Slider::value_)});

}  // namespace engine
