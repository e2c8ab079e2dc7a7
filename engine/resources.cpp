#include "engine/resources.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "base/json_nesting.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace detail_prefab {
void UnloadPrefabs();  // prefab.cpp
}

namespace detail_resources {

// What a loaded picture was read from, so a later load can tell the files are unchanged.
struct FileStamp {
  fs::path file;
  std::int64_t modifiedNs = 0;
  std::int64_t size = 0;
};

struct SpriteEntry {
  Sprite sprite;
  std::optional<FileStamp> description;  // the .json beside the path, when there is one
  std::optional<FileStamp> picture;      // the drawn or named picture file
  fs::path root;                         // the content root it was found under
  std::uint64_t checkedIn = 0;           // the load batch its files were last checked in
};

struct ResourcesState {
  std::optional<fs::path> root;
  std::map<std::string, std::shared_ptr<RenderTexture>> renderTextures;
  std::map<std::string, SpriteEntry, std::less<>> sprites;
  std::uint64_t batch = 1;
};

ResourcesState& State() {
  static ResourcesState state;
  return state;
}

// Binary mode keeps the bytes as stored, with no newline translation on Windows. An empty file
// gives an empty string, which differs from the nullopt of a file that cannot be opened.
std::optional<std::string> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

// The top byte is widened to unsigned first, because shifting a value of 128 or more by 24 would
// not fit in a signed int.
std::uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Reads the format and data chunk sizes of a RIFF/WAVE file to know the clip length.
void ReadWavInfo(const fs::path& file, AudioClip& clip) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12)) return;
  // Anything that is not RIFF/WAVE leaves the clip's length, frequency and channels at 0; the clip
  // itself stays valid.
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return;
  std::uint32_t byteRate = 0;
  // Looks at 64 chunks at most, so a malformed file cannot keep the loop going for long.
  for (int guard = 0; guard < 64; ++guard) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return;
    std::uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      unsigned char fmt[16];
      if (!in.read(reinterpret_cast<char*>(fmt), 16)) return;
      clip.channels = Le16(fmt + 2);
      clip.frequency = static_cast<int>(Le32(fmt + 4));
      byteRate = Le32(fmt + 8);
      // Skips what is left of a format chunk longer than the 16 bytes read, plus the pad byte that
      // follows an odd size.
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Bytes divided by bytes per second: 352800 bytes at 176400 per second is 2 seconds. If the
      // data chunk comes before the format chunk, the rate is still 0 and so is the length.
      if (byteRate > 0) clip.length = static_cast<float>(double(size) / byteRate);
      return;
    } else {
      // RIFF chunks are aligned to two bytes, so a chunk of size 5 takes 6 bytes in the file.
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
}

// One stat call per file: a regular file's time and size, or nothing.
std::optional<FileStamp> Stamp(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{file, std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, std::int64_t(st.st_size)};
}

bool Unchanged(const std::optional<FileStamp>& kept) {
  if (!kept) return false;
  auto now = Stamp(kept->file);
  return now && now->modifiedNs == kept->modifiedNs && now->size == kept->size;
}

// Stamp without keeping the name: asked for every candidate name of a kept picture.
bool IsRegular(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace detail_resources

void Resources::SetContentRoot(const fs::path& dir) {
  std::error_code ec;
  auto& s = detail_resources::State();
  fs::path root = fs::absolute(dir, ec);
  // Kept pictures stay while the root is the same (a restart sets it again each time).
  if (!s.root || *s.root != root) s.sprites.clear();
  s.root = std::move(root);
}

void Resources::BeginLoadBatch() { ++detail_resources::State().batch; }

// A root set in code wins over the environment variable, which wins over "content" in the working
// directory. The last two are looked up on each call.
fs::path Resources::ContentRoot() {
  auto& s = detail_resources::State();
  if (s.root) return *s.root;
  if (const char* env = std::getenv("SANDRIFT_CONTENT_DIR"); env && *env) return env;
  return fs::current_path() / "content";
}

bool Resources::IsSafePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  fs::path p{std::string(path)};
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Compares whole path components, so "a/../b" is refused while "a..b" is a legal name.
  for (const auto& part : p)
    if (part == "..") return false;
  // Backslash separators would let "..\\" through on a later port; refuse them outright.
  return path.find('\\') == std::string_view::npos;
}

