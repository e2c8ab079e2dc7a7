#pragma once
// Sprites without image files: an emoji glyph with tint, scale, flip and outline, or a vector
// shape (rounded rectangle, circle, gradient). Descriptions are the JSON of content/Image/.
#include <SDL2/SDL.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/sdl/picture_cache.h"
#include "engine/sdl/shapes.h"
#include "engine/sdl/text_cache.h"

namespace engine::sdl {

struct SpriteStyle {
  enum class Kind { None, Emoji, RoundedRect, Circle, Gradient, Lanes, Image, Svg };
  Kind kind = Kind::None;
  std::string glyph;
  std::string file;           // PNG picture (Kind::Image) or SVG drawing (Kind::Svg)
  Rgba tint;                  // multiplies the glyph / is the shape's colour
  Rgba tint2{0, 0, 0, 255};   // gradient end
  bool vertical = true;       // gradient direction
  float scale = 1;
  bool flipX = false, flipY = false;
  Rgba outline{0, 0, 0, 0};
  float outlineWidth = 0;     // logical units
  float radius = 0;           // rounded rectangle corner, logical units
  int lanes = 3;              // battlefield: lane count
  float laneTop = 0.2f, laneBottom = 0.8f;  // fractions of the height, from the top
  Rgba laneColor{0, 0, 0, 0}, laneColor2{0, 0, 0, 0}, laneBorder{0, 0, 0, 0};
  // A palette meaning ("hp", "mp", …): the tint follows the palette's options, not `tint`.
  std::string meaning;
};

// "#rgb", "#rrggbb", "#rrggbbaa"; `fallback` for anything else.
Rgba ParseColor(const nlohmann::json& v, Rgba fallback);
SpriteStyle ParseSprite(const nlohmann::json& desc);

Rgba Multiply(Rgba a, Rgba b);

struct SpriteDraw {
  SDL_FRect dst{};           // output pixels
  float unitScale = 1;       // output pixels per logical unit (outline widths, radii)
  Rgba color;                // the element's colour; multiplies the sprite's tint
  FillMethod fill = FillMethod::Horizontal;
  float fillAmount = 1;
  bool fillReverse = false;
  double angle = 0;          // degrees clockwise
  bool flipX = false;        // on top of the sprite's own flip
  float flash = 0;           // 0..1 white overlay (hit flash)
  bool preserveAspect = true;
  bool outlined = false;     // high contrast: a dark outline around the picture
};

// The tint a style draws with now: its palette meaning's colour (with the style's alpha), else
// its own tint.
Rgba TintOf(const SpriteStyle& style);

class SpriteDrawer {
 public:
  explicit SpriteDrawer(TextCache& cache) : cache_(cache) {}
  ~SpriteDrawer();
  SpriteDrawer(const SpriteDrawer&) = delete;
  SpriteDrawer& operator=(const SpriteDrawer&) = delete;
  void Draw(SDL_Renderer* r, const SpriteStyle& style, const SpriteDraw& d);
  PictureCache& pictures() { return svg_; }

 private:
  void DrawSvg(SDL_Renderer* r, const SpriteStyle& style, const SpriteDraw& d, SDL_FRect dst, Rgba c);
  SDL_Texture* Silhouette(SDL_Renderer* r, const std::string& glyph);
  const TextTexture* Picture(SDL_Renderer* r, const std::string& file);
  TextCache& cache_;
  std::unordered_map<std::string, TextTexture> pictures_;
  PictureCache svg_;
};

}  // namespace engine::sdl
