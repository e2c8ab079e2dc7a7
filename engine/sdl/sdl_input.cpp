/*
 * Drains the SDL event queue and turns keys, text, mouse, wheel and touch into engine input
 * events, appended in order of arrival. Pointer positions are in canvas units with y pointing up,
 * so SDL's y is flipped on the way. F11 and the events not translated here go to the window
 * instead.
 */
#include "engine/sdl/sdl_input.h"

#include <cmath>

namespace engine::sdl {

engine::KeyCode MapKey(SDL_Keycode k) {
  using engine::KeyCode;
  // Relies on letters, digits and function keys being consecutive in both enumerations: SDLK_c
  // becomes A + 2.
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
    // None marks a key the engine has no code for; Translate drops it.
    default: return KeyCode::None;
  }
}

// Takes raw output pixels, unlike the events in Translate; on a canvas 720 high, a point 100 below
// the top gets y = 620.
PointF SdlInput::ToPointer(const Letterbox& box, float px, float py) {
  PointF l = box.ToLogical(px, py);
  return {l.x, float(box.logicalH) - l.y};
}

// Takes canvas units with the origin at the top left, so y is not flipped here.
void SdlInput::SetTextInputRect(float x, float y, float w, float h) {
  Letterbox box = window_.letterbox();
  PointF a = box.ToOutput(x, y);
  // SDL wants window points; undo the high-DPI factor.
  PointF unit = window_.PointsToPixels(1, 1);
  // With scale 1.5, no offset and 2 pixels per point, x = 100 becomes pixel 150 and then point 75.
  SDL_Rect r{int(a.x / unit.x), int(a.y / unit.y), int(w * box.scale / unit.x), int(h * box.scale / unit.y)};
  SDL_SetTextInputRect(&r);
}

void SdlInput::Translate(const SDL_Event& e, std::vector<engine::InputEvent>& out) {
  using engine::InputEvent;
  // With a logical size set, SDL has already moved pointer events onto the canvas (origin top
  // left, bars outside 0..size); the engine wants y up.
  const float canvasH = float(window_.letterbox().logicalH);
  auto pointer = [&](float lx, float ly) { return PointF{lx, canvasH - ly}; };
  // SDL numbers the buttons left, middle, right; the engine uses 0 for left, 1 for right and 2 for
  // middle.
  auto button = [](Uint8 b) { return b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : 0; };
  switch (e.type) {
    case SDL_KEYDOWN: {
      // The repeat check keeps a held F11 from switching back and forth.
      if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
        window_.ToggleFullscreen();
        return;
      }
      engine::KeyCode k = MapKey(e.key.keysym.sym);
      if (k == engine::KeyCode::None) return;
      InputEvent ev = InputEvent::KeyDownEvent(k);
      ev.repeat = e.key.repeat != 0;
      out.push_back(ev);
      return;
    }
    case SDL_KEYUP: {
      engine::KeyCode k = MapKey(e.key.keysym.sym);
      // The F11 press went to the window, so its release is not reported either.
      if (k != engine::KeyCode::None && e.key.keysym.sym != SDLK_F11) out.push_back(InputEvent::KeyUpEvent(k));
      return;
    }
    case SDL_TEXTINPUT:
      // Typed text arrives apart from key presses, already shaped by the keyboard layout and input
      // method.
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
      // SDL also makes mouse clicks out of touches; without this check a tap would press twice.
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      PointF p = pointer(float(e.button.x), float(e.button.y));
      out.push_back(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Down(p.x, p.y, button(e.button.button))
                                                  : InputEvent::Up(p.x, p.y, button(e.button.button)));
      return;
    }
    case SDL_MOUSEWHEEL: {
      float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
      // A flipped wheel reports reversed values; negating them gives the same sign for both
      // settings.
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
      // On a 1280x720 canvas a touch at (0.5, 0.25) lands at x = 640 and, after the flip, y = 540.
      PointF p = pointer(e.tfinger.x * box.logicalW, e.tfinger.y * box.logicalH);
      if (e.type == SDL_FINGERDOWN) {
        // A finger does not hover before it lands, so the pointer is moved there before the press.
        out.push_back(InputEvent::Move(p.x, p.y));
        out.push_back(InputEvent::Down(p.x, p.y, 0));
      } else if (e.type == SDL_FINGERUP) {
        out.push_back(InputEvent::Up(p.x, p.y, 0));
      } else {
        out.push_back(InputEvent::Move(p.x, p.y));
      }
      return;
    }
    default:
      window_.HandleEvent(e);
      return;
  }
}

// Appends without clearing, so events already in out are kept.
void SdlInput::Poll(std::vector<engine::InputEvent>& out) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Translate(e, out);
}

}  // namespace engine::sdl
