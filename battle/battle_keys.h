#pragma once
// Keyboard play on a desktop: 1-5 press the skill buttons, Q/W/E and the arrow keys the lane
// buttons, B the buff button (its offer takes 1-3, R and T), Esc or P pause, Tab (the "speed" action) cycles the
// battle speed 1x-4x. The developer keys (K) work only in developer mode.
#include <functional>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

class BattleKeys : public engine::Behaviour {
 public:
  // The battle speed: how many game frames a window steps per frame it draws. Each game frame is
  // the same frame of the same length at any speed, so a battle plays out the same; pauses still
  // set the time scale to 0 and 1. The player's choice is kept in their save.
  static constexpr int kMaxSpeed = 4;
  static inline int gameSpeed = 1;
  // The key of the "speed" action.
  static inline engine::KeyCode speedKey = engine::KeyCode::Tab;
  static inline bool devKeys = false;
  // The buff handlers a developer shortcut runs (K); set by the buff effects.
  static inline std::function<void()> devBuffShortcut;
  // A screen that took this frame's key (a buff card picked with 1-3) sets the frame here,
  // so the same key does not also fire a skill once time runs again.
  static inline int keysTakenFrame = -1;

  engine::Ref<engine::GameObject> pausePanel;
  engine::Ref<engine::Button> speedButton;  // on the HUD: shows the speed, a click cycles it
  engine::Ref<engine::Text> speedText;

  // Game frames to step for each drawn frame: the speed while the battle runs, else 1 (menus,
  // pauses, offers and the end panels keep the wall clock's pace).
  static int StepsPerFrame();
  static int NextSpeed(int speed) { return speed >= kMaxSpeed || speed < 1 ? 1 : speed + 1; }
  // The next speed, shown and kept in the player's save.
  void CycleSpeed();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override { gameSpeed = 1; }

 private:
  void PressLane(int lane);
  void ShowSpeed();
};

REGISTER_COMPONENT(BattleKeys, "BattleKeys", pausePanel, speedButton, speedText)
