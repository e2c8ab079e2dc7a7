#pragma once
// The start screen's stage buttons: one per stage of the stage list, each straight into
// its battle with the saved loadout. It stands in front of the game until the menu exists.
#include <string>

#include "app/options.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"

namespace app {

class StartMenu : public engine::Behaviour {
 public:
  // The program's options; a chosen stage starts with them, as `--battle N` would.
  static inline Options launchOptions;
  // Why the last battle could not start; shown once at the bottom of the screen.
  static inline std::string problem;

  void Start() override;

 private:
  void Play(int stageIndex, bool tutorial);
};
REGISTER_COMPONENT(StartMenu, "StartMenu")

}  // namespace app
