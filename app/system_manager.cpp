/*
 * Keeps the references to the game's managers, chains a splash scene into the next one and picks
 * the logo for the saved language. SystemManager is a single instance whose Collect can be
 * repeated as managers appear. AutoLoadScene does its work in a routine spread over many frames,
 * while LogoChange acts at each showing.
 */
#include "app/system_manager.h"

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/time.h"
#include "engine/transform.h"

namespace app {

void SystemManager::Awake() {
  if (instance && instance != this) {
    // A second copy removes itself, and the test in OnDestroy keeps its end from clearing the
    // first one's pointer.
    engine::Destroy(this);
    return;
  }
  instance = this;
  Collect();
}

void SystemManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

// Fills just the empty references, so calling it again never replaces a manager already held.
void SystemManager::Collect() {
  if (!saveManager) saveManager = SaveManager::instance;
  if (!sceneLoadManager) sceneLoadManager = SceneLoadManager::instance;
  if (!languageManager) languageManager = LanguageManager::Instance();
  if (!audioManager) audioManager = AudioManager::Instance();
  if (!idleManager) idleManager = IdleManager::instance;
}

void AutoLoadScene::Start() { StartRoutine(Run()); }

engine::Routine AutoLoadScene::Run() {
  co_await engine::WaitSeconds(delay);
  // Counted from the end of the first wait: with both delays at 1.5, the load starts after 1.5
  // seconds and the splash goes after about 3.
  startTime = engine::Time::time + delay2;
  // A number outside the list is logged and the splash stays where it is.
  if (scene < 0 || scene >= static_cast<int32_t>(sceneNames.size())) {
    engine::Debug::LogError("AutoLoadScene: no scene number " + std::to_string(scene));
    co_return;
  }
  // Scenes replace each other here; staying over the next scene until startTime stands in for
  // loading it beside this one.
  engine::DontDestroyOnLoad(transform()->root()->gameObject());
  const std::string name = sceneNames[static_cast<size_t>(scene)];
  if (SceneLoadManager::instance) SceneLoadManager::instance->Load(false, name);
  else engine::SceneManager::LoadSceneAsync(SceneLoadManager::ResolveScene(name));
  while (engine::Time::time < startTime) co_await engine::NextFrame();
  engine::Destroy(transform()->root()->gameObject());
}

int LogoChange::LogoIndex(int lanuageType) {
  switch (static_cast<LanuageType>(lanuageType)) {
    case LanuageType::简中: return 0;
    case LanuageType::日本語: return 1;
    case LanuageType::English: return 2;
    // Traditional Chinese and a save without a language share the last logo.
    default: return 3;
  }
}

void LogoChange::OnEnable() {
  const int lang = SaveManager::instance ? static_cast<int>(SaveManager::instance->saveData.lanuageType) : 0;
  const int i = LogoIndex(lang);
  // A list too short for the index leaves the current picture in place.
  if (LogoImage && i < static_cast<int>(logoSprite.size())) LogoImage->sprite = logoSprite[static_cast<size_t>(i)];
}

}  // namespace app
