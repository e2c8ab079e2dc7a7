#pragma once
// A simple bot for headless runs and soak tests: it goes to the lane whose monster is closest
// to the player, fires the dearest item it can pay for into it, buys buff draws when it can
// spare the MP, and takes the first buff offered. It presses the same buttons a player does.
#include <functional>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"

class BattleAutoplay : public engine::Behaviour {
 public:
  float thinkSeconds = 0.2f;
  // Takes the first buff of an open choice screen; the buff screens set it. True when it chose.
  static inline std::function<bool(engine::GameObject* panel)> chooseBuff;

  void Update() override;

 private:
  float nextThink_ = 0.f;
};

REGISTER_COMPONENT(BattleAutoplay, "BattleAutoplay", thinkSeconds)
