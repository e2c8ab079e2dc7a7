#pragma once
// A table of named actions and the key each is bound to, kept in the settings file as one entry
// per action ("keys.<action>": "Z"). One key serves one action: a binding that would give a key
// a second action is refused and names the action holding it. A missing, unreadable or
// clashing entry in the file gives way to the action's default.
#include <string>
#include <string_view>
#include <vector>

#include "engine/input.h"

namespace engine {

class KeyBindings {
 public:
  struct Action {
    std::string id;        // "skill1", "pause" ...; the settings entry is "keys." + id
    KeyCode fallback;      // the default key
  };
  enum class Outcome { bound, unchanged, taken, reserved, unknownAction };
  struct Result {
    Outcome outcome = Outcome::bound;
    std::string heldBy;  // taken: the action that has the key
    bool ok() const { return outcome == Outcome::bound || outcome == Outcome::unchanged; }
  };

  // `reserved`: keys no action may take (the ones the game keeps for itself).
  explicit KeyBindings(std::vector<Action> actions, std::vector<KeyCode> reserved = {});

  const std::vector<Action>& actions() const { return actions_; }
  KeyCode Key(std::string_view action) const;
  // The key of the action in row `index` of the table (None past its end).
  KeyCode KeyAt(std::size_t index) const { return index < keys_.size() ? keys_[index] : KeyCode::None; }
  // The action bound to `key`; empty when none is.
  std::string ActionOf(KeyCode key) const;
  // True in the frame the action's key went down.
  bool Down(std::string_view action) const;

  Result Bind(std::string_view action, KeyCode key);
  void Reset();

  // From / into engine::Settings (Save writes the file).
  void Load();
  bool Save() const;
  static std::string SettingKey(std::string_view action) { return "keys." + std::string(action); }

 private:
  int IndexOf(std::string_view action) const;
  bool Reserved(KeyCode key) const;
  std::vector<Action> actions_;
  std::vector<KeyCode> keys_;
  std::vector<KeyCode> reserved_;
};

}  // namespace engine
