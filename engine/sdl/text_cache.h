#pragma once
// Rendered text and emoji as textures, kept across frames: a label is set once when its text,
// size or colour changes, not every frame. Entries unused for a while are dropped.
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sdl/fonts.h"

namespace engine::sdl {

// Splits UTF-8 into code points; invalid bytes become U+FFFD.
std::vector<Uint32> DecodeUtf8(const std::string& text);
std::string EncodeUtf8(Uint32 cp);
bool IsEmojiCodepoint(Uint32 cp);

struct TextTexture {
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0;  // output pixels
  std::uint64_t lastUse = 0;
};

struct TextRequest {
  std::string text;
  int px = 16;          // font size in output pixels
  Script script = Script::TraditionalChinese;
  int wrapWidth = 0;    // output pixels; 0 = no wrapping
  int align = 0;        // 0 left, 1 centre, 2 right (lines within the block)
  bool bold = false;
  float lineSpacing = 1;  // multiplies the font's line height
  SDL_Color color{255, 255, 255, 255};  // alpha is applied at draw time
};

class TextCache {
 public:
  explicit TextCache(FontLibrary& fonts) : fonts_(fonts) {}
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  const TextTexture* Text(SDL_Renderer* r, const TextRequest& req);
  // One emoji (a code point or a joined sequence) at the emoji font's bitmap size.
  const TextTexture* Emoji(SDL_Renderer* r, const std::string& glyph);
  // The same glyph in white with its own alpha: tinted for outlines and hit flashes.
  const TextTexture* EmojiSilhouette(SDL_Renderer* r, const std::string& glyph);

  // Call once per frame: drops entries not used for `maxAge` frames, and the oldest ones when
  // there are more than kMaxEntries.
  void EndFrame(std::uint64_t maxAge = 600);
  static constexpr std::size_t kMaxEntries = 2048;
  void Clear();
  std::size_t size() const { return entries_.size(); }
  // Surfaces rendered since start: a steady scene keeps this constant.
  std::uint64_t renders() const { return renders_; }

  // The text laid out as a surface (no renderer needed); nullptr for empty text.
  SDL_Surface* RenderSurface(const TextRequest& req);

 private:
  FontLibrary& fonts_;
  std::unordered_map<std::string, TextTexture> entries_;
  std::uint64_t frame_ = 0;
  std::uint64_t renders_ = 0;
};

}  // namespace engine::sdl
