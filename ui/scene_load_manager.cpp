/*
 * Loads a scene by name in a routine: the name is resolved to a scene with a content file, loaded
 * in the background, and activated only after DelectFlag is set for it. The Load overloads start
 * that routine, one of them queuing a stage number first. A failed load leaves the current scene
 * in place and closes the menu and gameplay loading screens.
 */
#include "ui/scene_load_manager.h"

#include <memory>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/resources.h"
#include "ui/main_ui_manager.h"

void SceneLoadManager::Awake() {
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
  saveLoadNo.clear();
}

void SceneLoadManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

std::string SceneLoadManager::ResolveScene(const std::string& name) {
  auto exists = [](const std::string& n) {
    return !n.empty() && engine::Resources::IsSafePath("Scenes/" + n) && engine::Resources::Exists("Scenes/" + n);
  };
  if (exists(name)) return name;
  // Login comes first, then the program's fallback, then the active scene; the choice is checked
  // again because the fallback may be empty or lack a file.
  std::string instead = exists("Login") ? "Login" : fallbackScene ? fallbackScene() : std::string();
  if (!exists(instead)) instead = engine::SceneManager::GetActiveSceneName();
  engine::Debug::LogWarning("scene " + name + " has no content file; loading " + instead + " instead");
  return instead;
}

// The name is taken by value because the routine outlives the call that started it.
engine::Routine SceneLoadManager::LoadScene(bool flag, std::string LoadSceneName) {
  const std::string target = ResolveScene(LoadSceneName);
  const bool menu = LoadSceneName == "Menu";
  // The menu's loading screen opens only when Menu itself will be entered and the active scene is
  // not Login.
  if (menu && target == LoadSceneName && engine::SceneManager::GetActiveSceneName() != "Login" &&
      MainUIManager::instance)
    MainUIManager::instance->Open_nemu();
  std::shared_ptr<engine::AsyncOperation> op = engine::SceneManager::LoadSceneAsync(target);
  op->allowSceneActivation = false;
  while (!op->failed() && op->progress() < 0.9f) co_await engine::NextFrame();
  if (op->failed()) {
    // The scene file is faulty (the log names it); the player stays where they are.
    if (MainUIManager::instance) {
      MainUIManager::instance->Close_nemu();
      MainUIManager::instance->Close_GamePlay();
    }
    co_return;
  }
  DelectFlag = flag;
  op->allowSceneActivation = true;
  if (target != LoadSceneName && MainUIManager::instance) {
    // Whatever would have closed the menu's loading screen is not in the scene entered instead.
    auto done = engine::WaitUntil([op] { return op->isDone(); });
    co_await done;
    MainUIManager::instance->Close_nemu();
  }
}

void SceneLoadManager::Load(bool flag, const std::string& loadSceneName) {
  StartRoutine(LoadScene(flag, loadSceneName));
}

void SceneLoadManager::Load(bool flag, const std::string& loadSceneName, int no) {
  saveLoadNo.push_back(no);
  Load(flag, loadSceneName);
}
