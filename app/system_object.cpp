#include "app/system_object.h"
#include "app/battle_outbox_sender.h"

#include <locale>

#include "app/end_panels.h"
#include "app/startup.h"
#include "app/system_manager.h"
#include "battle/idle_manager.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/time.h"
#include "engine/transform.h"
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

namespace detail_system_object {

void WireLoadingHooks() {
  Loading::idlePicture = []() -> std::shared_ptr<engine::RenderTexture> {
    return IdleManager::instance ? IdleManager::instance->RenderTexture() : nullptr;
  };
  Loading::showIdleFigures = [] {
    IdleManager* idle = IdleManager::instance;
    if (!idle) return;
    if (idle->bossTran) idle->bossTran->gameObject()->SetActive(true);
    if (idle->enemyTran) idle->enemyTran->gameObject()->SetActive(true);
  };
  SceneLoadManager::fallbackScene = [] { return StartScene(); };
}

// The battle scene's end panels are this program's: they go on as the scene arrives.
// Each scene as it loads: a battle gets its end panels, and the menu's portraits stop filming
// (every portrait camera renders while its holder is shown, and a battle shows none of them).
void OnSceneLoaded() {
  static bool subscribed = false;
  if (subscribed) return;
  subscribed = true;
  engine::SceneManager::sceneLoaded().AddListener([](const std::string& scene) {
    AttachEndPanels();
    IdleManager* idle = IdleManager::instance;
    if (scene != "GamePlay" || !idle) return;
    for (auto* holder : {idle->charaterTran.get(), idle->bossTran.get(), idle->enemyTran.get()})
      if (holder) holder->gameObject()->SetActive(false);
  });
}

}  // namespace detail_system_object

engine::GameObject* EnsureSystemObject() {
  engine::GameObject* system = SaveManager::instance ? SaveManager::instance->gameObject() : nullptr;
  if (!system) {
    system = engine::GameObject::Create("System");
    engine::DontDestroyOnLoad(system);
    // Numbers and dates are written the same whatever the machine's locale.
    std::locale::global(std::locale::classic());
    engine::Time::timeScale = 1.f;
    // The portraits first: the menus and the loading screens show them.
    if (!IdleManager::instance)
      if (!IdleManager::Ensure()->Init()) engine::Debug::LogError("the portraits could not be built (Csv/Idle)");
    system->AddComponent<SaveManager>()->Load();  // the saved language and volumes from the start
  }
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
  detail_system_object::OnSceneLoaded();
  if (!SceneLoadManager::instance) {
    detail_system_object::WireLoadingHooks();
    system->AddComponent<SceneLoadManager>();
  }
  // After the texts: the notice box's button label is a text of the table.
  if (!MainUIManager::instance) MainUIManager::Build(system);
  if (!SystemManager::instance) system->AddComponent<SystemManager>();
  if (!BattleOutboxSender::instance) system->AddComponent<BattleOutboxSender>();
  else SystemManager::instance->Collect();
  if (!RecordPointManager::instance) system->AddComponent<RecordPointManager>()->AnalyticsInit();
  if (!AdvertManager::instance) {
    InstallPlatformHooks();
    system->AddComponent<AdvertManager>()->Init();
  }
  if (!GoogleSiginManager::instance) system->AddComponent<GoogleSiginManager>();
  return system;
}

}  // namespace app
