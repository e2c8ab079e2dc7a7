/*
 * Holds one JSON object in memory for the whole process and answers typed lookups from it. Calls
 * reach it through State(), which reads the file on first use, after Reload, and when the data dir
 * names another place. Setters change memory only, so changes not yet written by Save are lost
 * when the file is read again.
 */
#include "engine/settings.h"

#include <cmath>
#include <limits>

#include "engine/storage.h"

namespace engine {
using json = nlohmann::json;

namespace detail_settings {

struct SettingsState {
  bool loaded = false;
  std::filesystem::path file;
  json values = json::object();
  std::filesystem::path movedAside;
  std::string unreadable;
  unsigned dirStamp = 0;   // Storage::DataDirStamp() when `file` was last checked
  unsigned fileStamp = 0;  // bumped whenever `file` names another file
};

// Access without loading, so that Reload can clear the flag without first reading the file.
SettingsState& Raw() {
  static SettingsState state;
  return state;
}

SettingsState& State() {
  auto& state = Raw();
  // Read on every lookup, so the path is built only when the data dir may have moved.
  const unsigned dirStamp = Storage::DataDirStamp();
  // Stamp 0 means the data dir comes from the environment, which can change without a new stamp,
  // so the path is then built and compared every time.
  if (state.loaded && dirStamp != 0 && dirStamp == state.dirStamp) return state;
  const auto want = Storage::DataDir() / "settings.json";
  state.dirStamp = dirStamp;
  if (!state.loaded || state.file != want) {
    // After a plain Reload the path is the same and the stamp stays, though the values are read
    // anew.
    if (state.file != want) ++state.fileStamp;
    state.file = want;
    state.movedAside.clear();
    state.unreadable.clear();
    std::error_code ec;
    // Taken before ReadJsonObject, which moves a bad file away. The text is kept only if that move
    // happened.
    if (std::filesystem::exists(want, ec)) state.unreadable = Storage::ReadFile(want).value_or("");
    auto read = Storage::ReadJsonObject(want, &state.movedAside);
    if (read || state.movedAside.empty()) state.unreadable.clear();
    state.values = std::move(read).value_or(json::object());
    state.loaded = true;
  }
  return state;
}

// The pointer leads into values and holds only until the key is removed or the file is read again.
const json* Find(std::string_view key) {
  auto& s = State();
  auto it = s.values.find(std::string(key));
  return it == s.values.end() ? nullptr : &*it;
}

}  // namespace detail_settings

std::string Settings::GetString(std::string_view key, std::string_view fallback) {
  const json* v = detail_settings::Find(key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

int Settings::GetInt(std::string_view key, int fallback) {
  const json* v = detail_settings::Find(key);
  if (!v || !v->is_number()) return fallback;
  // A hand-edited file may hold 1280.0 or a number out of range; keep the default for the latter.
  double d = v->get<double>();
  if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
    return fallback;
  // Cuts toward zero: 1280.9 gives 1280. The range test comes first because converting a double
  // that does not fit an int is undefined.
  return static_cast<int>(d);
}

float Settings::GetFloat(std::string_view key, float fallback) {
  const json* v = detail_settings::Find(key);
  // Whole numbers count too, so a hand-written 1 reads as 1.0.
  return v && v->is_number() ? v->get<float>() : fallback;
}

bool Settings::GetBool(std::string_view key, bool fallback) {
  const json* v = detail_settings::Find(key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

void Settings::SetString(std::string_view key, std::string_view value) {
  detail_settings::State().values[std::string(key)] = std::string(value);
}
void Settings::SetInt(std::string_view key, int value) {
  detail_settings::State().values[std::string(key)] = value;
}
void Settings::SetFloat(std::string_view key, float value) {
  detail_settings::State().values[std::string(key)] = static_cast<double>(value);
}
void Settings::SetBool(std::string_view key, bool value) {
  detail_settings::State().values[std::string(key)] = value;
}

bool Settings::Has(std::string_view key) { return detail_settings::Find(key) != nullptr; }

void Settings::Remove(std::string_view key) {
  detail_settings::State().values.erase(std::string(key));
}

bool Settings::Save() {
  auto& s = detail_settings::State();
  return Storage::WriteJsonObject(s.file, s.values, 0600);
}

void Settings::Reload() { detail_settings::Raw().loaded = false; }

std::filesystem::path Settings::File() { return detail_settings::State().file; }

unsigned Settings::FileStamp() { return detail_settings::State().fileStamp; }

// Refers to the live object, so later setters and reloads show through it.
const json& Settings::All() { return detail_settings::State().values; }

std::filesystem::path Settings::MovedAside() { return detail_settings::State().movedAside; }

const std::string& Settings::UnreadableText() { return detail_settings::State().unreadable; }

}  // namespace engine
