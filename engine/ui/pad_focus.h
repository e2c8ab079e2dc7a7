#pragma once
// Menus with a game controller: the d-pad (or the left stick) moves a visible focus between
// the buttons, toggles and sliders a click could reach now, A presses the focused button (or
// flips the toggle), left and right move a focused slider a tenth, and B presses the screen's
// way back (a button named as in backNames). The buttons of a modal screen are the only ones
// while it is shown. A game screen that reads the controller itself (the battle) claims it
// each frame, and the focus keeps still then. The focus shows only after a controller was used
// last; it runs in the Buttons phase, after the clicks.
#include <string>
#include <vector>

#include "engine/math_types.h"

namespace engine {

class Button;
class Selectable;

class PadFocus {
 public:
  static void Install();
  // The hook: takes this frame's controller presses.
  static void Step();
  // This frame's and next frame's controller presses belong to a game screen.
  static void Claim();
  static Selectable* focused();
  // Where the focus frame is drawn, screen pixels; empty when it is hidden.
  static Rect shownRect();
  // The widgets the focus may reach now, in no set order.
  static std::vector<Selectable*> Reachable();
  static void Reset();

  static inline std::vector<std::string> backNames = {"CloseButton", "Close", "CancelButton", "Cancel",
                                                      "BackButton", "Back", "Resume"};
};

}  // namespace engine
