#pragma once
// Small helpers over the engine used across the battle code.
#include <functional>
#include <string>

#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "engine/prefab_scene.h"
#include "ui/audio_manager.h"
#include "ui/scene_load_manager.h"

namespace battle_util {

// Where leaving a battle goes: the menu, or the first screen there is before the menu exists.
inline std::string MenuScene() {
  for (const char* s : {"Menu", "Login"})
    if (engine::Resources::Exists(std::string("Scenes/") + s)) return s;
  return "Empty";
}

// Leaves the battle for the menu through the scene loader (its loading screen), or directly
// when the program has none.
inline void LeaveToMenu() {
  if (SceneLoadManager::instance) SceneLoadManager::instance->Load(false, "Menu");
  else engine::SceneManager::LoadSceneAsync(MenuScene());
}

// Game time from the integer clock, so differences of whole seconds come out whole.
inline double NowExact() { return static_cast<double>(engine::Time::timeMicros) / 1e6; }
inline float Now() { return static_cast<float>(NowExact()); }
inline float Dt() { return static_cast<float>(engine::Time::deltaTime); }

// The main camera, looked up once and kept while it lives (the look-up walks the scene).
engine::Camera* MainCamera();
// Creates the effect template `path` under `parent` at world position `pos`; none if missing.
engine::GameObject* SpawnEffect(const std::string& path, engine::Transform* parent,
                                engine::Vector3 pos);
// A prefab template kept for the whole process (templates are never in play).
engine::GameObject* Template(const std::string& path);
// Whether `child` is `parent` itself or below it.
bool IsUnder(engine::Transform* child, engine::Transform* parent);
// Says, at the foot of the screen, that a press needs more MP ("30 MP needed, 12 held"); the
// text is the table's `key` with {0} the cost and {1} the MP held. At most one every 1.5 s.
void ShortOfMp(const std::string& key, float need, float held);
// The last such line shown (tests).
const std::string& LastShortOfMp();

}  // namespace battle_util

namespace battle_util {

// Sound by key; the sound manager plugs in here (the battle must also run without one).
struct Sounds {
  static inline std::function<void(const std::string&)> play;
  static inline std::function<void(const std::string&)> registerStage;
  static inline std::function<void(const std::string&)> playMusic;
};
// Without a hook the sound manager of the persistent object plays them, when there is one.
inline void PlaySE(const std::string& key) {
  if (Sounds::play) Sounds::play(key);
  else if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}
inline void RegisterStageSound(const std::string& key) {
  if (Sounds::registerStage) Sounds::registerStage(key);
  else if (AudioManager* am = AudioManager::Instance()) am->AddAudio(key, 1);
}
inline void PlayMusic(const std::string& key) {
  if (Sounds::playMusic) Sounds::playMusic(key);
  else if (AudioManager* am = AudioManager::Instance()) am->PlayBGM(key);
}

}  // namespace battle_util
