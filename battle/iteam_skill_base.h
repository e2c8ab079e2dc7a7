#pragma once
// Base of the special attack behaviours an item template may carry. The movers call it in
// place of their normal hit while it is enabled; the behaviours themselves live with the skills.
#include "engine/component.h"
#include "engine/game_object.h"

class Stetas;

class IteamSkillBase : public engine::Behaviour {
 public:
  engine::Ref<Stetas> stetas;
  bool needWait = false;
  virtual void SkillEffect() {}
  virtual void SkillEffect(engine::GameObject* target) {}
};
