#pragma once
// Scene changes by name, run by the persistent system object so that they outlive the scene
// that asked for them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"

class SceneLoadManager : public engine::Behaviour {
 public:
  static inline SceneLoadManager* instance = nullptr;
  bool DelectFlag = false;
  std::vector<int32_t> saveLoadNo;

  void Awake() override;
  void OnDestroy() override;

  engine::Routine LoadScene(bool flag, std::string LoadSceneName);
  void Load(bool flag, const std::string& loadSceneName);
  void Load(bool flag, const std::string& loadSceneName, int no);
};

REGISTER_COMPONENT(SceneLoadManager, "SceneLoadManager")
