/*
 * Plays a button script on a virtual controller. StartPadScript parses the text, attaches the
 * controller and hooks Apply into the Input phase; Apply then compares each press with the frame
 * count, and StopPadScript undoes it all. They share the single Running object behind R(), whose
 * pad is set only while the controller is in use.
 */
#include "app/pad_script.h"

#include <memory>

#include "app/key_script.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/sdl/virtual_pad.h"
#include "engine/time.h"

namespace app {

namespace detail_pad_script {

struct Running {
  std::unique_ptr<engine::sdl::VirtualPad> pad;
  std::vector<PadPress> presses;
  engine::Engine::HookId hook{};
};

Running& R() {
  static Running r;
  return r;
}

// Names match exactly, in lower case; None stands for an unknown name, which ParsePadScript turns
// into an error.
engine::PadButton ButtonNamed(const std::string& name) {
  using engine::PadButton;
  static const std::pair<const char*, PadButton> kNames[] = {
      {"a", PadButton::A},          {"b", PadButton::B},           {"x", PadButton::X},
      {"y", PadButton::Y},          {"back", PadButton::Back},     {"start", PadButton::Start},
      {"lb", PadButton::LeftShoulder}, {"rb", PadButton::RightShoulder}, {"up", PadButton::DpadUp},
      {"down", PadButton::DpadDown}, {"left", PadButton::DpadLeft}, {"right", PadButton::DpadRight}};
  for (const auto& [n, b] : kNames)
    if (name == n) return b;
  return PadButton::None;
}

// Before the frame's input is read: the buttons due now go down, the ones two frames older up.
void Apply() {
  auto& r = R();
  if (!r.pad) return;
  const int frame = engine::Time::frameCount;
  for (const PadPress& p : r.presses) {
    // For a@80 the button goes down at frame 80 and up at 82. Both tests are for equality, so an
    // entry whose frame has already passed when the script starts is never pressed.
    if (p.frame == frame) r.pad->Set(p.button, true);
    if (p.frame + 2 == frame) r.pad->Set(p.button, false);
  }
}

}  // namespace detail_pad_script

// On failure out is left empty, never half filled; error may be null.
bool ParsePadScript(const std::string& text, std::vector<PadPress>& out, std::string* error) {
  out.clear();
  std::vector<FrameItem> items;
  if (!SplitFrameScript(text, "BUTTON", items, error)) return false;
  for (const FrameItem& item : items) {
    const PadPress p{detail_pad_script::ButtonNamed(item.name), item.frame};
    if (p.button == engine::PadButton::None) {
      if (error) *error = "unknown button \"" + item.name + "\"";
      out.clear();
      return false;
    }
    out.push_back(p);
  }
  return true;
}

bool StartPadScript(const std::string& text) {
  auto& r = detail_pad_script::R();
  if (text.empty() || !ParsePadScript(text, r.presses, nullptr)) return false;
  r.pad = std::make_unique<engine::sdl::VirtualPad>();
  std::string error;
  if (!r.pad->Attach(&error)) {
    engine::Debug::LogWarning(error);
    // Clearing pad marks the script as not running, so StopPadScript won't try to remove a hook
    // that was never added.
    r.pad.reset();
    return false;
  }
  // The Input phase's first hook reads the input; this one runs after it, so a button set in
  // frame N is read in frame N + 1.
  r.hook = engine::Engine::AddPhaseHook(engine::FramePhase::Input, &detail_pad_script::Apply);
  return true;
}

// Does nothing when no script runs.
void StopPadScript() {
  auto& r = detail_pad_script::R();
  if (!r.pad) return;
  engine::Engine::RemovePhaseHook(r.hook);
  r.pad.reset();
  r.presses.clear();
}

}  // namespace app
