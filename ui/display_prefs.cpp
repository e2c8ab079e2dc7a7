/*
 * Carries four display options between the settings store and the engine. Read builds a full set
 * of values, Apply pushes one into the engine's globals, and Save does both that and the write to
 * the store.
 */
#include "ui/display_prefs.h"

#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/ui/canvas.h"
#include "engine/ui/palette.h"

DisplayPrefs::Values DisplayPrefs::Read() {
  const Values defaults;
  Values v;
  v.uiScale = engine::UiScale::Valid(engine::Settings::GetInt(kUiScale, defaults.uiScale));
  v.highContrast = engine::Settings::GetBool(kHighContrast, defaults.highContrast);
  v.colourBlind = engine::Settings::GetBool(kColourBlind, defaults.colourBlind);
  v.screenShake = engine::Settings::GetBool(kScreenShake, defaults.screenShake);
  return v;
}

void DisplayPrefs::Apply(const Values& v) {
  engine::UiScale::SetPercent(v.uiScale);
  engine::Palette::Set(v.colourBlind, v.highContrast);
  engine::ScreenShake::enabled = v.screenShake;
  // Also clears the stored end time, not just the switch.
  if (!v.screenShake) engine::ScreenShake::until = 0.f;
}

void DisplayPrefs::Save(const Values& v) {
  Apply(v);
  engine::Settings::SetInt(kUiScale, engine::UiScale::Valid(v.uiScale));
  engine::Settings::SetBool(kHighContrast, v.highContrast);
  engine::Settings::SetBool(kColourBlind, v.colourBlind);
  engine::Settings::SetBool(kScreenShake, v.screenShake);
  engine::Settings::Save();
}

// Steps through kPercents and wraps: with 100, 125, 150, a tap on 125 gives 150 and one on 150
// gives 100. The loop stops before the last entry, so i + 1 stays in range.
int DisplayPrefs::NextScale(int percent) {
  const int valid = engine::UiScale::Valid(percent);
  const auto& all = engine::UiScale::kPercents;
  for (std::size_t i = 0; i + 1 < std::size(all); ++i)
    if (all[i] == valid) return all[i + 1];
  return all[0];
}
