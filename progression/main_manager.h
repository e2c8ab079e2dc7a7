#pragma once
// The menu scene's manager: builds the menu from the save, the tables and the service data
// cache at every menu start, restores the loadout, and enters a stage at once for a new player
// (the tutorial) or after a retry.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/records.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"
#include "battle/idle_manager.h"
#include "progression/base_panel.h"
#include "progression/class_planel.h"
#include "progression/iteam_panel.h"
#include "progression/menu_panel.h"

class MainManager : public engine::Behaviour {
 public:
  static inline MainManager* instance = nullptr;

  std::vector<std::vector<std::string>> CardPoolData;
  std::vector<std::string> TargetCharater;
  int32_t targetCharaterLevel = 0;
  int32_t targetRank = 0;
  int32_t targetSkillNo = 1;
  std::array<std::shared_ptr<ReadCsv::SO_Iteam>, 5> skillIteams{};
  engine::Ref<engine::Text> ID;
  engine::Ref<BasePanel> shopPanel;
  engine::Ref<IteamPanel> itemPanel;
  engine::Ref<BasePanel> charaterPanel;
  engine::Ref<ClassPlanel> classPlanel;
  engine::Ref<::MenuPanel> MenuPanel;
  engine::Ref<BasePanel> settingPanel;
  engine::Ref<IdleManager> idle;
  int32_t TargetStage = 1;
  std::vector<ReadCsv::Steages> stagesSave;
  std::vector<engine::Sprite> buttonSprite;  // 0 = selected tab, 1 = not selected
  engine::Ref<engine::GameObject> IapRewardPanel;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void Init();
  void StagesInit();
  engine::Routine EnterClass();
  void Open(engine::GameObject* panel);
  void Close(engine::GameObject* panel);

  // The loadout slots restored from the save's item names (the menu start's slot step).
  void RestoreLoadout();
  // The saved character (or the first) at level 1 until the character screen's reply names it.
  void DefaultCharater();
};

REGISTER_COMPONENT(MainManager, "MainManager", ID, shopPanel, itemPanel, charaterPanel, classPlanel, MenuPanel,
                   settingPanel, buttonSprite, IapRewardPanel)
