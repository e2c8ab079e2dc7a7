#pragma once
// Local storage under the data dir: the preference store, keyed save files, and the atomic
// write / move-aside helpers every persistent file of the game goes through.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/debug.h"

namespace engine {

class Storage {
 public:
  // $XDG_DATA_HOME/sandrift, else ~/.local/share/sandrift, unless SetDataDir was called.
  static std::filesystem::path DataDir();
  static void SetDataDir(const std::filesystem::path& dir);
  // Changes with every SetDataDir; a cache of something in the data dir compares this instead
  // of building the path each time. Zero while the dir comes from the environment.
  static unsigned DataDirStamp();
  // Creates the data dir (and missing parents) readable by the user only; false when it
  // cannot be made.
  static bool EnsureDataDir();

  // Writes through a temporary file in the same folder: write, fsync, rename over `file`,
  // fsync the folder. On any failure the old file is untouched and the reason is logged.
  static bool WriteFileAtomic(const std::filesystem::path& file, std::string_view bytes,
                              unsigned mode = 0600);
  static std::optional<std::string> ReadFile(const std::filesystem::path& file);
  // Renames an unreadable file to NAME.corrupt-<UTC time> and logs it; returns the new path.
  static std::filesystem::path MoveAside(const std::filesystem::path& file, std::string_view why);

  // Test hook: called before each step of WriteFileAtomic ("open", "write", "fsync",
  // "rename"); returning true makes that step fail. Empty clears it.
  using FailureHook = std::function<bool(std::string_view step)>;
  static void SetFailureHook(FailureHook hook);

  // Resolves a relative name ("./Save/TEST.es3") inside the data dir; refuses absolute
  // names and any ".." so that a stored or received name cannot escape it.
  static std::optional<std::filesystem::path> ResolveInDataDir(std::string_view name);

  // A file holding one JSON object. Missing: nullopt. Unreadable or not an object: moved
  // aside, reported, nullopt.
  static std::optional<nlohmann::json> ReadJsonObject(const std::filesystem::path& file,
                                                      std::filesystem::path* movedTo = nullptr);
  static bool WriteJsonObject(const std::filesystem::path& file, const nlohmann::json& object,
                              unsigned mode = 0600);
};

// String keys with string, int or float values, kept in prefs.json in the data dir.
// Every change is written at once, through a temporary file and a rename, and the version it
// replaces stays as prefs.json.prev; Save() is kept for callers that expect it.
class PlayerPrefs {
 public:
  // What reading the file found: it was whole (or missing), or it was unreadable and moved
  // aside, with its kept previous version in its place (Restored) or nothing to take (Lost).
  enum class Health { Intact, Restored, Lost };
  static Health LastReadHealth();
  static std::string GetString(std::string_view key, std::string_view fallback = {});
  static int GetInt(std::string_view key, int fallback = 0);
  static float GetFloat(std::string_view key, float fallback = 0.f);
  static void SetString(std::string_view key, std::string_view value);
  static void SetInt(std::string_view key, int value);
  static void SetFloat(std::string_view key, float value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  static bool Save();
  // Drops the in-memory copy so the next call reads the file again (data dir changes, tests).
  static void Reload();
};

// Keyed, typed records in named JSON files under the data dir; the record types provide
// nlohmann to_json/from_json. A file that cannot be read is moved aside and reported, and
// then reads as missing, so the caller goes on with its defaults.
class SaveFile {
 public:
  template <class T>
  static bool Save(std::string_view key, const T& value, std::string_view file) {
    nlohmann::json j;
    try {
      j = value;
    } catch (const std::exception& e) {
      Debug::LogError(std::string("save file ") + std::string(file) + ": cannot encode key " +
                      std::string(key) + ": " + e.what());
      return false;
    }
    return SaveJson(key, j, file);
  }

  template <class T>
  static std::optional<T> Load(std::string_view key, std::string_view file) {
    auto j = LoadJson(key, file);
    if (!j) return std::nullopt;
    try {
      return j->template get<T>();
    } catch (const std::exception& e) {
      Quarantine(file, std::string("key ") + std::string(key) + " does not fit its record: " +
                           e.what());
      return std::nullopt;
    }
  }

  template <class T>
  static T Load(std::string_view key, std::string_view file, T fallback) {
    auto v = Load<T>(key, file);
    return v ? std::move(*v) : std::move(fallback);
  }

  static bool SaveJson(std::string_view key, const nlohmann::json& value, std::string_view file);
  static std::optional<nlohmann::json> LoadJson(std::string_view key, std::string_view file);
  static bool Exists(std::string_view file);
  static bool KeyExists(std::string_view key, std::string_view file);
  static bool DeleteFile(std::string_view file);
  static bool DeleteKey(std::string_view key, std::string_view file);

 private:
  static void Quarantine(std::string_view file, const std::string& why);
};

}  // namespace engine
