/*
 * Swaps the running scene for one built from a JSON file, either within one call or in stages over
 * several updates. Both routes read the text, build inactive templates and then pass them to
 * Activate, which clears out the old scene and releases the new roots. The active name, the queue
 * of unfinished loads and the loaded event live in one function-local static. Queued loads move
 * only when Update runs, normally through the end-of-frame hook.
 */
#include "engine/prefab_scene.h"

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/prefab.h"
#include "engine/resources.h"
#include "engine/time.h"

namespace engine {

namespace detail_prefab_scene {

struct SceneState {
  std::string active;
  // Shared ownership keeps a load running even if the caller drops the returned operation.
  std::vector<std::shared_ptr<AsyncOperation>> pending;
  UiEvent<const std::string&> loaded;
};

SceneState& S() {
  static SceneState s;
  return s;
}

std::string ScenePath(std::string_view name) { return "Scenes/" + std::string(name); }

bool ReadScene(std::string_view name, std::string& text, std::string& file) {
  auto resolved = Resources::Resolve(ScenePath(name), {".json"});
  auto t = resolved ? Resources::TryLoadText(ScenePath(name) + ".json") : std::nullopt;
  if (!t) {
    Debug::LogError("scene not found: " + ScenePath(name) + ".json");
    return false;
  }
  text = std::move(*t);
  file = resolved->string();
  return true;
}

// The old scene goes at the end of this frame; the new roots wake up in file order.
void Activate(std::string_view name, const std::vector<GameObject*>& templates) {
  Engine::DestroySceneObjects(false);
  // Physics steps count from the scene's start: how many frames the previous scene took (a
  // service reply's wall-clock wait) must not shift them, or a seeded scene would not repeat.
  if (Time::fixedTimeMicros < Time::timeMicros) Time::fixedTimeMicros = Time::timeMicros;
  // Set before the roots are released and the event is raised, so code run by either already reads
  // the new name.
  S().active = std::string(name);
  for (GameObject* g : templates) g->SetAsTemplate(false);
  S().loaded.Invoke(S().active);
}

}  // namespace detail_prefab_scene

struct SceneManagerAccess {
  static void Step(AsyncOperation& op) {
    using namespace detail_prefab_scene;
    switch (op.stage_) {
      case 0: {
        std::string file;
        if (!ReadScene(op.scene_, op.text_, file)) {
          op.failed_ = op.done_ = true;
          break;
        }
        // The file name travels as the first line of the text until the next stage splits it off:
        // "Scenes/A.json\n{...}" has its newline at 13, so the JSON starts at 14.
        op.text_ = file + "\n" + op.text_;
        op.progress_ = 0.3f;
        op.stage_ = 1;
        break;
      }
      case 1: {
        size_t nl = op.text_.find('\n');
        std::string file = op.text_.substr(0, nl);
        for (GameObject* g : PrefabLoader::BuildTemplates(op.text_.substr(nl + 1), file)) op.templates_.push_back(g);
        op.text_.clear();
        // An empty result ends the load here, before the current scene has been touched.
        if (op.templates_.empty()) {
          op.failed_ = op.done_ = true;
          break;
        }
        op.progress_ = 0.9f;
        op.stage_ = 2;
        break;
      }
      case 2: {
        // While held back, the stage stays at 2 and each update checks the flag again.
        if (!op.allowSceneActivation) break;
        // Templates dropped meanwhile (content reload) leave nothing to activate.
        std::vector<GameObject*> live;
        for (auto& g : op.templates_)
          if (g) live.push_back(g.get());
        Activate(op.scene_, live);
        op.templates_.clear();
        op.progress_ = 1.f;
        op.done_ = true;
        break;
      }
    }
    // Update skips finished operations, so this fires once, with done_ already set.
    if (op.done_) op.completed.Invoke(op);
  }
};

bool SceneManager::LoadScene(std::string_view name) {
  std::string text, file;
  if (!detail_prefab_scene::ReadScene(name, text, file)) return false;
  auto templates = PrefabLoader::BuildTemplates(text, file);
  if (templates.empty()) {
    Debug::LogError("scene " + std::string(name) + " not loaded");
    return false;
  }
  detail_prefab_scene::Activate(name, templates);
  return true;
}

// Only queues the work, so a missing file shows up later through failed(), not in the returned
// pointer.
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name) {
  auto op = std::make_shared<AsyncOperation>();
  op->scene_ = std::string(name);
  detail_prefab_scene::S().pending.push_back(op);
  return op;
}

const std::string& SceneManager::GetActiveSceneName() { return detail_prefab_scene::S().active; }

UiEvent<const std::string&>& SceneManager::sceneLoaded() { return detail_prefab_scene::S().loaded; }

void SceneManager::Update() {
  // Iterates over a copy because a completion handler may queue another load or call Reset, which
  // would change the vector mid-loop. Loads queued that way start at the next update.
  auto pending = detail_prefab_scene::S().pending;
  for (auto& op : pending)
    if (!op->done_) SceneManagerAccess::Step(*op);
  std::erase_if(detail_prefab_scene::S().pending, [](const auto& op) { return op->done_; });
}

void SceneManager::Install() { Engine::AddPhaseHook(FramePhase::EndOfFrame, &SceneManager::Update); }

// Built templates that were not activated must be destroyed here, since clearing the queue drops
// only references. Listeners of the loaded event are kept.
void SceneManager::Reset() {
  for (auto& op : detail_prefab_scene::S().pending)
    for (auto& g : op->templates_)
      if (g) DestroyImmediate(g.get());
  detail_prefab_scene::S().pending.clear();
  detail_prefab_scene::S().active.clear();
}

}  // namespace engine
