#pragma once
// Stand-in choice screen of a buff draw: shows the offered names on its option buttons; any
// choice closes it and resumes time. The buff effects arrive with the skills.
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/game_object.h"
#include "engine/ui/selectable.h"
#include "engine/ui/graphic.h"

class BuffChoicePanel : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Button>> options;
  std::vector<engine::Ref<engine::Text>> optionTexts;
  std::vector<std::string> offered;
  int chosen = -1;

  void Awake() override;
  // Shown by another choice screen on the same object: its own options stay out of the way.
  void OnEnable() override;
  void OnDisable() override { showing_ = false; }
  void Show(const std::vector<std::string>& names);
  void Choose(int index);

 private:
  bool showing_ = false;
};

REGISTER_COMPONENT(BuffChoicePanel, "BuffChoicePanel", options, optionTexts)
