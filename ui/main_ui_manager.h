#pragma once
// The overlay above every scene: the notice box and the three loading overlays.
#include <string>

#include "engine/component.h"
#include "engine/prefab_registry.h"

class MainUIManager : public engine::Behaviour {
 public:
  static inline MainUIManager* instance = nullptr;
  std::string lastNotice;

  void Awake() override;
  void OnDestroy() override;

  void Notic(const std::string& text);
  void Open();
  void Close();
  void MandatoryClose();
  void Open_GamePlay();
  void Close_GamePlay();
  void Open_nemu();
  void Close_nemu();
};

REGISTER_COMPONENT(MainUIManager, "MainUIManager")
