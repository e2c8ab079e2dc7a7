#pragma once
// Binds the battle's pause, settings and "back to start" buttons; the end panels' coin
// payment comes with the menus.
#include <functional>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

class BattleButtons : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> pauseButton;
  engine::Ref<engine::Button> settingButton;
  engine::Ref<engine::Button> resumeButton;
  std::vector<engine::Ref<engine::Button>> backButtons;

  // Where "back to start" goes; the default loads the start scene.
  static inline std::function<void()> backToStart;

  void Start() override;
};

REGISTER_COMPONENT(BattleButtons, "BattleButtons", pauseButton, settingButton, resumeButton, backButtons)
