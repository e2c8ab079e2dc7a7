#pragma once
// Switches scenes by name. The load runs on this persistent component, so it finishes after
// the scene that asked for it is gone.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"

class SceneLoadManager : public engine::Behaviour {
 public:
  static inline SceneLoadManager* instance = nullptr;

  // Set while the scene being entered was asked for as a full local wipe.
  bool DelectFlag = false;
  // Stages the menu enters at once when it opens (a retry from a battle).
  std::vector<int32_t> saveLoadNo;

  // Where a load of a scene without a content file goes when there is no "Login" either
  // (the program's start scene); unset: the current scene again.
  static inline std::function<std::string()> fallbackScene;

  void Awake() override;
  void OnDestroy() override;

  engine::Routine LoadScene(bool flag, std::string LoadSceneName);
  void Load(bool flag, const std::string& loadSceneName);
  void Load(bool flag, const std::string& loadSceneName, int no);

  // The scene a load of `name` really enters: `name` when its file exists, else the fallback.
  static std::string ResolveScene(const std::string& name);
};

REGISTER_COMPONENT(SceneLoadManager, "SceneLoadManager", DelectFlag, saveLoadNo)
