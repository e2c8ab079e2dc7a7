#pragma once
// The stage select: one button per stage (the tutorial, last in the list, gets none), locks
// for the stages not yet open, the shown stage's name, coin bonuses, boss and two monsters,
// and the start of the chosen stage.
#include <cstdint>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

class ClassPlanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> EnterButton;
  engine::Ref<engine::GameObject> steagesButtonPerfab;
  engine::Ref<engine::Transform> createTran;
  engine::Ref<engine::Text> ClassName;
  std::vector<engine::Ref<engine::Text>> BouneCoin;  // 0 = first-clear bonus, 1 = clear bonus
  engine::Ref<engine::RawImage> BossImage;
  std::vector<engine::Ref<engine::RawImage>> EnemyImage;
  int32_t targetNo = -1;
  engine::Ref<engine::GameObject> ClearObj;

  // The battle's stage index handed to the battle scene (tests read it).
  static inline int lastEnteredStage = -1;

  void Init();
  void SetClassMessage(int no);
  void Open(int no);
  // Starts MainManager::TargetStage; false when no stage started (all five slots empty).
  bool EnterClass();
  void StageAudioInit();

  void OnEnable() override;
  void OnDisable() override;

  // The progress rule: stage `i` is open when i <= clearStage and cleared when i < clearStage.
  static bool IsOpen(int i, int clearStage) { return i <= clearStage; }
  static bool IsCleared(int i, int clearStage) { return i < clearStage; }

 private:
  std::vector<engine::Ref<engine::GameObject>> buttons_;
  bool shownBefore_ = false;
  void Figures(bool on);
};

REGISTER_COMPONENT(ClassPlanel, "ClassPlanel", EnterButton, steagesButtonPerfab, createTran, ClassName, BouneCoin,
                   BossImage, EnemyImage, ClearObj)
