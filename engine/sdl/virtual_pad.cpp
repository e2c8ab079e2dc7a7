#include "engine/sdl/virtual_pad.h"

namespace engine::sdl {

namespace detail_virtual_pad {

SDL_GameControllerButton ToSdl(engine::PadButton b) {
  using engine::PadButton;
  switch (b) {
    case PadButton::A: return SDL_CONTROLLER_BUTTON_A;
    case PadButton::B: return SDL_CONTROLLER_BUTTON_B;
    case PadButton::X: return SDL_CONTROLLER_BUTTON_X;
    case PadButton::Y: return SDL_CONTROLLER_BUTTON_Y;
    case PadButton::Back: return SDL_CONTROLLER_BUTTON_BACK;
    case PadButton::Start: return SDL_CONTROLLER_BUTTON_START;
    case PadButton::LeftShoulder: return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    case PadButton::RightShoulder: return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    case PadButton::LeftStick: return SDL_CONTROLLER_BUTTON_LEFTSTICK;
    case PadButton::RightStick: return SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    case PadButton::DpadUp: return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case PadButton::DpadDown: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case PadButton::DpadLeft: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    case PadButton::DpadRight: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    case PadButton::None: break;
  }
  return SDL_CONTROLLER_BUTTON_INVALID;
}

}  // namespace detail_virtual_pad

VirtualPad::~VirtualPad() { Detach(); }

bool VirtualPad::Attach(std::string* error) {
  if (joystick_) return true;
  // A scripted controller plays into a window that may never have the focus (hidden, or
  // under a virtual display).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // A virtual joystick of the game-controller type gets the standard mapping: buttons and
  // axes numbered as SDL's game-controller enums.
  index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                     SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index_ < 0 || !(joystick_ = SDL_JoystickOpen(index_))) {
    if (error) *error = std::string("no virtual controller: ") + SDL_GetError();
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    index_ = -1;
    return false;
  }
  return true;
}

void VirtualPad::Detach() {
  if (!joystick_) return;
  // Device indexes move as joysticks come and go; the instance id names ours.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  index_ = -1;
}

void VirtualPad::Set(engine::PadButton button, bool down) {
  const SDL_GameControllerButton b = detail_virtual_pad::ToSdl(button);
  if (joystick_ && b != SDL_CONTROLLER_BUTTON_INVALID) SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
}

void VirtualPad::SetStick(Sint16 x, Sint16 y) {
  if (!joystick_) return;
  SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, x);
  SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, y);
}

}  // namespace engine::sdl
