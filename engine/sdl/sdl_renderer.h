#pragma once
// Draws the engine's render list with SDL: cameras' sprites (offscreen ones into their render
// textures), then the UI back to front. Text and emoji come from the caches, so a steady
// scene renders nothing new per frame.
#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render.h"
#include "engine/sdl/fonts.h"
#include "engine/sdl/sprite_art.h"
#include "engine/sdl/text_cache.h"

namespace engine::sdl {

class SdlRenderer : public engine::Renderer {
 public:
  // `outputScale` says how many output pixels a logical unit covers (text is set at that size).
  SdlRenderer(SDL_Renderer* renderer, FontLibrary& fonts);
  ~SdlRenderer() override;

  void Render(const engine::RenderList& list) override;

  // The saved language, for picking the CJK face (1 繁中, 2 简中, 3 日本語, 4 English).
  void SetLanguageSource(std::function<int()> source) { language_ = std::move(source); }
  // Output pixels per logical unit; the window updates it when its size changes.
  void SetOutputScale(float s) { outputScale_ = s > 0 ? s : 1; }

  TextCache& textCache() { return text_; }
  // Where each text of the last frame was drawn: its set lines, in logical pixels from the top
  // left (what a check of clipped or overlapping texts needs, beyond the text's rectangle).
  const std::unordered_map<const engine::Graphic*, SDL_FRect>& drawnTexts() const { return drawnTexts_; }
  std::uint64_t frames() const { return frames_; }

  // The canvas of the last frame as RGBA rows (before present). False when it cannot be read.
  bool ReadCanvas(std::vector<std::uint8_t>& rgba, int& w, int& h);

 private:
  const SpriteStyle& Style(const engine::Sprite& sprite);
  SDL_Texture* Target(const engine::RenderTexture& tex);
  void DrawPass(const engine::CameraPass& pass, int w, int h);
  void DrawGraphic(const engine::UiDrawItem& item);
  Script ScriptFor(const std::string& text) const;

  SDL_Renderer* r_;
  FontLibrary& fonts_;
  TextCache text_;
  SpriteDrawer sprites_;
  std::function<int()> language_;
  float outputScale_ = 1;
  std::uint64_t frames_ = 0;
  std::unordered_map<std::string, SpriteStyle> styles_;
  // Inline descriptions share one path; they are cached by where they live, checked by value.
  std::unordered_map<const void*, std::pair<nlohmann::json, SpriteStyle>> inlineStyles_;
  std::unordered_map<std::uint64_t, SDL_Texture*> targets_;
  std::unordered_map<const engine::Graphic*, SDL_FRect> drawnTexts_;
};

}  // namespace engine::sdl
