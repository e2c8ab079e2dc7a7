#pragma once
// Scenes by name: content/Scenes/<name>.json. Loading replaces every scene object except the
// ones kept with DontDestroyOnLoad. LoadSceneAsync spreads the work over frames, reports
// progress, and waits at 0.9 while allowSceneActivation is false.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game_object.h"
#include "engine/ui/ui_event.h"

namespace engine {

class AsyncOperation {
 public:
  float progress() const { return progress_; }
  bool isDone() const { return done_; }
  bool failed() const { return failed_; }
  bool allowSceneActivation = true;
  // Raised once when the scene is active (or loading failed).
  UiEvent<AsyncOperation&> completed;

 private:
  friend class SceneManager;
  friend struct SceneManagerAccess;
  std::string scene_;
  int stage_ = 0;
  float progress_ = 0.f;
  bool done_ = false;
  bool failed_ = false;
  std::string text_;
  std::vector<Ref<GameObject>> templates_;
};

class SceneManager {
 public:
  // Replaces the scene now; false (logged) when the file is missing or faulty, in which case
  // the current scene stays.
  static bool LoadScene(std::string_view name);
  // Starts a load that advances one step per frame (read, build, activate).
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);
  static const std::string& GetActiveSceneName();
  // Raised after a scene became active, with its name.
  static UiEvent<const std::string&>& sceneLoaded();
  // Advances pending asynchronous loads (end-of-frame phase; Install adds it).
  static void Update();
  static void Install();
  static void Reset();
};

}  // namespace engine
