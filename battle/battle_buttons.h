#pragma once
// Binds the battle's pause, settings, statistics page and "back to start" buttons; the end
// panels' coin payment comes with the menus.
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
  // The pause screen's statistics page, its opening button and its way back.
  engine::Ref<engine::Button> statsButton;
  engine::Ref<engine::Button> statsBackButton;
  engine::Ref<engine::GameObject> statsPage;

  // Where "back to start" goes; the default loads the start scene.
  static inline std::function<void()> backToStart;

  void Start() override;
};

REGISTER_COMPONENT(BattleButtons, "BattleButtons", pauseButton, settingButton, resumeButton, backButtons, statsButton,
                   statsBackButton, statsPage)
