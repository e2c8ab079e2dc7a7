#pragma once
// `--pad BUTTON@FRAME,...`: a software controller (engine::sdl::VirtualPad) presses its buttons
// at given frames, through SDL as a real one would: for scripted runs and windowed tests.
// Buttons: a b x y back start lb rb up down left right. Frames count from the first frame.
#include <string>
#include <vector>

#include "engine/input.h"

namespace app {

struct PadPress {
  engine::PadButton button = engine::PadButton::None;
  int frame = 0;
};

bool ParsePadScript(const std::string& text, std::vector<PadPress>& out, std::string* error);
// Attaches the controller and holds each button down from its frame for two frames. Returns
// false (and logs why) when SDL offers no virtual controller.
bool StartPadScript(const std::string& text);
void StopPadScript();

}  // namespace app
