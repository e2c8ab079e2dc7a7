/*
 * Turns input events into per-frame state that game code can query. BeginFrame collects events
 * from the backend and the script queue and applies them in order to one shared state, which the
 * getters read. It must run once per frame before the getters, because it also clears the presses,
 * releases, wheel and text of the frame before. Push and the helpers built on it, such as Click
 * and Drag, only queue events for coming BeginFrame calls.
 */
#include "engine/input.h"

#include <algorithm>
#include <map>

namespace engine {
namespace detail_input {

// Held keys and buttons, the pointer position and the last device carry over between frames; the
// down and up sets, wheel, text and events last for one.
struct InputState {
  InputBackend* backend = nullptr;
  std::set<KeyCode> held, down, up;
  std::set<PadButton> padHeld, padDown;
  InputDevice last = InputDevice::Keyboard;
  bool buttons[3] = {};
  bool buttonsDown[3] = {}, buttonsUp[3] = {};
  float x = 0.f, y = 0.f;
  float wheelX = 0.f, wheelY = 0.f;
  std::string text;
  std::vector<InputEvent> events;
  // Scripted events by the frame they are due, relative to the frame counter.
  std::multimap<std::int64_t, InputEvent> script;
  // Raised at the end of BeginFrame, so between calls it is the number of the frame to come.
  std::int64_t frame = 0;
};

InputState& S() {
  static InputState s;
  return s;
}

// Keeps button numbers inside the three-element arrays.
bool ValidButton(int b) { return b >= 0 && b < 3; }

void Apply(InputState& s, const InputEvent& e) {
  using T = InputEvent::Type;
  switch (e.type) {
    case T::PadDown:
      // Tested before the insert into padHeld, otherwise no press would ever count as new. A
      // second PadDown while held adds no press.
      if (!s.padHeld.count(e.pad)) s.padDown.insert(e.pad);
      s.padHeld.insert(e.pad);
      s.last = InputDevice::Pad;
      break;
    case T::PadUp:
      s.padHeld.erase(e.pad);
      break;
    case T::KeyDown:
      s.last = InputDevice::Keyboard;
      // Auto-repeat keeps the key held but does not count as a new press.
      if (!e.repeat && !s.held.count(e.key)) s.down.insert(e.key);
      s.held.insert(e.key);
      break;
    case T::KeyUp:
      // erase returns 0 for a key that was not held, so a stray release is not reported.
      if (s.held.erase(e.key)) s.up.insert(e.key);
      break;
    case T::PointerMove:
      s.x = e.x;
      s.y = e.y;
      break;
    case T::PointerDown:
      // Only a press makes the pointer the last device; moving it or turning the wheel does not.
      s.last = InputDevice::Pointer;
      s.x = e.x;
      s.y = e.y;
      // An unknown button still updates the position and the device, but no button state.
      if (ValidButton(e.button)) {
        if (!s.buttons[e.button]) s.buttonsDown[e.button] = true;
        s.buttons[e.button] = true;
      }
      break;
    case T::PointerUp:
      s.x = e.x;
      s.y = e.y;
      if (ValidButton(e.button) && s.buttons[e.button]) {
        s.buttons[e.button] = false;
        s.buttonsUp[e.button] = true;
      }
      break;
    case T::Wheel:
      // Added up, since several wheel events can arrive in one frame.
      s.wheelX += e.wheelX;
      s.wheelY += e.wheelY;
      break;
    case T::Text:
      s.text += e.text;
      break;
  }
}

struct Named {
  KeyCode key;
  const char* name;
};

// Letters, digits and F-keys are spelled out in KeyName; these are the rest.
constexpr Named kNamed[] = {
    {KeyCode::Backspace, "Backspace"}, {KeyCode::Tab, "Tab"},           {KeyCode::Return, "Enter"},
    {KeyCode::Escape, "Esc"},          {KeyCode::Space, "Space"},       {KeyCode::Delete, "Delete"},
    {KeyCode::Insert, "Insert"},       {KeyCode::Home, "Home"},         {KeyCode::End, "End"},
    {KeyCode::PageUp, "PageUp"},       {KeyCode::PageDown, "PageDown"}, {KeyCode::UpArrow, "Up"},
    {KeyCode::DownArrow, "Down"},      {KeyCode::LeftArrow, "Left"},    {KeyCode::RightArrow, "Right"},
    {KeyCode::LeftShift, "LShift"},    {KeyCode::RightShift, "RShift"}, {KeyCode::LeftControl, "LCtrl"},
    {KeyCode::RightControl, "RCtrl"},  {KeyCode::LeftAlt, "LAlt"},      {KeyCode::RightAlt, "RAlt"},
    {KeyCode::KeypadEnter, "KeypadEnter"},
};

}  // namespace detail_input

using detail_input::S;

// The letter, digit and F-key branches need those enum values to be consecutive: F5 lies 4 after
// F1 and gives "F5". A key without a name gives an empty string.
std::string KeyName(KeyCode k) {
  const int v = static_cast<int>(k);
  if (k >= KeyCode::A && k <= KeyCode::Z) return std::string(1, char('A' + (v - int(KeyCode::A))));
  if (k >= KeyCode::Alpha0 && k <= KeyCode::Alpha9) return std::string(1, char('0' + (v - int(KeyCode::Alpha0))));
  if (k >= KeyCode::F1 && k <= KeyCode::F12) return "F" + std::to_string(v - int(KeyCode::F1) + 1);
  for (const auto& n : detail_input::kNamed)
    if (n.key == k) return n.name;
  return {};
}

KeyCode KeyFromName(std::string_view name) {
  // Needed because unnamed values yield an empty KeyName and would match an empty name.
  if (name.empty()) return KeyCode::None;
  // Searches through KeyName itself, so both directions agree. Matching is exact, including case,
  // and a key placed after KeypadEnter in the enum would not be found.
  for (int v = int(KeyCode::None) + 1; v <= int(KeyCode::KeypadEnter); ++v)
    if (KeyName(KeyCode(v)) == name) return KeyCode(v);
  return KeyCode::None;
}

std::string PadButtonName(PadButton b) {
  switch (b) {
    case PadButton::A: return "A";
    case PadButton::B: return "B";
    case PadButton::X: return "X";
    case PadButton::Y: return "Y";
    case PadButton::Back: return "Back";
    case PadButton::Start: return "Start";
    case PadButton::LeftShoulder: return "LB";
    case PadButton::RightShoulder: return "RB";
    case PadButton::LeftStick: return "LS";
    case PadButton::RightStick: return "RS";
    case PadButton::DpadUp: return "D-pad Up";
    case PadButton::DpadDown: return "D-pad Down";
    case PadButton::DpadLeft: return "D-pad Left";
    case PadButton::DpadRight: return "D-pad Right";
    case PadButton::None: break;
  }
  return {};
}

bool Input::GetKeyDown(KeyCode key) { return S().down.count(key) > 0; }
// A press and release within one frame still reads as held for that frame.
bool Input::GetKey(KeyCode key) { return S().held.count(key) > 0 || S().down.count(key) > 0; }
bool Input::GetKeyUp(KeyCode key) { return S().up.count(key) > 0; }
bool Input::anyKey() { return !S().held.empty(); }
bool Input::anyKeyDown() { return !S().down.empty(); }
bool Input::GetPadButtonDown(PadButton b) { return S().padDown.count(b) > 0; }
bool Input::anyPadButtonDown() { return !S().padDown.empty(); }
// As with GetKey, a press and release within one frame still reads as held.
bool Input::GetPadButton(PadButton b) { return S().padHeld.count(b) > 0 || S().padDown.count(b) > 0; }
InputDevice Input::lastDevice() { return S().last; }
// Hides the press from GetPadButtonDown for the rest of the frame, so one press is not handled
// twice. GetPadButton stays true while the button is held, and Events() still lists the press.
void Input::UsePadButton(PadButton b) { S().padDown.erase(b); }
// The range check comes first, so a bad index gives false without touching the array.
bool Input::GetMouseButtonDown(int b) { return detail_input::ValidButton(b) && S().buttonsDown[b]; }
bool Input::GetMouseButton(int b) { return detail_input::ValidButton(b) && (S().buttons[b] || S().buttonsDown[b]); }
bool Input::GetMouseButtonUp(int b) { return detail_input::ValidButton(b) && S().buttonsUp[b]; }
float Input::mouseX() { return S().x; }
float Input::mouseY() { return S().y; }
float Input::scrollX() { return S().wheelX; }
float Input::scrollY() { return S().wheelY; }
// Refers to the live state; the next BeginFrame replaces the contents.
const std::string& Input::inputString() { return S().text; }
const std::vector<InputEvent>& Input::Events() { return S().events; }

// The pointer is kept, not owned, so the backend must outlive its use here. With null, scripted
// events are the only source.
void Input::SetBackend(InputBackend* backend) { S().backend = backend; }

void Input::BeginFrame() {
  auto& s = S();
  s.down.clear();
  s.up.clear();
  s.padDown.clear();
  for (int b = 0; b < 3; ++b) s.buttonsDown[b] = s.buttonsUp[b] = false;
  s.wheelX = s.wheelY = 0.f;
  s.text.clear();
  s.events.clear();
  // Backend events come first, so scripted ones are applied after them in the same frame.
  if (s.backend) s.backend->Poll(s.events);
  // Takes everything due by now. A multimap keeps insertion order for equal keys, so Click's move
  // stays ahead of its press.
  auto end = s.script.upper_bound(s.frame);
  for (auto it = s.script.begin(); it != end; ++it) s.events.push_back(std::move(it->second));
  s.script.erase(s.script.begin(), end);
  for (const auto& e : s.events) detail_input::Apply(s, e);
  ++s.frame;
}

// Drops held keys, queued events and the frame count, but keeps the backend connected.
void Input::Reset() {
  auto* backend = S().backend;
  S() = detail_input::InputState{};
  S().backend = backend;
}

// A delay of 0 means the next BeginFrame, and negative values count as 0. After three frames the
// counter is 3, so a delay of 1 is stored under 4 and applied by the second call from now.
void Input::Push(InputEvent event, int frames) {
  S().script.emplace(S().frame + std::max(0, frames), std::move(event));
}

// The release comes one frame after the press, so GetKeyDown and GetKeyUp are true in successive
// frames.
void Input::TapKey(KeyCode key) {
  Push(InputEvent::KeyDownEvent(key), 0);
  Push(InputEvent::KeyUpEvent(key), 1);
}

void Input::TapPad(PadButton button) {
  Push(InputEvent::PadDownEvent(button), 0);
  Push(InputEvent::PadUpEvent(button), 1);
}

void Input::Click(float x, float y, int button) {
  Push(InputEvent::Move(x, y), 0);
  Push(InputEvent::Down(x, y, button), 0);
  Push(InputEvent::Up(x, y, button), 1);
}

void Input::Drag(float fromX, float fromY, float toX, float toY, int steps) {
  // At least one step, which also avoids dividing by zero below.
  steps = std::max(1, steps);
  Push(InputEvent::Down(fromX, fromY), 0);
  // From 0 to 100 in 4 steps the pointer reaches 25, 50, 75 and 100 on frames 1 to 4 after the
  // press.
  for (int i = 1; i <= steps; ++i) {
    float t = float(i) / float(steps);
    Push(InputEvent::Move(fromX + (toX - fromX) * t, fromY + (toY - fromY) * t), i);
  }
  // Released one frame after the last move, so the end point is seen with the button still down.
  Push(InputEvent::Up(toX, toY), steps + 1);
}

// The whole text arrives in a single frame, as one event.
void Input::TypeText(std::string text) { Push(InputEvent::TextEvent(std::move(text)), 0); }

// Turns false once BeginFrame has taken the last queued event, so a caller can step frames until a
// script has run.
bool Input::HasPendingScript() { return !S().script.empty(); }

}  // namespace engine
