#pragma once
// The two system fonts: Noto Sans CJK (one face per script, picked from the collection by
// family name) for text and Noto Color Emoji for sprites and emoji inside text.
#include <SDL2/SDL_ttf.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace engine::sdl {

// Which CJK face a text is set in; Latin text fits any of them.
enum class Script { TraditionalChinese, SimplifiedChinese, Japanese };

// The script for a saved language value (1 繁中, 2 简中, 3 日本語, 4 English).
Script ScriptForLanguage(int lanuageType);

class FontLibrary {
 public:
  ~FontLibrary();
  // Finds and opens both fonts. On failure `error` names the missing file.
  bool Open(std::string* error);
  bool IsOpen() const { return open_; }

  // A face at a pixel size; cached per (script, size).
  TTF_Font* Text(Script script, int px);
  // The colour emoji face at its bitmap size.
  TTF_Font* Emoji() { return emoji_; }
  static constexpr int kEmojiSize = 109;

  bool HasTextGlyph(Uint32 codepoint);
  bool HasEmojiGlyph(Uint32 codepoint);

  // Search folders; SANDRIFT_FONT_DIR (when set) replaces the system folders.
  static std::filesystem::path Find(const std::string& fileName);

 private:
  bool open_ = false;
  std::filesystem::path cjkFile_;
  std::map<Script, long> faceIndex_;
  std::map<std::pair<Script, int>, TTF_Font*> faces_;
  TTF_Font* probe_ = nullptr;  // for glyph checks
  TTF_Font* emoji_ = nullptr;
};

}  // namespace engine::sdl
