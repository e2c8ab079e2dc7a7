/*
 * Drains the SDL event queue and turns each event into zero, one or two engine events, appended in
 * the order they arrived. Key and button codes go through lookup functions whose None result means
 * the event is dropped, and pointer positions are flipped to y up. Two things persist between
 * events: the open controllers, and the left stick's current direction on each axis, which lets
 * analogue motion become matching presses and releases. Events with no case of their own are
 * handed to the window.
 */
#include "engine/sdl/sdl_input.h"

#include <cmath>
#include <cstdlib>

namespace engine::sdl {

// Letters, digits and function keys are mapped by offset, so those runs must stay contiguous and
// in order in the engine's KeyCode: SDLK_c is A + 2.
engine::KeyCode MapKey(SDL_Keycode k) {
  using engine::KeyCode;
  if (k >= SDLK_a && k <= SDLK_z) return KeyCode(int(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return KeyCode(int(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return KeyCode(int(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_RETURN: return KeyCode::Return;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_INSERT: return KeyCode::Insert;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode::PageUp;
    case SDLK_PAGEDOWN: return KeyCode::PageDown;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LALT: return KeyCode::LeftAlt;
    case SDLK_RALT: return KeyCode::RightAlt;
    case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
    default: return KeyCode::None;
  }
}

// Buttons without a counterpart here, such as the guide button, give None, which Translate drops.
engine::PadButton MapPadButton(Uint8 b) {
  using engine::PadButton;
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::X;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::Y;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return PadButton::None;
  }
}

// The window is held by reference and must outlive this object. The flag also tells the destructor
// whether there is a subsystem to shut down.
SdlInput::SdlInput(SdlWindow& window) : window_(window) {
  // Without the subsystem the game still plays with keys and pointer.
  controllers_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SdlInput::~SdlInput() {
  // Controllers are closed while their subsystem is still running.
  for (auto& [id, pad] : open_) SDL_GameControllerClose(pad);
  if (controllers_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlInput::StickMoved(int axis, Sint16 value, std::vector<engine::InputEvent>& out) {
  using engine::InputEvent;
  using engine::PadButton;
  // A push past half way is a press; it ends once the stick is back within a quarter, so a
  // stick held near the line does not chatter.
  int& dir = stick_[axis];
  // Between the two thresholds the old direction is kept: 20000 gives 1, easing back to 10000
  // still gives 1, and 5000 gives 0. From rest, 10000 stays 0.
  const int want = value > 16384 ? 1 : value < -16384 ? -1 : (std::abs(int(value)) < 8192 ? 0 : dir);
  if (want == dir) return;
  // SDL's y axis points down.
  const PadButton neg = axis == 0 ? PadButton::DpadLeft : PadButton::DpadUp;
  const PadButton pos = axis == 0 ? PadButton::DpadRight : PadButton::DpadDown;
  // The old direction is released before the new one is pressed, so a flick from left to right
  // within one event gives left up, then right down. dir must still hold the old value here.
  if (dir != 0) out.push_back(InputEvent::PadUpEvent(dir < 0 ? neg : pos));
  dir = want;
  if (dir != 0) out.push_back(InputEvent::PadDownEvent(dir < 0 ? neg : pos));
}

// Converts to canvas units, then flips y: on a canvas 720 high, a logical y of 100 from the top
// becomes 620 from the bottom.
PointF SdlInput::ToPointer(const Letterbox& box, float px, float py) {
  PointF l = box.ToLogical(px, py);
  return {l.x, float(box.logicalH) - l.y};
}

void SdlInput::SetTextInputRect(float x, float y, float w, float h) {
  Letterbox box = window_.letterbox();
  PointF a = box.ToOutput(x, y);
  // SDL wants window points; undo the high-DPI factor.
  PointF unit = window_.PointsToPixels(1, 1);
  // With a canvas scale of 1.5 and 2 pixels per point, a width of 200 logical units is 300 pixels,
  // or 150 points.
  SDL_Rect r{int(a.x / unit.x), int(a.y / unit.y), int(w * box.scale / unit.x), int(h * box.scale / unit.y)};
  SDL_SetTextInputRect(&r);
}

void SdlInput::Translate(const SDL_Event& e, std::vector<engine::InputEvent>& out) {
  using engine::InputEvent;
  // With a logical size set, SDL has already moved pointer events onto the canvas (origin top
  // left, bars outside 0..size); the engine wants y up.
  const float canvasH = float(window_.letterbox().logicalH);
  // Only the flip is needed here; running these positions through ToPointer would apply the
  // letterbox a second time.
  auto pointer = [&](float lx, float ly) { return PointF{lx, canvasH - ly}; };
  auto button = [](Uint8 b) { return b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : 0; };
  switch (e.type) {
    case SDL_KEYDOWN: {
      // Key repeats are excluded so that holding F11 does not keep switching the mode back and
      // forth.
      if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
        window_.ToggleFullscreen();
        return;
      }
      engine::KeyCode k = MapKey(e.key.keysym.sym);
      if (k == engine::KeyCode::None) return;
      InputEvent ev = InputEvent::KeyDownEvent(k);
      // Repeats are passed on but marked, so a receiver can tell a held key from a fresh press.
      ev.repeat = e.key.repeat != 0;
      out.push_back(ev);
      return;
    }
    case SDL_KEYUP: {
      engine::KeyCode k = MapKey(e.key.keysym.sym);
      // The press that toggled fullscreen was not reported as a key down, so its release is held
      // back too.
      if (k != engine::KeyCode::None && e.key.keysym.sym != SDLK_F11) out.push_back(InputEvent::KeyUpEvent(k));
      return;
    }
    case SDL_TEXTINPUT:
      // SDL sends typed text apart from key presses, so one keystroke can yield both a key event
      // and a text event.
      out.push_back(InputEvent::TextEvent(e.text.text));
      return;
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;  // the finger events carry it
      PointF p = pointer(float(e.motion.x), float(e.motion.y));
      out.push_back(InputEvent::Move(p.x, p.y));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // SDL also reports touches as mouse events under this id; letting them through would press
      // twice for one tap.
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      PointF p = pointer(float(e.button.x), float(e.button.y));
      out.push_back(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Down(p.x, p.y, button(e.button.button))
                                                  : InputEvent::Up(p.x, p.y, button(e.button.button)));
      return;
    }
    case SDL_MOUSEWHEEL: {
      float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
      // A flipped wheel reports the opposite sign, so negating it gives both modes the same
      // direction.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      out.push_back(InputEvent::WheelEvent(dx, dy));
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // Touch comes normalised to the canvas; it acts as the left button.
      Letterbox box = window_.letterbox();
      // On a 1280 x 720 canvas a touch at (0.25, 0.25) is (320, 180) from the top left, so (320,
      // 540) with y up.
      PointF p = pointer(e.tfinger.x * box.logicalW, e.tfinger.y * box.logicalH);
      if (e.type == SDL_FINGERDOWN) {
        // A finger does not hover before it lands, so a move brings the pointer to the spot before
        // the press.
        out.push_back(InputEvent::Move(p.x, p.y));
        out.push_back(InputEvent::Down(p.x, p.y, 0));
      } else if (e.type == SDL_FINGERUP) {
        out.push_back(InputEvent::Up(p.x, p.y, 0));
      } else {
        out.push_back(InputEvent::Move(p.x, p.y));
      }
      return;
    }
    case SDL_CONTROLLERDEVICEADDED:
      // For an added device, which is a device index; for a removed one it is the instance id. The
      // map is therefore keyed by the id taken from the opened joystick, so that removal can find
      // it.
      if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which))
        open_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
      return;
    case SDL_CONTROLLERDEVICEREMOVED:
      // A controller that failed to open has no entry, and its removal is ignored.
      if (auto it = open_.find(e.cdevice.which); it != open_.end()) {
        SDL_GameControllerClose(it->second);
        open_.erase(it);
      }
      return;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const engine::PadButton b = MapPadButton(e.cbutton.button);
      if (b == engine::PadButton::None) return;
      out.push_back(e.type == SDL_CONTROLLERBUTTONDOWN ? InputEvent::PadDownEvent(b) : InputEvent::PadUpEvent(b));
      return;
    }
    case SDL_CONTROLLERAXISMOTION:
      // The axes are tracked separately, so a diagonal push can hold two directions at once. Other
      // axes, such as the triggers, are ignored.
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) StickMoved(0, e.caxis.value, out);
      else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) StickMoved(1, e.caxis.value, out);
      return;
    default:
      window_.HandleEvent(e);
      return;
  }
}

// Appends to out without clearing it and returns once the queue is empty.
void SdlInput::Poll(std::vector<engine::InputEvent>& out) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Translate(e, out);
}

}  // namespace engine::sdl
