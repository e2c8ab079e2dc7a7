/*
 * Shows four display preferences and edits them one tap at a time. Each button carries a small
 * edit function; Change reads the saved values, applies the edit, saves and calls Show, so the
 * labels come from what DisplayPrefs returns, not from a copy kept here. A second component opens
 * the page from its button.
 */
#include "app/display_panel.h"

#include <string>

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"

namespace {

void DisplayClickSound() {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE("Home_page_button_Default");
}

}  // namespace

// The number passes through UiScale::Valid first, so the label shows the scale that comes out of
// that check.
std::string DisplayPanel::ScaleLabel(int percent) { return std::to_string(engine::UiScale::Valid(percent)) + " %"; }

std::string DisplayPanel::OnOffLabel(bool on) { return LanguageManager::Text(on ? "Display_on" : "Display_off"); }

void DisplayPanel::Start() {
  // Wiring twice would run each edit twice per tap, and an on/off switch would end where it began.
  if (wired_) return;
  wired_ = true;
  // The edits capture nothing, so they convert to plain function pointers that the listener can
  // keep by value.
  auto wire = [this](engine::Ref<engine::Button>& b, void (*edit)(DisplayPrefs::Values&)) {
    if (b) b->onClick.AddListener([this, edit] { Change(edit); });
  };
  wire(scaleButton, [](DisplayPrefs::Values& v) { v.uiScale = DisplayPrefs::NextScale(v.uiScale); });
  wire(contrastButton, [](DisplayPrefs::Values& v) { v.highContrast = !v.highContrast; });
  wire(colourBlindButton, [](DisplayPrefs::Values& v) { v.colourBlind = !v.colourBlind; });
  wire(shakeButton, [](DisplayPrefs::Values& v) { v.screenShake = !v.screenShake; });
}

void DisplayPanel::OnEnable() { Show(); }

void DisplayPanel::Change(void (*edit)(DisplayPrefs::Values&)) {
  DisplayClickSound();
  DisplayPrefs::Values v = DisplayPrefs::Read();
  edit(v);
  DisplayPrefs::Save(v);
  Show();
}

void DisplayPanel::Show() {
  const DisplayPrefs::Values v = DisplayPrefs::Read();
  if (scaleText) scaleText->text = ScaleLabel(v.uiScale);
  if (contrastText) contrastText->text = OnOffLabel(v.highContrast);
  if (colourBlindText) colourBlindText->text = OnOffLabel(v.colourBlind);
  if (shakeText) shakeText->text = OnOffLabel(v.screenShake);
}

void OpenDisplayPanel::Start() {
  if (!button) return;
  button->onClick.AddListener([] {
    DisplayClickSound();
    const std::string path = kPage;
    engine::GameObject* canvas = engine::GameObject::Find("Canvas");
    // Drops the part up to the first slash because the search starts at the canvas itself:
    // "Canvas/Popups/DisplayPanel" becomes "Popups/DisplayPanel".
    engine::Transform* page = canvas ? canvas->transform()->Find(path.substr(path.find('/') + 1)) : nullptr;
    if (page) page->gameObject()->SetActive(true);
  });
}
