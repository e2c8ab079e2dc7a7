#include "engine/ui/pad_focus.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/modal.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace engine {
namespace detail_pad_focus {

struct State {
  Ref<Selectable> focused;
  int claimedFrame = -10;
  Ref<GameObject> overlay;  // a canvas above every other, with the four sides of the frame
  Rect shown;
};

State& S() {
  static State s;
  return s;
}

Rect ScreenRectOf(Selectable* b) {
  auto* rt = b->GetComponent<RectTransform>();
  return rt ? rt->screenRect() : Rect{};
}

bool Reachable(Selectable* b) {
  if (!b || b->isDestroying() || !b->isActiveAndEnabled() || !b->IsInteractable() ||
      !b->gameObject()->activeInHierarchy() || Modal::Blocks(b->gameObject()))
    return false;
  const Rect r = ScreenRectOf(b);
  const Vector2 c = r.center();
  if (r.width <= 0.f || r.height <= 0.f || c.x < 0.f || c.y < 0.f || c.x > Screen::width || c.y > Screen::height)
    return false;
  // What a click on its middle would reach: covered buttons are left out.
  Graphic* g = EventSystem::Raycast(c);
  return g && EventSystem::FindHandler<Selectable>(g->gameObject()) == b;
}

// The nearest widget in the direction, with sideways distance weighing double; those within
// 45 degrees of the direction come first, so a wide row above does not beat the next button
// along the same row.
Selectable* Nearest(const std::vector<Selectable*>& from, Selectable* current, Vector2 dir) {
  const Vector2 at = ScreenRectOf(current).center();
  for (const bool inCone : {true, false}) {
    Selectable* best = nullptr;
    float bestScore = 0.f;
    for (Selectable* b : from) {
      if (b == current) continue;
      const Vector2 d = ScreenRectOf(b).center() - at;
      const float along = d.x * dir.x + d.y * dir.y;
      const float aside = std::fabs(d.x * dir.y - d.y * dir.x);
      if (along < 1.f || (inCone && aside > along)) continue;
      const float score = along + 2.f * aside;
      if (!best || score < bestScore) {
        best = b;
        bestScore = score;
      }
    }
    if (best) return best;
  }
  return nullptr;
}

// The first widget in reading order: top row first, then left to right.
Selectable* First(const std::vector<Selectable*>& from) {
  Selectable* best = nullptr;
  for (Selectable* b : from) {
    if (!best) {
      best = b;
      continue;
    }
    const Vector2 c = ScreenRectOf(b).center(), o = ScreenRectOf(best).center();
    if (c.y > o.y + 1.f || (std::fabs(c.y - o.y) <= 1.f && c.x < o.x)) best = b;
  }
  return best;
}

void ShowFrame(const Rect& r) {
  State& s = S();
  s.shown = r;
  if (!s.overlay) {
    if (r.width <= 0.f) return;
    GameObject* root = GameObject::Create("PadFocus");
    root->AddComponent<RectTransform>();
    root->AddComponent<Canvas>()->sortingOrder = 30000;
    DontDestroyOnLoad(root);
    for (const char* side : {"Top", "Bottom", "Left", "Right"}) {
      GameObject* g = GameObject::Create(side, root->transform());
      auto* rt = g->AddComponent<RectTransform>();
      rt->anchorMin = rt->anchorMax = rt->pivot = {0.f, 0.f};
      auto* img = g->AddComponent<Image>();
      img->color = Color(1.f, 0.85f, 0.2f, 1.f);
      img->raycastTarget = false;
    }
    s.overlay = Ref<GameObject>(root);
  }
  GameObject* root = s.overlay.get();
  root->SetActive(r.width > 0.f);
  if (r.width <= 0.f) return;
  const float k = root->GetComponent<Canvas>()->scaleFactor();
  const float t = 4.f, pad = 4.f;  // thickness and gap, canvas units
  const float x = r.x / k - pad, y = r.y / k - pad, w = r.width / k + 2 * pad, h = r.height / k + 2 * pad;
  const Rect sides[] = {{x - t, y + h, w + 2 * t, t}, {x - t, y - t, w + 2 * t, t}, {x - t, y, t, h}, {x + w, y, t, h}};
  for (int i = 0; i < 4; ++i) {
    auto* rt = root->transform()->GetChild(i)->gameObject()->GetComponent<RectTransform>();
    rt->anchoredPosition = {sides[i].x, sides[i].y};
    rt->sizeDelta = {sides[i].width, sides[i].height};
  }
}

}  // namespace detail_pad_focus

