/*
 * Keeps keys_ parallel to actions_: row i of one belongs to row i of the other, and Reset, run by
 * the constructor, gives both the same length before a key is looked up. Lookups go by action
 * through IndexOf or by key through ActionOf. Bind changes one row after checking for clashes,
 * while Load rebuilds the whole column from Settings and Save writes it back.
 */
#include "engine/input_bindings.h"

#include <algorithm>

#include "engine/debug.h"
#include "engine/settings.h"

namespace engine {

KeyBindings::KeyBindings(std::vector<Action> actions, std::vector<KeyCode> reserved)
    : actions_(std::move(actions)), reserved_(std::move(reserved)) {
  Reset();
}

int KeyBindings::IndexOf(std::string_view action) const {
  for (size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i].id == action) return static_cast<int>(i);
  return -1;
}

bool KeyBindings::Reserved(KeyCode key) const {
  // None counts as reserved, so Bind cannot be used to unbind an action.
  return key == KeyCode::None || std::find(reserved_.begin(), reserved_.end(), key) != reserved_.end();
}

KeyCode KeyBindings::Key(std::string_view action) const {
  const int i = IndexOf(action);
  return i < 0 ? KeyCode::None : keys_[static_cast<size_t>(i)];
}

std::string KeyBindings::ActionOf(KeyCode key) const {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return actions_[i].id;
  return {};
}

bool KeyBindings::Down(std::string_view action) const {
  const KeyCode k = Key(action);
  return k != KeyCode::None && Input::GetKeyDown(k);
}

KeyBindings::Result KeyBindings::Bind(std::string_view action, KeyCode key) {
  const int i = IndexOf(action);
  if (i < 0) return {Outcome::unknownAction, {}};
  if (Reserved(key)) return {Outcome::reserved, {}};
  // Must come before the holder search: ActionOf would find this same action and report its own
  // key as taken.
  if (keys_[static_cast<size_t>(i)] == key) return {Outcome::unchanged, {}};
  if (std::string holder = ActionOf(key); !holder.empty()) return {Outcome::taken, holder};
  keys_[static_cast<size_t>(i)] = key;
  return {};
}

void KeyBindings::Reset() {
  keys_.clear();
  for (const Action& a : actions_) keys_.push_back(a.fallback);
}

void KeyBindings::Load() {
  Reset();
  std::vector<KeyCode> loaded;
  for (const Action& a : actions_) {
    const KeyCode k = KeyFromName(Settings::GetString(SettingKey(a.id)));
    loaded.push_back(k == KeyCode::None || Reserved(k) ? a.fallback : k);
  }
  // In table order, a key already held by an earlier action sends the later one back to its
  // default; when that is held too (a default newer than the file), the action is left unbound
  // for the player to bind rather than undoing the player's other keys.
  for (size_t i = 0; i < actions_.size(); ++i) {
    const auto earlier = loaded.begin() + static_cast<long>(i);
    auto taken = [&](KeyCode k) { return k != KeyCode::None && std::find(loaded.begin(), earlier, k) != earlier; };
    if (!taken(loaded[i])) continue;
    // Say jump and fire default to Z and X and the file holds only jump as X: fire starts on its
    // default X, finds it taken by jump, has no other default to try and ends as None.
    loaded[i] = taken(actions_[i].fallback) ? KeyCode::None : actions_[i].fallback;
    if (loaded[i] == KeyCode::None)
      Debug::LogWarning("key bindings: no free key for \"" + actions_[i].id + "\"; it is left unbound");
  }
  keys_ = std::move(loaded);
}

bool KeyBindings::Save() const {
  for (size_t i = 0; i < actions_.size(); ++i) Settings::SetString(SettingKey(actions_[i].id), KeyName(keys_[i]));
  return Settings::Save();
}

}  // namespace engine
