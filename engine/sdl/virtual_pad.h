#pragma once
// A game controller that exists only in software, through SDL's virtual joystick: the game
// sees it through the same game-controller layer as a real one. For tests and scripted runs.
#include <SDL2/SDL.h>

#include <string>

#include "engine/input.h"

namespace engine::sdl {

class VirtualPad {
 public:
  VirtualPad() = default;
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  // Needs the joystick subsystem (SdlInput starts it). False with the reason in `error`.
  bool Attach(std::string* error);
  void Detach();
  bool attached() const { return joystick_ != nullptr; }
  void Set(engine::PadButton button, bool down);
  // The left stick, -32768..32767 on each axis (y down, as SDL counts).
  void SetStick(Sint16 x, Sint16 y);

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace engine::sdl
