#pragma once
// A simple bot for headless runs and soak tests: it goes to the lane whose monster is closest
// to the player, fires the dearest item it can pay for into it, buys buff draws when it can
// spare the MP, and takes the first buff offered. It clicks the same buttons a player does,
// where they are on screen, or presses their keys.
#include <functional>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"

class BattleAutoplay : public engine::Behaviour {
 public:
  float thinkSeconds = 0.2f;
  // How long an offer stays on screen before the bot takes it, in real seconds (a watcher
  // in the window sees what was offered; headless runs take it at once).
  float offerSeconds = 0.f;
  // Takes the first buff of an open choice screen; the buff screens set it. True when it chose.
  static inline std::function<bool(engine::GameObject* panel)> chooseBuff;
  // Plays with the keys (1-5, Q/W/E, B) instead of clicking the buttons.
  static inline bool useKeys = false;

  void Update() override;

 private:
  float nextThink_ = 0.f;
  float offerSeen_ = -1.f;  // unscaled time the open offer was first seen
};

REGISTER_COMPONENT(BattleAutoplay, "BattleAutoplay", thinkSeconds)
