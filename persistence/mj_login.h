#pragma once
// Login button of the shared client's own login panel. This game logs in from its login
// screen instead, so the button does nothing.
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/object.h"

class MjLogin : public engine::Behaviour {
 public:
  int type = 0;
  bool newAccount = false;
  engine::Ref<engine::GameObject> parentPanel;

  void Start() override {}
  void OnPress(bool pressed) {}
  void loginFinished(const std::string& error, const std::string& message) {}
};