using detail_pad_focus::S;

void PadFocus::Install() { Engine::AddPhaseHook(FramePhase::Buttons, &PadFocus::Step); }

void PadFocus::Claim() { S().claimedFrame = Time::frameCount; }

Selectable* PadFocus::focused() { return S().focused.get(); }

Rect PadFocus::shownRect() { return S().shown; }

std::vector<Selectable*> PadFocus::Reachable() {
  std::vector<Selectable*> out;
  for (Selectable* b : FindObjectsOfType<Selectable>())
    if ((dynamic_cast<Button*>(b) || dynamic_cast<Toggle*>(b) || dynamic_cast<Slider*>(b)) && detail_pad_focus::Reachable(b))
      out.push_back(b);
  return out;
}

void PadFocus::Step() {
  using detail_pad_focus::ShowFrame;
  auto& s = S();
  // Claimed in the last frame's updates: the game screen still has the controller. (Equality,
  // so a clock started again does not leave an old claim standing.)
  const bool claimed = s.claimedFrame == Time::frameCount || s.claimedFrame == Time::frameCount - 1;
  if (claimed || Input::lastDevice() != InputDevice::Pad) {
    ShowFrame({});
    return;
  }
  const std::vector<Selectable*> reachable = Reachable();
  Selectable* current = s.focused.get();
  if (current && std::find(reachable.begin(), reachable.end(), current) == reachable.end()) current = nullptr;

  static constexpr struct {
    PadButton button;
    Vector2 dir;
  } kMoves[] = {{PadButton::DpadUp, {0.f, 1.f}},
                {PadButton::DpadDown, {0.f, -1.f}},
                {PadButton::DpadLeft, {-1.f, 0.f}},
                {PadButton::DpadRight, {1.f, 0.f}}};
  for (const auto& m : kMoves) {
    if (!Input::GetPadButtonDown(m.button)) continue;
    Input::UsePadButton(m.button);
    // The first move shows the focus where reading starts; later ones move it, except that
    // left and right move a slider's value.
    auto* slider = dynamic_cast<Slider*>(current);
    if (!current) current = detail_pad_focus::First(reachable);
    else if (slider && m.dir.y == 0.f) {
      const float step = slider->wholeNumbers ? 1.f : (slider->maxValue - slider->minValue) / 10.f;
      slider->SetValue(slider->value() + (m.dir.x > 0.f ? step : -step));
    } else if (Selectable* next = detail_pad_focus::Nearest(reachable, current, m.dir)) current = next;
  }
  if (Input::GetPadButtonDown(PadButton::A)) {
    Input::UsePadButton(PadButton::A);
    if (!current) current = detail_pad_focus::First(reachable);
    else if (auto* b = dynamic_cast<Button*>(current)) b->Press();
    else if (auto* t = dynamic_cast<Toggle*>(current)) t->SetIsOn(!t->isOn);
  }
  if (Input::GetPadButtonDown(PadButton::B)) {
    Input::UsePadButton(PadButton::B);
    for (Selectable* w : reachable)
      if (auto* b = dynamic_cast<Button*>(w);
          b && std::find(backNames.begin(), backNames.end(), b->gameObject()->name) != backNames.end()) {
        b->Press();
        break;
      }
  }
  s.focused = Ref<Selectable>(current);
  // A press may have closed the screen the focus was on; the frame follows next frame.
  ShowFrame(current && detail_pad_focus::Reachable(current) ? detail_pad_focus::ScreenRectOf(current) : Rect{});
}

void PadFocus::Reset() {
  auto& s = S();
  s.focused = nullptr;
  s.claimedFrame = -10;
  s.shown = {};
  s.overlay = nullptr;
}

}  // namespace engine
