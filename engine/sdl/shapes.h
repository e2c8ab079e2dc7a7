#pragma once
// Vector shapes and partial fills drawn as triangle geometry, so nothing is rasterised on the
// CPU per frame. Coordinates are output pixels.
#include <SDL2/SDL.h>

namespace engine::sdl {

struct Rgba {
  Uint8 r = 255, g = 255, b = 255, a = 255;
};

enum class FillMethod { Horizontal, Vertical, Radial360 };

void FillRect(SDL_Renderer* r, const SDL_FRect& rect, Rgba c);
void FillRoundedRect(SDL_Renderer* r, const SDL_FRect& rect, float radius, Rgba c);
// A rounded rectangle's border of the given thickness.
void StrokeRoundedRect(SDL_Renderer* r, const SDL_FRect& rect, float radius, float thickness, Rgba c);
void FillCircle(SDL_Renderer* r, float cx, float cy, float radius, Rgba c);
// A pie slice of `amount` (0..1) clockwise from 12 o'clock (anticlockwise when `reverse`).
void FillPie(SDL_Renderer* r, float cx, float cy, float radius, float amount, bool reverse, Rgba c);
void StrokeCircle(SDL_Renderer* r, float cx, float cy, float radius, float thickness, Rgba c);
// Colours `from` at the top (or left) edge to `to` at the bottom (or right).
void FillGradient(SDL_Renderer* r, const SDL_FRect& rect, Rgba from, Rgba to, bool vertical);

// A texture (or a plain colour when `tex` is null) filled to `amount` (0..1):
// horizontal from the left (right when `reverse`), vertical from the bottom (top when
// `reverse`), radial clockwise from 12 o'clock (anticlockwise when `reverse`).
void DrawFilled(SDL_Renderer* r, SDL_Texture* tex, const SDL_FRect& dst, FillMethod method, float amount,
                bool reverse, Rgba c, bool flipX = false);

}  // namespace engine::sdl
