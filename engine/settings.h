#pragma once
// The game's settings file settings.json in the data dir: one flat JSON object. It also holds
// the shared service secrets handed to the client, so it is created readable by the user only.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

class Settings {
 public:
  static std::string GetString(std::string_view key, std::string_view fallback = {});
  static int GetInt(std::string_view key, int fallback = 0);
  static float GetFloat(std::string_view key, float fallback = 0.f);
  static bool GetBool(std::string_view key, bool fallback = false);
  static void SetString(std::string_view key, std::string_view value);
  static void SetInt(std::string_view key, int value);
  static void SetFloat(std::string_view key, float value);
  static void SetBool(std::string_view key, bool value);
  static bool Has(std::string_view key);
  static void Remove(std::string_view key);
  // Writes the file atomically with mode 0600; false (and a log line) on failure.
  static bool Save();
  // Reads the file again on next use (after the data dir changed, or in tests).
  static void Reload();
  static std::filesystem::path File();
  // Changes whenever File() names another file (cheaper to compare than the path).
  static unsigned FileStamp();
  static const nlohmann::json& All();
  // When the last read found the file unreadable: where it was moved aside and the text it
  // held (so a caller can tell what it named). Empty path when the file was fine or missing.
  static std::filesystem::path MovedAside();
  static const std::string& UnreadableText();
};

}  // namespace engine
