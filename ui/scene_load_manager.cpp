#include "ui/scene_load_manager.h"

#include "engine/debug.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/resources.h"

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

engine::Routine SceneLoadManager::LoadScene(bool flag, std::string LoadSceneName) {
  auto op = engine::SceneManager::LoadSceneAsync(LoadSceneName);
  op->allowSceneActivation = false;
  while (op->progress() < 0.9f && !op->failed()) co_await engine::NextFrame();
  DelectFlag = flag;
  op->allowSceneActivation = true;
}

void SceneLoadManager::Load(bool flag, const std::string& loadSceneName) {
  StartRoutine(LoadScene(flag, loadSceneName));
}

void SceneLoadManager::Load(bool flag, const std::string& loadSceneName, int no) {
  saveLoadNo.push_back(no);
  Load(flag, loadSceneName);
}
