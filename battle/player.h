#pragma once
// The player's character (HP, MP, regeneration), the skill buttons and the layout helpers.
#include <memory>
#include <vector>
#include "engine/prefab_registry.h"

#include "battle/animation_controller.h"
#include "engine/ui/selectable.h"
#include "engine/ui/graphic.h"

class Player : public AnimationController {
 public:
  engine::Ref<Stetas> stetas;
  float AtkUp = 0;
  float mp = 0;
  float mpMax = 0;
  float mpMaxAdd = 0;
  float mpUp = 0;
  bool CheckHpFlag = false;
  float tmpBaseMPMax = 0;

  void Awake() override;
  // False after a content error in the character row or template (already logged).
  bool Init();
  void ResetPlayerHp();
  void ResetPlayerMp();
  engine::Routine MpUpdate();
  static void ActivatePoints(const std::vector<engine::Ref<engine::GameObject>>& points, bool isActive);
  int Lane();  // the lane the player stands on
  // Full HP and a live display again (the revive reward).
  void Revive();
};

class IteamUI : public engine::Behaviour {
 public:
  std::shared_ptr<SO_Iteam> iteamData;
  std::shared_ptr<SO_Iteam> tmpIteamData;
  engine::Ref<engine::Image> IteamImage;
  engine::Ref<engine::Button> IteanButton;
  engine::Ref<engine::Text> SkillLimitText;
  engine::Ref<engine::GameObject> shadowObj;

  // False after a content error (already logged).
  bool Init(std::shared_ptr<SO_Iteam> data);
  void SetFirst();
  void RefreshUI();
  void Click();
  // Dimmed, its cost in red, while the MP do not cover it.
  void ShowCastable(bool castable);
  bool Castable() const { return castable_; }

 private:
  bool castable_ = true;
  int paletteRevision_ = -1;  // of the colours shown; -1 until the first are set
};

class CameraSizeChange : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> mainCamera;
  float backgroundWidth = 17.8f;
  float orthoSize = 5;
  void Awake() override;
};

class GetWorldPos : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> targetObj;
  void OnEnable() override;
};

class GetWaveTextPos : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> targetObj;
  void OnEnable() override;
};

// Writes the name of the collider under a primary press to the developer log.
class MouseManager : public engine::Behaviour {
 public:
  static inline MouseManager* instance = nullptr;
  void Awake() override;
  void OnDestroy() override;
  void Update() override;
  // Whether the pointer is over a user-interface element.
  static bool InterUI();
};

REGISTER_COMPONENT(MouseManager, "MouseManager")
REGISTER_COMPONENT(Player, "Player", animationType, stetas)
REGISTER_COMPONENT(IteamUI, "IteamUI", IteamImage, IteanButton, SkillLimitText, shadowObj)
REGISTER_COMPONENT(CameraSizeChange, "CameraSizeChange", mainCamera, backgroundWidth)
REGISTER_COMPONENT(GetWorldPos, "GetWorldPos", targetObj)
REGISTER_COMPONENT(GetWaveTextPos, "GetWaveTextPos", targetObj)
