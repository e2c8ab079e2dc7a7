// The texts that name battle keys show the bound key, or the controller's button once a
// controller was the last device used.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "battle/battle_keys.h"
#include "engine/settings.h"
#include "engine/storage.h"

namespace battle_keys_test {

TEST(BattleKeyTexts, HintsShowTheBoundKeyOrTheControllerButton) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "sandrift-keys-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside tmpl itself, so from here on tmpl names the
  // directory really made, the one removed at the end.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  engine::Storage::SetDataDir(tmpl);
  engine::Settings::Reload();
  engine::Input::Reset();
  // Only the middle lane and pause are rebound: "Q/S/E" below mixes the new S with the untouched Q
  // and E.
  ASSERT_TRUE(BattleKeys::Bindings().Bind("lane2", engine::KeyCode::S).ok());
  ASSERT_TRUE(BattleKeys::Bindings().Bind("pause", engine::KeyCode::Space).ok());

  struct Case {
    engine::InputEvent last;  // the device used last
    const char* text;
    const char* shown;
  };
  // An unknown action name fills in as nothing, while a brace that is never closed stays as
  // written. The touch case follows controller cases, so it also shows the hints going back to
  // keys.
  const Case cases[] = {
      {engine::InputEvent::KeyDownEvent(engine::KeyCode::A), "press {lanes} to move", "press Q/S/E to move"},
      {engine::InputEvent::KeyDownEvent(engine::KeyCode::A), "press {skills}", "press 1/2/3/4/5"},
      {engine::InputEvent::KeyDownEvent(engine::KeyCode::A), "{key:pause} pauses, {key:speed} speeds up",
       "Space pauses, Tab speeds up"},
      {engine::InputEvent::KeyDownEvent(engine::KeyCode::A), "{key:nothing}{key:unclosed", "{key:unclosed"},
      {engine::InputEvent::PadDownEvent(engine::PadButton::X), "press {lanes} to move",
       "press D-pad Up/D-pad Right/D-pad Down to move"},
      {engine::InputEvent::PadDownEvent(engine::PadButton::X), "press {skills}", "press A/B/X/Y/RB"},
      {engine::InputEvent::PadDownEvent(engine::PadButton::X), "{key:pause} pauses", "Start pauses"},
      // Actions without a controller button keep showing their key.
      {engine::InputEvent::PadDownEvent(engine::PadButton::X), "{key:buff_redraw} {key:lane_up}", "R Up"},
      {engine::InputEvent::Down(1.f, 1.f), "press {skills}", "press 1/2/3/4/5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // FillKeys is given only the text, so the device has to reach it through the shared input
    // state.
    engine::Input::Push(c.last);
    engine::Input::BeginFrame();
    EXPECT_EQ(BattleKeys::FillKeys(c.text), c.shown);
  }
  // Bindings, input and data directory outlive this test, so they are put back for later ones; the
  // directory is deleted last, when it is no longer the data directory.
  BattleKeys::Bindings().Reset();
  engine::Input::Reset();
  engine::Storage::SetDataDir({});
  engine::Settings::Reload();
  std::filesystem::remove_all(tmpl);
}

}  // namespace battle_keys_test
