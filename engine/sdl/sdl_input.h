#pragma once
// Turns SDL events into engine input events: pointer positions mapped from the window onto
// the logical canvas (origin bottom left, y up), keys, wheel and IME text. Window events go
// to the window; F11 toggles fullscreen.
#include <SDL2/SDL.h>

#include <vector>

#include "engine/input.h"
#include "engine/sdl/sdl_window.h"

namespace engine::sdl {

engine::KeyCode MapKey(SDL_Keycode key);

class SdlInput : public engine::InputBackend {
 public:
  explicit SdlInput(SdlWindow& window) : window_(window) {}
  void Poll(std::vector<engine::InputEvent>& out) override;
  // One SDL event into engine events (exposed for tests).
  void Translate(const SDL_Event& e, std::vector<engine::InputEvent>& out);
  // Drawable pixels -> engine pointer position (canvas units, y up).
  static PointF ToPointer(const Letterbox& box, float px, float py);

  // Where the IME shows its candidate list (logical units, top-left origin).
  void SetTextInputRect(float x, float y, float w, float h);

 private:
  SdlWindow& window_;
};

}  // namespace engine::sdl
