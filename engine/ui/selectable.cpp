/*
 * Implements the state changes of buttons, toggles and sliders. Pointer input passes through
 * IsInteractable, while the value setters do not, so code can change a widget the user cannot. The
 * setters with and without notification meet in Toggle::Apply or Slider::Set, which store the
 * state and update the visuals before raising the event. A toggle turning on also tells its group,
 * which turns the others off through the same Apply.
 */
#include "engine/ui/selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine {

bool Selectable::IsInteractable() const {
  if (!interactable || !isActiveAndEnabled() || isDestroying()) return false;
  // Starts at the widget's own object; one enabled, non-interactable group on the way up is enough
  // to block it.
  for (Transform* t = transform(); t; t = t->parent())
    if (CanvasGroup* g = t->gameObject()->GetComponent<CanvasGroup>(); g && g->isActiveAndEnabled() && !g->interactable)
      return false;
  return true;
}

void Button::OnPointerClick(PointerEventData&) { Press(); }

bool Button::Press() {
  if (!IsInteractable()) return false;
  onClick.Invoke();
  return true;
}

// ---- toggle ----

void Toggle::Awake() {
  // Apply would return early here because the state is unchanged, so the mark is set directly.
  if (Graphic* g = graphic.get()) g->SetEnabled(isOn);
}

void Toggle::OnEnable() {
  if (isOn)
    if (ToggleGroup* g = group.get()) g->NotifyToggleOn(this);
}

void Toggle::SetIsOn(bool on) { Apply(on, true); }
void Toggle::SetIsOnWithoutNotify(bool on) { Apply(on, false); }

void Toggle::Apply(bool on, bool notify) {
  if (isOn == on) return;
  isOn = on;
  if (Graphic* g = graphic.get()) g->SetEnabled(on);
  // The group is told before this toggle's own event, so listeners hear the others turn off first.
  if (on)
    if (ToggleGroup* g = group.get()) g->NotifyToggleOn(this);
  if (notify) onValueChanged.Invoke(on);
}

void Toggle::OnPointerClick(PointerEventData&) {
  if (!IsInteractable()) return;
  ToggleGroup* g = group.get();
  // Only clicks are held back; SetIsOn(false) can still leave the group with none on.
  if (isOn && g && !g->allowSwitchOff) return;  // the group keeps one toggle on
  SetIsOn(!isOn);
}

bool ToggleGroup::AnyTogglesOn() const {
  for (Toggle* t : FindObjectsOfType<Toggle>())
    if (t->group.get() == this && t->isOn) return true;
  return false;
}

void ToggleGroup::NotifyToggleOn(Toggle* on) {
  // The others raise their events even if this toggle was set without notification. Turning off
  // does not call the group again, so there is no recursion.
  for (Toggle* t : FindObjectsOfType<Toggle>())
    if (t != on && t->group.get() == this && t->isOn) t->Apply(false, true);
}

// ---- slider ----

float Slider::normalizedValue() const {
  if (maxValue == minValue) return 0.f;
  // Also works for a reversed range: minValue 10, maxValue 0 and value 4 give 0.6.
  return std::clamp((value_ - minValue) / (maxValue - minValue), 0.f, 1.f);
}

void Slider::SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * std::clamp(t, 0.f, 1.f)); }

void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

void Slider::Set(float v, bool notify) {
  if (std::isnan(v)) return;
  // std::clamp needs its bounds in order, and minValue may be the larger one.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  if (v == value_) {
    // The limits or direction may have changed even though the value did not.
    UpdateVisuals();
    return;
  }
  value_ = v;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

void Slider::OnEnable() {
  float v = value_;
  value_ = std::nanf("");  // force the clamp and the visuals without a notification
  Set(v, false);
  // A stored NaN makes Set return early, so value_ is still NaN here.
  if (std::isnan(value_)) value_ = minValue;
}

void Slider::UpdateVisuals() {
  float t = normalizedValue();
  bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
  bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  if (RectTransform* f = fillRect.get()) {
    if (vertical) {
      f->anchorMin.y = reverse ? 1.f - t : 0.f;
      f->anchorMax.y = reverse ? 1.f : t;
    } else {
      // RightToLeft at t = 0.25 fills from 0.75 to 1, with the handle at 0.75.
      f->anchorMin.x = reverse ? 1.f - t : 0.f;
      f->anchorMax.x = reverse ? 1.f : t;
    }
  }
  if (RectTransform* h = handleRect.get()) {
    float at = reverse ? 1.f - t : t;
    if (vertical) h->anchorMin.y = h->anchorMax.y = at;
    else h->anchorMin.x = h->anchorMax.x = at;
  }
}

void Slider::FollowPointer(const PointerEventData& e) {
  RectTransform* rt = GetComponent<RectTransform>();
  if (!rt || !IsInteractable()) return;
  Rect r = rt->screenRect();
  bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
  bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  float span = vertical ? r.height : r.width;
  if (span <= 0.f) return;
  // On a slider starting at x = 100 and 200 wide, a pointer at 150 gives 0.25, or 0.75 when
  // reversed.
  float t = vertical ? (e.position.y - r.y) / span : (e.position.x - r.x) / span;
  t = std::clamp(t, 0.f, 1.f);
  SetNormalizedValue(reverse ? 1.f - t : t);
}

void Slider::OnPointerDown(PointerEventData& e) { FollowPointer(e); }
void Slider::OnDrag(PointerEventData& e) { FollowPointer(e); }

}  // namespace engine
