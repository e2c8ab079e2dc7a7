#pragma once
// The buff choice screen and the in-battle settings screen with the owned buffs.
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "skills/skill_data.h"

class BuffManager;

// Text of a buff as the screens show it: level 0 without markers, else for that level.
std::string BuffInfoText(const ISkill& s, int level);
std::string BuffNameText(const ISkill& s);

class SkillPanel : public engine::Behaviour {
 public:
  static inline SkillPanel* instance = nullptr;

  engine::Ref<engine::Transform> container;
  engine::Ref<engine::GameObject> buttonTemplate;
  engine::Ref<engine::Button> redrawButton;
  engine::Ref<engine::Button> takeAllButton;
  engine::Ref<engine::Text> noticeText;
  std::vector<ISkill*> tmpBuff;
  std::vector<engine::Ref<engine::GameObject>> buttons;
  // Asks the battle for a fresh offer (the redraw).
  std::function<void()> resetBuffList;
  // Shows the placement's advert beside the panel's own reward (the program sets it).
  static inline std::function<void(const std::string&)> showAdvert;

  void Awake() override;
  void OnDestroy() override;
  void OnEnable() override;
  void OnDisable() override;
  // Keys while an offer is shown: 1-3 take that card, R redraws, T takes them all.
  void Update() override;
  // Shows an offer and pauses the game; an empty offer shows the notice instead.
  void SkillSet(const std::vector<ISkill*>& list);
  void Choose(int index);
  void Redraw();
  void TakeAll();
  void Hide();

 private:
  void ClearButtons();
  void BuildParts();
  bool partsBuilt_ = false;  // parts and their listeners are made once, on first need
};

class GamePlaySettingPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> listContainer;
  engine::Ref<engine::GameObject> entryTemplate;
  engine::Ref<engine::Text> infoText;
  engine::Ref<engine::Slider> seSlider;
  engine::Ref<engine::Slider> bgmSlider;
  engine::Ref<engine::Button> giveUpButton;
  std::vector<engine::Ref<engine::GameObject>> entries;
  static inline std::function<void()> onGiveUp;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Select(int index, const std::string& name);
  void GiveUp();

 private:
  void BuildParts();
  bool built_ = false;
};

REGISTER_COMPONENT(SkillPanel, "SkillPanel", container, buttonTemplate, redrawButton, takeAllButton, noticeText)
REGISTER_COMPONENT(GamePlaySettingPanel, "GamePlaySettingPanel", listContainer, entryTemplate, infoText, seSlider,
                   bgmSlider, giveUpButton)