std::optional<fs::path> Resources::Resolve(std::string_view path,
                                           std::initializer_list<const char*> extensions) {
  if (!IsSafePath(path)) {
    Debug::LogError("resource path refused: \"" + std::string(path) + "\"");
    return std::nullopt;
  }
  const fs::path base = ContentRoot() / fs::path(std::string(path));
  std::error_code ec;
  for (const char* ext : extensions) {
    fs::path candidate = base;
    // Appends to the name and does not replace an existing extension: "Boss.v2" becomes
    // "Boss.v2.json".
    if (*ext) candidate += ext;
    // The error_code overload does not throw, so a candidate that cannot be examined counts as no
    // match and the next extension is tried.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

bool Resources::Exists(std::string_view path) {
  if (!IsSafePath(path)) return false;
  return Resolve(path, {".csv", ".txt", ".json", ".svg", ".png", ".wav", ".ogg", ""}).has_value();
}

// A missing file is not logged here, but a refused path is, by Resolve. When several files share a
// name, .csv wins over .txt, and .txt over .json.
std::optional<std::string> Resources::TryLoadText(std::string_view path) {
  auto file = Resolve(path, {".csv", ".txt", ".json", ""});
  if (!file) return std::nullopt;
  return detail_resources::ReadAll(*file);
}

std::string Resources::LoadText(std::string_view path) {
  auto text = TryLoadText(path);
  if (!text) {
    Debug::LogError("resource not found: " + std::string(path));
    return {};
  }
  return std::move(*text);
}

// Logs every failure itself, so callers need only test the result.
std::optional<json> Resources::LoadJson(std::string_view path) {
  auto file = Resolve(path, {".json", ""});
  if (!file) {
    Debug::LogError("resource not found: " + std::string(path));
    return std::nullopt;
  }
  auto text = detail_resources::ReadAll(*file);
  if (!text) {
    Debug::LogError("resource unreadable: " + file->string());
    return std::nullopt;
  }
  // Runs on the raw text, before the parser builds any values from it.
  if (base::JsonNestedTooDeep(*text)) {
    Debug::LogError("resource nested too deep: " + file->string());
    return std::nullopt;
  }
  try {
    return json::parse(*text);
  } catch (const json::parse_error& e) {
    // e.byte is the offset of the fault; turn it into a line for the designer.
    size_t line = 1;
    for (size_t i = 0; i < e.byte && i < text->size(); ++i)
      if ((*text)[i] == '\n') ++line;
    Debug::LogError(file->string() + ":" + std::to_string(line) + ": " + e.what());
    return std::nullopt;
  } catch (const json::out_of_range& e) {
    // A number too large for a double ("1e99999") is refused by the parser this way.
    Debug::LogError(file->string() + ": " + e.what());
    return std::nullopt;
  }
}

// Reads a picture's files; `entry` also gets what they were read from.
static Sprite ReadSprite(std::string_view path, detail_resources::SpriteEntry& entry) {
  using detail_resources::Stamp;
  Sprite sprite;
  if (auto file = Resources::Resolve(path, {".json"})) {
    entry.description = Stamp(*file);
    auto j = Resources::LoadJson(std::string(path) + ".json");
    if (!j) return sprite;
    // A description that draws a file (an SVG drawing, an image) names it from the content
    // root; a missing file makes the sprite missing, so the content check names it.
    if (j->is_object() && j->contains("file") && (*j)["file"].is_string()) {
      const std::string name = (*j)["file"].get<std::string>();
      auto drawn = Resources::IsSafePath(name) ? Resources::Resolve(name, {""}) : std::nullopt;
      if (!drawn) {
        Debug::LogError("sprite " + std::string(path) + ": picture not found: " + name);
        return sprite;
      }
      sprite.file = *drawn;
      entry.picture = Stamp(*drawn);
    }
    sprite.path = std::string(path);
    sprite.desc = std::move(*j);
    return sprite;
  }
  if (auto file = Resources::Resolve(path, {".svg", ".png", ".bmp", ""})) {
    entry.picture = Stamp(*file);
    sprite.path = std::string(path);
    sprite.file = *file;
    sprite.desc = json{{"kind", file->extension() == ".svg" ? "svg" : "image"}};
    return sprite;
  }
  Debug::LogError("sprite not found: " + std::string(path));
  return sprite;
}

// True when the files a kept picture was read from still carry the same time and size, and no
// file that would be found before them has appeared. The names are the ones found under the
// same root, so one stat per file tells.
static bool SpriteFilesUnchanged(std::string_view path, const detail_resources::SpriteEntry& e) {
  using detail_resources::IsRegular;
  using detail_resources::Unchanged;
  if (e.root != Resources::ContentRoot()) return false;
  if (e.description) return Unchanged(e.description) && (!e.picture || Unchanged(e.picture));
  const fs::path base = e.root / fs::path(std::string(path));
  fs::path candidate = base;
  candidate += ".json";
  if (IsRegular(candidate)) return false;
  if (!e.picture) return false;
  for (const char* ext : {".svg", ".png", ".bmp", ""}) {
    candidate = base;
    candidate += ext;
    if (candidate == e.picture->file) return Unchanged(e.picture);
    if (IsRegular(candidate)) return false;
  }
  return false;
}

Sprite Resources::LoadSprite(std::string_view path) {
  auto& s = detail_resources::State();
  auto it = s.sprites.find(path);
  if (it != s.sprites.end()) {
    auto& e = it->second;
    if (e.checkedIn == s.batch) return e.sprite;
    if (SpriteFilesUnchanged(path, e)) {
      e.checkedIn = s.batch;
      return e.sprite;
    }
    s.sprites.erase(it);
  }
  detail_resources::SpriteEntry entry;
  entry.root = ContentRoot();
  Sprite sprite = ReadSprite(path, entry);
  // A missing picture is not kept: it is logged on every load and found once it appears.
  if (!sprite.valid()) return sprite;
  // Files that changed under the read leave no stamp; such a picture is read again next time.
  const bool stamped = entry.description ? (sprite.file.empty() || entry.picture) : bool(entry.picture);
  if (!stamped) return sprite;
  entry.sprite = sprite;
  entry.checkedIn = s.batch;
  s.sprites.emplace(std::string(path), std::move(entry));
  return sprite;
}

AudioClip Resources::LoadClip(std::string_view path) {
  AudioClip clip;
  auto file = Resolve(path, {".wav", ".ogg", ""});
  if (!file) {
    Debug::LogError("audio clip not found: " + std::string(path));
    return clip;
  }
  clip.path = std::string(path);
  clip.file = *file;
  // Other formats, such as .ogg, keep a length of 0, so a length of 0 does not mean that the clip
  // failed to load.
  if (file->extension() == ".wav") detail_resources::ReadWavInfo(*file, clip);
  return clip;
}

std::shared_ptr<RenderTexture> Resources::LoadRenderTexture(std::string_view path) {
  // The counter outlives UnloadAll, so a reloaded texture gets a new id and cannot be mistaken for
  // an old one in a cache keyed by id.
  static std::atomic<std::uint64_t> nextId{1};
  auto& cache = detail_resources::State().renderTextures;
  if (auto it = cache.find(std::string(path)); it != cache.end()) return it->second;
  if (!Resolve(path, {".json"})) {
    Debug::LogError("render texture not found: " + std::string(path));
    return nullptr;
  }
  auto j = LoadJson(std::string(path) + ".json");
  // The value lookups below throw on anything but a JSON object, so arrays and bare values are
  // turned away first.
  if (!j || !j->is_object()) return nullptr;
  auto tex = std::make_shared<RenderTexture>();
  tex->name = std::string(path);
  tex->width = j->value("width", 256);
  tex->height = j->value("height", 256);
  tex->id = nextId++;
  // Failed loads are not cached, so a file that is added or corrected later is found on the next
  // call.
  cache.emplace(std::string(path), tex);
  return tex;
}

void Resources::UnloadAll() {
  detail_prefab::UnloadPrefabs();
  AssetCache().clear();
  detail_resources::State().renderTextures.clear();
  detail_resources::State().sprites.clear();
}

// The type is part of the key because the stored pointer is untyped: LoadAsset casts it back to T,
// which is valid only if it was stored as T. The same path loaded as two types gives two entries.
std::map<std::pair<std::string, std::type_index>, std::shared_ptr<void>>& Resources::AssetCache() {
  static std::map<std::pair<std::string, std::type_index>, std::shared_ptr<void>> cache;
  return cache;
}

}  // namespace engine
