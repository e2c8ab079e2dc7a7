#pragma once
// Keyboard and controller play. The keys come from the binding table (the Controls page
// changes them; defaults: 1-5 the skill buttons, Q/W/E and the arrow keys the lane buttons, B
// the buff button, P pause, Tab the game speed); Esc always pauses. The buff offer takes the
// first three skill keys for its cards and its own redraw and take-all keys. A controller has
// fixed buttons: A B X Y RB the skills, d-pad up/right/down the top/middle/bottom lane, LB the
// buff button, Start pause, Back the speed; on the screens over the battle it moves the focus
// (engine::PadFocus).
// The developer keys (K) work only in developer mode.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/input_bindings.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

class GamePlayManager;

class BattleKeys : public engine::Behaviour {
 public:
  // The battle speed: how many game frames a window steps per frame it draws. Each game frame is
  // the same frame of the same length at any speed, so a battle plays out the same; pauses still
  // set the time scale to 0 and 1. The player's choice is kept in their save.
  static constexpr int kMaxSpeed = 4;
  static inline int gameSpeed = 1;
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

  // The battle's actions and their keys, read from the settings file on first use (and again
  // when the data dir changes).
  static engine::KeyBindings& Bindings();
  // The language key of an action's name on the Controls page ("Controls_skill1").
  static std::string ActionLabelKey(std::string_view action);
  // The controller button of an action; None when it has none.
  static engine::PadButton PadButtonOf(std::string_view action);
  // True in the frame the action's key or controller button went down.
  static bool Pressed(std::string_view action);
  // What to show for an action: its key, or its controller button after a controller was used
  // last ("" when it has neither).
  static std::string Shown(std::string_view action);
  // A text with "{lanes}", "{skills}" and "{key:ACTION}" filled in as Shown says.
  static std::string FillKeys(std::string text);

 private:
  void PressLane(int lane);
  void ShowSpeed();
  // The key badges of the skill buttons follow the bindings and the device used last.
  void ShowKeyBadges(GamePlayManager& gm);
  struct BadgeSource {
    bool pad = false;
    std::array<engine::KeyCode, 5> keys{};
    bool operator==(const BadgeSource&) const = default;
  };
  std::optional<BadgeSource> badges_;
};

REGISTER_COMPONENT(BattleKeys, "BattleKeys", pausePanel, speedButton, speedText)
