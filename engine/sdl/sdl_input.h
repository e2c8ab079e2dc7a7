#pragma once
// Turns SDL events into engine input events: pointer positions mapped from the window onto
// the logical canvas (origin bottom left, y up), keys, wheel and IME text, and the buttons of
// game controllers through SDL's game-controller layer (the left stick as the d-pad). Window
// events go to the window; F11 toggles fullscreen.
#include <SDL2/SDL.h>

#include <map>
#include <vector>

#include "engine/input.h"
#include "engine/sdl/sdl_window.h"

namespace engine::sdl {

engine::KeyCode MapKey(SDL_Keycode key);
engine::PadButton MapPadButton(Uint8 button);

class SdlInput : public engine::InputBackend {
 public:
  explicit SdlInput(SdlWindow& window);
  ~SdlInput() override;
  SdlInput(const SdlInput&) = delete;
  SdlInput& operator=(const SdlInput&) = delete;
  void Poll(std::vector<engine::InputEvent>& out) override;
  // One SDL event into engine events (exposed for tests).
  void Translate(const SDL_Event& e, std::vector<engine::InputEvent>& out);
  // Drawable pixels -> engine pointer position (canvas units, y up).
  static PointF ToPointer(const Letterbox& box, float px, float py);

  // Where the IME shows its candidate list (logical units, top-left origin).
  void SetTextInputRect(float x, float y, float w, float h);

 private:
  void StickMoved(int axis, Sint16 value, std::vector<engine::InputEvent>& out);

  SdlWindow& window_;
  bool controllers_ = false;  // the game-controller subsystem is up
  std::map<SDL_JoystickID, SDL_GameController*> open_;
  // The left stick's direction on each axis: -1, 0 or 1.
  int stick_[2] = {0, 0};
};

}  // namespace engine::sdl
