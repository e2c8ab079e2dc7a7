#pragma once
// Content loader: resolves designer paths ("Csv/Enemy", "Iteam/PlayerItem/箭矢") under the
// content root. A missing resource returns empty and logs the path; names that could leave the
// root (absolute, "..") are refused.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/debug.h"

namespace engine {

class GameObject;

// A picture: what the back end draws (an emoji glyph, a vector shape or an image file) is
// described by `desc`; `file` is set when the picture is an image file.
struct Sprite {
  std::string path;
  std::filesystem::path file;
  nlohmann::json desc;
  bool valid() const { return !path.empty(); }
  explicit operator bool() const { return valid(); }
  friend bool operator==(const Sprite& a, const Sprite& b) { return a.path == b.path && a.desc == b.desc; }
};

// A sound file; length is known for WAV files (seconds), 0 otherwise.
struct AudioClip {
  std::string path;
  std::filesystem::path file;
  float length = 0.f;
  int frequency = 0;
  int channels = 0;
  bool valid() const { return !path.empty(); }
  explicit operator bool() const { return valid(); }
  friend bool operator==(const AudioClip& a, const AudioClip& b) { return a.path == b.path; }
};

// An offscreen picture a camera films into; shared by path so a camera and a raw image meet.
struct RenderTexture {
  std::string name;
  int width = 256;
  int height = 256;
  std::uint64_t id = 0;  // unique per texture, for back-end caches
};

class Resources {
 public:
  static void SetContentRoot(const std::filesystem::path& dir);
  static std::filesystem::path ContentRoot();

  // Finds the file for `path`, trying the extensions in order ("" means as given).
  static std::optional<std::filesystem::path> Resolve(std::string_view path,
                                                      std::initializer_list<const char*> extensions);
  static bool Exists(std::string_view path);

  // Text resources: .csv, .txt, .json. Empty (and logged) when missing.
  static std::string LoadText(std::string_view path);
  static std::optional<std::string> TryLoadText(std::string_view path);
  // A JSON resource (.json); nullopt when missing or unparsable (logged with the line).
  static std::optional<nlohmann::json> LoadJson(std::string_view path);

  // Typed JSON assets, one shared instance per path and type (edits are seen by every user).
  template <class T>
  static std::shared_ptr<T> LoadAsset(std::string_view path) {
    auto key = std::make_pair(std::string(path), std::type_index(typeid(T)));
    auto& cache = AssetCache();
    if (auto it = cache.find(key); it != cache.end()) return std::static_pointer_cast<T>(it->second);
    auto j = LoadJson(path);
    if (!j) return nullptr;
    try {
      auto asset = std::make_shared<T>(j->template get<T>());
      cache.emplace(std::move(key), asset);
      return asset;
    } catch (const std::exception& e) {
      Debug::LogError("resource " + std::string(path) + ": " + e.what());
      return nullptr;
    }
  }

  // Pictures are kept by path; within one load batch a kept picture is returned without
  // touching its files, and at the first load of a new batch its files' time and size are
  // checked so a changed file is read again.
  static Sprite LoadSprite(std::string_view path);
  // Starts a new load batch (Engine::Reset does, so every start sees changed files).
  static void BeginLoadBatch();
  static AudioClip LoadClip(std::string_view path);
  static std::shared_ptr<RenderTexture> LoadRenderTexture(std::string_view path);
  // A prefab template ("Perfab/Enemy/Enemy_3" -> content/Perfab/Enemy/Enemy_3.json), built
  // once and kept until UnloadAll; never part of a scene. Instantiate it to use it.
  // nullptr (logged with file, field and line) when missing or faulty. See engine/prefab.h.
  static GameObject* LoadPrefab(std::string_view path);

  // Drops cached assets (tests, content reload).
  static void UnloadAll();

  // The path check on its own, for callers that take names from outside.
  static bool IsSafePath(std::string_view path);

 private:
  static std::map<std::pair<std::string, std::type_index>, std::shared_ptr<void>>& AssetCache();
};

}  // namespace engine
