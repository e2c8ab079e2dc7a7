#pragma once
// A screen that owns the input while it is shown: a loading screen, a dialog, a notice, an
// advert, a sheet. While one is shown, a press that lands on anything outside the modal screens
// goes nowhere, and keyboard handlers outside them are told to keep still (KeysBlockedFor);
// between two modal screens the one drawn on top takes the pointer, as anything drawn does.
#include <cstdint>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"

namespace engine {

class Modal : public Behaviour {
 public:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // The modal screen shown last and still shown; nullptr when none is.
  static Modal* Top();
  // True when a modal screen is shown and `g` is part of none that is (nullptr: of none).
  static bool Blocks(const GameObject* g);
  // For keyboard handlers: the same question, asked for the handler's own object.
  static bool KeysBlockedFor(const GameObject* g) { return Blocks(g); }
  // True when `g` is the modal object or lies below it.
  bool Contains(const GameObject* g) const;

  static void Reset();

 private:
  std::uint64_t shownSeq_ = 0;
};

// Adds a Modal to `g` unless it has one.
Modal* MakeModal(GameObject* g);

REGISTER_COMPONENT(Modal, "Modal")

}  // namespace engine
