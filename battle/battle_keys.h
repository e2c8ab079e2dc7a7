#pragma once
// Keyboard play on a desktop: 1-5 press the skill buttons, Q/W/E and the arrow keys the lane
// buttons, B the buff button (its offer takes 1-3, R and T), Esc or P pause, Tab toggles the game speed. The developer keys
// (K) work only in developer mode.
#include <functional>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"

class BattleKeys : public engine::Behaviour {
 public:
  // Multiplies the frame time of a windowed battle; apart from the time scale, so pauses still
  // set the time scale to 0 and 1.
  static inline float gameSpeed = 1.f;
  static inline bool devKeys = false;
  // The buff handlers a developer shortcut runs (K); set by the buff effects.
  static inline std::function<void()> devBuffShortcut;
  // A screen that took this frame's key (a buff card picked with 1-3) sets the frame here,
  // so the same key does not also fire a skill once time runs again.
  static inline int keysTakenFrame = -1;

  engine::Ref<engine::GameObject> pausePanel;

  void Update() override;
  void OnDestroy() override { gameSpeed = 1.f; }

 private:
  void PressLane(int lane);
};

REGISTER_COMPONENT(BattleKeys, "BattleKeys", pausePanel)
