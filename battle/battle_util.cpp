/*
 * Keeps loaded prefab templates and the main camera in function-local caches, and adds effect
 * spawning and a hierarchy test.
 */
#include "battle/battle_util.h"

#include <map>

#include "engine/engine.h"
#include "engine/prefab.h"

namespace battle_util {

engine::GameObject* Template(const std::string& path) {
  // Loaded once per process; a template never takes part in play.
  static std::map<std::string, engine::Ref<engine::GameObject>> cache;
  // A cached reference that no longer resolves is loaded again; a failed load is not stored, so
  // the next call retries.
  auto it = cache.find(path);
  if (it != cache.end() && it->second) return it->second.get();
  engine::GameObject* t = engine::Resources::LoadPrefab(path);
  if (!t) return nullptr;
  cache[path] = engine::Ref<engine::GameObject>(t);
  return t;
}

engine::GameObject* SpawnEffect(const std::string& path, engine::Transform* parent, engine::Vector3 pos) {
  engine::GameObject* t = Template(path);
  if (!t) return nullptr;
  engine::GameObject* o = engine::Instantiate(t, parent);
  o->transform()->SetPosition(pos);
  o->SetActive(true);
  return o;
}

engine::Camera* MainCamera() {
  static engine::Ref<engine::Camera> cached;
  // Looked up again once the cached camera is gone or disabled.
  if (!cached || !cached->isActiveAndEnabled()) cached = engine::Camera::main();
  return cached.get();
}

bool IsUnder(engine::Transform* child, engine::Transform* parent) {
  // Starts at child itself, so equal pointers count; a null child gives false.
  for (engine::Transform* t = child; t; t = t->parent())
    if (t == parent) return true;
  return false;
}

}  // namespace battle_util
