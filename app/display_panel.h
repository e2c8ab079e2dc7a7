#pragma once
// The settings' Display page: UI scale (100 / 125 / 150 %), high contrast, the colour-blind
// palette and screen shake. Each tap applies at once and is written to the settings file.
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "ui/display_prefs.h"

class DisplayPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> scaleButton;
  engine::Ref<engine::Text> scaleText;
  engine::Ref<engine::Button> contrastButton;
  engine::Ref<engine::Text> contrastText;
  engine::Ref<engine::Button> colourBlindButton;
  engine::Ref<engine::Text> colourBlindText;
  engine::Ref<engine::Button> shakeButton;
  engine::Ref<engine::Text> shakeText;

  void Start() override;
  void OnEnable() override;
  // The labels for the saved values.
  void Show();

  static std::string ScaleLabel(int percent);
  static std::string OnOffLabel(bool on);

 private:
  void Change(void (*edit)(DisplayPrefs::Values&));
  bool wired_ = false;
};

// The settings panel's button that opens the Display page (a popup of the menu's canvas).
class OpenDisplayPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> button;
  void Start() override;
  static constexpr const char* kPage = "Canvas/Popups/DisplayPanel";
};

REGISTER_COMPONENT(DisplayPanel, "DisplayPanel", scaleButton, scaleText, contrastButton, contrastText,
                   colourBlindButton, colourBlindText, shakeButton, shakeText)
REGISTER_COMPONENT(OpenDisplayPanel, "OpenDisplayPanel", button)
