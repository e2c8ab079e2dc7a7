#pragma once
// Keyboard, pointer and game-controller state for one frame. A back end (SDL, or none when
// headless) feeds events; tests and autoplay feed the same events through the scripted calls
// below. Pointer positions are screen pixels with the origin at the bottom left, y up.
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class KeyCode : int {
  None = 0,
  Backspace, Tab, Return, Escape, Space, Delete, Insert, Home, End, PageUp, PageDown,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt, KeypadEnter,
};

// A game controller's buttons in the common layout (A at the bottom of the face buttons). The
// left stick arrives as the d-pad directions.
enum class PadButton : int {
  None = 0,
  A, B, X, Y, Back, Start, LeftShoulder, RightShoulder, LeftStick, RightStick,
  DpadUp, DpadDown, DpadLeft, DpadRight,
};

// The device the player touched last: texts that show a key show a controller's button after a
// controller was used.
enum class InputDevice { Keyboard, Pointer, Pad };

// "Z", "1", "Tab", "Up" ...: the names the settings file stores and the screens show.
std::string KeyName(KeyCode key);
// The key of a name from KeyName; None for anything else.
KeyCode KeyFromName(std::string_view name);
// "A", "LB", "Start", "D-pad Up" ...
std::string PadButtonName(PadButton button);

struct InputEvent {
  enum class Type { KeyDown, KeyUp, PointerMove, PointerDown, PointerUp, Wheel, Text, PadDown, PadUp };
  Type type = Type::PointerMove;
  KeyCode key = KeyCode::None;
  PadButton pad = PadButton::None;  // PadDown/PadUp
  bool repeat = false;      // KeyDown from key repeat: seen by text editing, not by GetKeyDown
  int button = 0;           // 0 left, 1 right, 2 middle
  float x = 0.f, y = 0.f;   // pointer position (PointerMove/Down/Up)
  float wheelX = 0.f, wheelY = 0.f;
  std::string text;         // UTF-8 (Text)

  static InputEvent KeyDownEvent(KeyCode k) { InputEvent e; e.type = Type::KeyDown; e.key = k; return e; }
  static InputEvent KeyUpEvent(KeyCode k) { InputEvent e; e.type = Type::KeyUp; e.key = k; return e; }
  static InputEvent Move(float x, float y) { InputEvent e; e.type = Type::PointerMove; e.x = x; e.y = y; return e; }
  static InputEvent Down(float x, float y, int b = 0) { InputEvent e; e.type = Type::PointerDown; e.x = x; e.y = y; e.button = b; return e; }
  static InputEvent Up(float x, float y, int b = 0) { InputEvent e; e.type = Type::PointerUp; e.x = x; e.y = y; e.button = b; return e; }
  static InputEvent WheelEvent(float dx, float dy) { InputEvent e; e.type = Type::Wheel; e.wheelX = dx; e.wheelY = dy; return e; }
  static InputEvent TextEvent(std::string t) { InputEvent e; e.type = Type::Text; e.text = std::move(t); return e; }
  static InputEvent PadDownEvent(PadButton b) { InputEvent e; e.type = Type::PadDown; e.pad = b; return e; }
  static InputEvent PadUpEvent(PadButton b) { InputEvent e; e.type = Type::PadUp; e.pad = b; return e; }
};

// Implemented by the window back end; headless runs have none and feed nothing.
class InputBackend {
 public:
  virtual ~InputBackend() = default;
  virtual void Poll(std::vector<InputEvent>& out) = 0;
};

class Input {
 public:
  static bool GetKeyDown(KeyCode key);
  static bool GetKey(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static bool anyKey();
  static bool anyKeyDown();
  static bool GetPadButtonDown(PadButton button);
  static bool anyPadButtonDown();
  static bool GetPadButton(PadButton button);
  static InputDevice lastDevice();
  // A handler that acted on this frame's press takes it: later readers in the frame no longer
  // see it go down (a card picked with A does not also fire the skill on A).
  static void UsePadButton(PadButton button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButton(int button);
  static bool GetMouseButtonUp(int button);
  static float mouseX();
  static float mouseY();
  static float scrollX();  // wheel movement this frame
  static float scrollY();
  static const std::string& inputString();  // text typed this frame
  // This frame's events in arrival order (the UI event system reads these).
  static const std::vector<InputEvent>& Events();

  // Not owned; nullptr returns to feeding nothing.
  static void SetBackend(InputBackend* backend);
  // Phase 1 of the frame: polls the back end, takes due scripted events, updates the state.
  static void BeginFrame();
  static void Reset();

  // Scripted input: events take effect at the next BeginFrame, or `frames` frames later.
  static void Push(InputEvent event, int frames = 0);
  static void TapKey(KeyCode key);                     // down next frame, up the frame after
  static void TapPad(PadButton button);
  static void Click(float x, float y, int button = 0);  // move + press, release a frame later
  // Press at `from`, move in `steps` frames to `to`, release the frame after.
  static void Drag(float fromX, float fromY, float toX, float toY, int steps = 5);
  static void TypeText(std::string text);
  static bool HasPendingScript();
};

}  // namespace engine
