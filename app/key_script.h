#pragma once
// `--press KEY@FRAME,...`: keys pressed at given frames, for screenshots of screens that open
// on a key, and for trying a screen from a script. Frames count from the first frame stepped.
#include <string>
#include <vector>

#include "engine/input.h"

namespace app {

struct KeyPress {
  engine::KeyCode key = engine::KeyCode::None;  // None: a click at x, y
  int frame = 0;
  float x = 0.f, y = 0.f;  // canvas pixels from the top left (1280 x 720)
};

// One "NAME@FRAME" item of a comma-separated script.
struct FrameItem {
  std::string name;
  int frame = 0;
  std::string text;  // the item as written, for messages
};
// Splits a script into its items and reads each frame; false with the reason in `error`
// ("is not WHAT@FRAME", "bad frame in ...") for a bad list.
bool SplitFrameScript(const std::string& text, const char* what, std::vector<FrameItem>& out, std::string* error);

// Key names: A-Z, 0-9, Escape, Tab, Space, Return, Backspace, Up, Down, Left, Right, F1-F12
// (any case); "click:X:Y" is a left click there. Returns false with the reason in `error`
// for a bad list.
bool ParseKeyScript(const std::string& text, std::vector<KeyPress>& out, std::string* error);
// Queues each press as key down at its frame and key up one frame later.
void ScheduleKeyScript(const std::vector<KeyPress>& presses);
// The same for an option's text (already checked when the options were read).
void ScheduleKeyScript(const std::string& text);

}  // namespace app
