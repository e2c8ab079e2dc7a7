/*
 * Gives the battle code cached templates, effect clones, a cached main camera, a parent test and
 * the notice for missing MP. The caches and the last notice are function-local statics, so they
 * outlive a single battle.
 */
#include "battle/battle_util.h"

#include <cmath>
#include <map>

#include "engine/engine.h"
#include "engine/prefab.h"
#include "engine/time.h"
#include "platform/overlay_ui.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"

namespace battle_util {

engine::GameObject* Template(const std::string& path) {
  // Loaded once per process; a template never takes part in play.
  static std::map<std::string, engine::Ref<engine::GameObject>> cache;
  auto it = cache.find(path);
  // An entry whose object is gone is loaded again. Failed loads are not stored, so each call for a
  // missing path tries once more.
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
  // Placed before it is switched on, so a clone of an inactive template wakes in its final
  // position.
  o->transform()->SetPosition(pos);
  o->SetActive(true);
  return o;
}

engine::Camera* MainCamera() {
  static engine::Ref<engine::Camera> cached;
  if (!cached || !cached->isActiveAndEnabled()) cached = engine::Camera::main();
  return cached.get();
}

bool IsUnder(engine::Transform* child, engine::Transform* parent) {
  for (engine::Transform* t = child; t; t = t->parent())
    if (t == parent) return true;
  return false;
}

}  // namespace battle_util

namespace battle_util {

namespace {
std::string& LastShort() {
  static std::string last;
  return last;
}
}  // namespace

void ShortOfMp(const std::string& key, float need, float held) {
  static float shownAt = 0.f;
  std::string text = LanguageManager::Text(key);
  // The cost rounds up and the held MP down, so 29.5 needed with 29.4 held reads 30 and 29 instead
  // of two equal numbers.
  const std::string n = std::to_string(static_cast<int>(std::ceil(need)));
  const std::string h = std::to_string(static_cast<int>(std::floor(held)));
  if (auto p = text.find("{0}"); p == std::string::npos) text += ": " + n + " / " + h;  // no text table
  else text.replace(p, 3, n);
  if (auto p = text.find("{1}"); p != std::string::npos) text.replace(p, 3, h);
  // The same line again while it is still up (a held key, repeated presses) is not stacked.
  const float since = engine::Time::unscaledTime - shownAt;
  // The numbers are part of the text, so a changed amount shows at once. A negative difference,
  // from a clock that went back, does not hold the notice.
  if (text == LastShort() && since >= 0.f && since < 1.5f) return;
  shownAt = engine::Time::unscaledTime;
  LastShort() = text;
  platform::overlay::ShowNotice(text, 1.5f);
}

const std::string& LastShortOfMp() { return LastShort(); }

}  // namespace battle_util

SANDRIFT_LANGUAGE_KEYS(battle_mp, "the battle's MP notices", "Battle_mp_short", "Battle_buff_short");
