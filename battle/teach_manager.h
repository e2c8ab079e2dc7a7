#pragma once
// The tutorial guide: on a player's first battle it freezes the game at fixed moments and asks
// for one press at a time, a lane button or a skill button, in the order of the control mode.
#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

class GamePlayManager;

class TeachManager : public engine::Behaviour {
 public:
  static inline TeachManager* instance = nullptr;

  std::vector<engine::Ref<engine::Button>> skillsButton;
  std::vector<engine::Ref<engine::Button>> wayButton;
  engine::Ref<engine::Transform> RightPanel;
  engine::Ref<engine::Transform> ButtonPanel;
  engine::Ref<engine::Transform> wavePanel;
  std::vector<engine::Ref<engine::GameObject>> ShadowPenel;
  int count = 0;
  engine::Ref<engine::GameObject> spriteRenderer;
  engine::Ref<engine::Button> firstButton;

  // Hints shown in this battle (for the run summary).
  static inline int hints = 0;

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

  // Hands over the buttons (all unpressable until a step asks for them) and starts the guide;
  // false when the scene has none, so the director runs its tutorial clock by itself.
  static bool Begin(GamePlayManager& gm);
  void Init(int flag, int Mode);

  // What the guide waits for: the opening button, a lane or a skill press, or nothing.
  enum class Wait { nothing, first, lane, skill };
  Wait waiting() const;
  int mode() const { return mode_; }

 private:
  using Step = void (TeachManager::*)();
  void Attach(Step step, std::vector<engine::Ref<engine::Button>>& buttons);
  void Detach();
  void SetPressable(std::vector<engine::Ref<engine::Button>>& buttons, bool on);
  void PointAt(engine::Button* target);
  void ShowHint(int overlay, const std::string& key, bool last);
  void HideOverlays();
  void BuildOverlays();
  void First();
  void A2();
  void A3();
  void A4();
  void B2();
  void B3();
  void B4();
  void End();
  engine::Routine AfterStart();
  engine::Routine Again();
  engine::Routine BossHint();

  int mode_ = 1;
  Step attachedStep_ = nullptr;
  bool attachedToLanes_ = false;
  std::vector<std::pair<engine::Ref<engine::Button>, engine::ListenerId>> attached_;
  engine::ListenerId firstListener_ = 0;
  engine::Ref<engine::GameObject> pointer_;  // the arrow at the button a hint asks for
  engine::Vector2 pointAt_;
  // The hint on screen, so its key names follow a switch between keyboard and controller.
  engine::Ref<engine::Text> hintText_;
  std::string hintKey_;
  int hintDevice_ = 0;
  std::vector<std::pair<engine::Ref<engine::Image>, engine::Color>> dimmed_;  // lanes a hint does not ask for
};

// For headless runs: presses whatever the guide asks for, as a player following the hints would.
class TeachAutoplay : public engine::Behaviour {
 public:
  // Follows the hints with the keys (Return, Q/W/E, 1-5) instead of clicks.
  static inline bool useKeys = false;
  void Update() override;
};

REGISTER_COMPONENT(TeachManager, "TeachManager", skillsButton, wayButton, RightPanel, ButtonPanel, wavePanel,
                   ShadowPenel, spriteRenderer, firstButton)
REGISTER_COMPONENT(TeachAutoplay, "TeachAutoplay")
