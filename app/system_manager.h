#pragma once
// The persistent system object's own components: the list of its managers, a splash that
// chains into the next scene, and the logo of the saved language.
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"

#include "battle/idle_manager.h"
#include "persistence/save_manager.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"
#include "ui/scene_load_manager.h"

namespace app {

class SystemManager : public engine::Behaviour {
 public:
  static inline SystemManager* instance = nullptr;

  engine::Ref<SaveManager> saveManager;
  engine::Ref<SceneLoadManager> sceneLoadManager;
  engine::Ref<LanguageManager> languageManager;
  // The platform's managers (adverts, analytics, sign-in) join here when they exist.
  engine::Ref<engine::Behaviour> advertManager;
  engine::Ref<engine::Behaviour> recordPointManager;
  engine::Ref<AudioManager> audioManager;
  engine::Ref<engine::Behaviour> googleSigin;
  engine::Ref<IdleManager> idleManager;

  void Awake() override;
  void OnDestroy() override;
  // Picks up the managers that exist now (the system object grows as subsystems arrive).
  void Collect();
};

// A scene that chains into another: after `delay` it loads scene number `scene`, stays shown
// over it until `delay2` more seconds have passed, then removes itself.
class AutoLoadScene : public engine::Behaviour {
 public:
  float delay = 1.5f;
  float delay2 = 1.5f;
  int32_t scene = 0;
  float startTime = 0.f;

  // Scene numbers, in the order of the game's scene list.
  static inline std::vector<std::string> sceneNames = {"Login", "Menu", "GamePlay"};

  void Start() override;

 private:
  engine::Routine Run();
};

class LogoChange : public engine::Behaviour {
 public:
  engine::Ref<engine::Image> LogoImage;
  std::vector<engine::Sprite> logoSprite;  // 简中, 日本語, English, the rest

  void OnEnable() override;
  // The element of logoSprite for a saved language value.
  static int LogoIndex(int lanuageType);
};

REGISTER_COMPONENT(SystemManager, "SystemManager", saveManager, sceneLoadManager, languageManager, advertManager,
                   recordPointManager, audioManager, googleSigin, idleManager)
REGISTER_COMPONENT(AutoLoadScene, "AutoLoadScene", delay, delay2, scene)
REGISTER_COMPONENT(LogoChange, "LogoChange", LogoImage, logoSprite)

}  // namespace app
