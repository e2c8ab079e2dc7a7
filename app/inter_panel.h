#pragma once
// The entry sequence after a login: loads the catalogue's items and characters, the card
// pools and the stage data into the service client's data cache, one request after the other,
// then opens the menu. A request without a usable reply for `timeOut` seconds shows a notice
// and a retry button instead of waiting for ever.
#include <string>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

class InterPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> interButton;
  engine::Ref<engine::Text> ID;
  engine::Ref<engine::Button> retryButton;
  float timeOut = 10.f;

  void Init(const std::string& id);
  // The request steps in order, for tests: "Item", "Charater", "CardPool", "Stage", then "Menu".
  std::string step() const { return step_; }

 private:
  engine::Routine Sequence();
  std::string step_;
  int attempt_ = 0;
  bool retryPressed_ = false;
};

REGISTER_COMPONENT(InterPanel, "InterPanel", interButton, ID, retryButton, timeOut)
