#include "app/system_object.h"

#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "app/platform_hooks.h"
#include "persistence/save_manager.h"
#include "platform/advert_manager.h"
#include "platform/google_sigin_manager.h"
#include "platform/record_point.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace app {

engine::GameObject* EnsureSystemObject() {
  engine::GameObject* system = SaveManager::instance ? SaveManager::instance->gameObject() : nullptr;
  if (!system) {
    system = engine::GameObject::Create("System");
    engine::DontDestroyOnLoad(system);
    system->AddComponent<SaveManager>()->Load();  // the saved language and volumes from the start
  }
  if (!SceneLoadManager::instance) system->AddComponent<SceneLoadManager>();
  if (!MainUIManager::instance) system->AddComponent<MainUIManager>();
  if (!AudioManager::Instance()) system->AddComponent<AudioManager>()->Init();
  if (!LanguageManager::Instance()) {
    // Texts follow the language of the save; a save without one (the first start before its
    // defaults are made) shows Traditional Chinese, the table's first language.
    LanguageManager::ReadSavedLanguage = [] {
      const SaveManager* s = SaveManager::instance;
      const int v = s ? static_cast<int>(s->saveData.lanuageType) : 0;
      return v >= 1 && v <= 4 ? v : 1;
    };
    LanguageManager::WriteSavedLanguage = [](int v) {
      if (SaveManager* s = SaveManager::instance) {
        s->saveData.lanuageType = static_cast<LanuageType>(v);
        s->Save();
      }
    };
    system->AddComponent<LanguageManager>()->Init();
  }
  if (!RecordPointManager::instance) system->AddComponent<RecordPointManager>()->AnalyticsInit();
  if (!AdvertManager::instance) {
    InstallPlatformHooks();
    system->AddComponent<AdvertManager>()->Init();
  }
  if (!GoogleSiginManager::instance) system->AddComponent<GoogleSiginManager>();
  return system;
}

}  // namespace app
