/*
 * Builds filled shapes, borders and partial fills from coloured triangles and hands them to SDL in
 * one geometry call per shape; plain rectangles use SDL's own fill. Helpers first collect outline
 * points, then Fan joins them to a centre or Ring joins two outlines into a band. Angles start at
 * the top and grow clockwise on screen because y points down. Nothing is kept between calls except
 * the draw colour and blend mode that FillRect leaves on the renderer.
 */
#include "engine/sdl/shapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::sdl {

namespace detail_shapes {

constexpr float kPi = 3.14159265358979f;

SDL_Vertex V(float x, float y, Rgba c, float u = 0, float v = 0) {
  return SDL_Vertex{{x, y}, SDL_Color{c.r, c.g, c.b, c.a}, {u, v}};
}

// More segments for bigger curves, within limits: radius 20 gives 15, radius 8 or less gives 6,
// and 64 or more gives 48.
int Segments(float radius) { return std::clamp(int(radius * 0.75f), 6, 48); }

// Outline of a rounded rectangle, clockwise from the top-left corner's start.
void RoundedOutline(const SDL_FRect& rc, float radius, std::vector<SDL_FPoint>& pts) {
  // Limited to half the shorter side so opposite corners cannot overlap, and never negative.
  radius = std::max(0.f, std::min(radius, std::min(rc.w, rc.h) / 2));
  // Steps per quarter turn: radius 20 gives 15 / 4 + 2 = 5, so six points per corner and 24 in
  // all.
  int seg = Segments(radius) / 4 + 2;
  const float cx[] = {rc.x + rc.w - radius, rc.x + rc.w - radius, rc.x + radius, rc.x + radius};
  const float cy[] = {rc.y + radius, rc.y + rc.h - radius, rc.y + rc.h - radius, rc.y + radius};
  for (int corner = 0; corner < 4; ++corner) {
    // The centres above run top right, bottom right, bottom left, top left, and each corner begins
    // a quarter turn after the last, so the points go round in one sweep.
    float a0 = -kPi / 2 + corner * kPi / 2;
    for (int i = 0; i <= seg; ++i) {
      float a = a0 + (kPi / 2) * i / seg;
      pts.push_back({cx[corner] + std::cos(a) * radius, cy[corner] + std::sin(a) * radius});
    }
  }
}

// A closed fan wraps from the last point to the first, giving n triangles for n points; an open
// one leaves that edge out and gives n - 1. The centre must see the whole outline, as it does for
// convex shapes.
void Fan(SDL_Renderer* r, float cx, float cy, const std::vector<SDL_FPoint>& pts, Rgba c, bool closed) {
  std::vector<SDL_Vertex> v;
  v.reserve(pts.size() * 3);
  size_t n = pts.size();
  for (size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % n];
    v.push_back(V(cx, cy, c));
    v.push_back(V(a.x, a.y, c));
    v.push_back(V(b.x, b.y, c));
  }
  if (!v.empty()) SDL_RenderGeometry(r, nullptr, v.data(), int(v.size()), nullptr, 0);
}

// Point i of one outline is joined to point i of the other, two triangles per step, so both lists
// must run round in the same direction from the same angle.
void Ring(SDL_Renderer* r, const std::vector<SDL_FPoint>& outer, const std::vector<SDL_FPoint>& inner, Rgba c) {
  std::vector<SDL_Vertex> v;
  size_t n = std::min(outer.size(), inner.size());
  for (size_t i = 0; i < n; ++i) {
    size_t j = (i + 1) % n;
    v.push_back(V(outer[i].x, outer[i].y, c));
    v.push_back(V(outer[j].x, outer[j].y, c));
    v.push_back(V(inner[i].x, inner[i].y, c));
    v.push_back(V(inner[i].x, inner[i].y, c));
    v.push_back(V(outer[j].x, outer[j].y, c));
    v.push_back(V(inner[j].x, inner[j].y, c));
  }
  if (!v.empty()) SDL_RenderGeometry(r, nullptr, v.data(), int(v.size()), nullptr, 0);
}

void CirclePoints(float cx, float cy, float radius, std::vector<SDL_FPoint>& pts) {
  // Radius 20 gives 30 points. The start is not repeated at the end, since Fan and Ring close the
  // loop themselves.
  int seg = Segments(radius) * 2;
  for (int i = 0; i < seg; ++i) {
    float a = 2 * kPi * i / seg;
    pts.push_back({cx + std::cos(a) * radius, cy + std::sin(a) * radius});
  }
}

}  // namespace detail_shapes

void FillRect(SDL_Renderer* r, const SDL_FRect& rect, Rgba c) {
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  SDL_RenderFillRectF(r, &rect);
}

void FillRoundedRect(SDL_Renderer* r, const SDL_FRect& rect, float radius, Rgba c) {
  // A corner this small would not show, so the cheaper plain rectangle is drawn.
  if (radius <= 0.5f) return FillRect(r, rect, c);
  std::vector<SDL_FPoint> pts;
  detail_shapes::RoundedOutline(rect, radius, pts);
  detail_shapes::Fan(r, rect.x + rect.w / 2, rect.y + rect.h / 2, pts, c, true);
}

void StrokeRoundedRect(SDL_Renderer* r, const SDL_FRect& rect, float radius, float t, Rgba c) {
  std::vector<SDL_FPoint> outer, inner;
  detail_shapes::RoundedOutline(rect, radius, outer);
  SDL_FRect in{rect.x + t, rect.y + t, rect.w - 2 * t, rect.h - 2 * t};
  // Same point count inside: the inner corner radius shrinks with the border.
  detail_shapes::RoundedOutline(in, std::max(0.f, radius - t), inner);
  detail_shapes::Ring(r, outer, inner, c);
}

void FillCircle(SDL_Renderer* r, float cx, float cy, float radius, Rgba c) {
  std::vector<SDL_FPoint> pts;
  detail_shapes::CirclePoints(cx, cy, radius, pts);
  detail_shapes::Fan(r, cx, cy, pts, c, true);
}

void FillPie(SDL_Renderer* r, float cx, float cy, float radius, float amount, bool reverse, Rgba c) {
  amount = std::clamp(std::isnan(amount) ? 0.f : amount, 0.f, 1.f);
  if (amount <= 0) return;
  // Steps shrink with the slice: radius 20 at a quarter gives int(30 * 0.25) = 7. At least two are
  // kept so a thin slice still has an arc.
  int seg = std::max(2, int(detail_shapes::Segments(radius) * 2 * amount));
  std::vector<SDL_FPoint> pts;
  for (int i = 0; i <= seg; ++i) {
    float a = -detail_shapes::kPi / 2 + (reverse ? -1 : 1) * 2 * detail_shapes::kPi * amount * i / seg;
    pts.push_back({cx + std::cos(a) * radius, cy + std::sin(a) * radius});
  }
  detail_shapes::Fan(r, cx, cy, pts, c, false);
}

void StrokeCircle(SDL_Renderer* r, float cx, float cy, float radius, float t, Rgba c) {
  std::vector<SDL_FPoint> outer, inner;
  detail_shapes::CirclePoints(cx, cy, radius, outer);
  // Pulls each outer point towards the centre, so both outlines have matching points for Ring:
  // radius 20 with thickness 4 scales by 0.8. The radius divides here and must be above zero.
  for (auto p : outer) inner.push_back({cx + (p.x - cx) * (radius - t) / radius, cy + (p.y - cy) * (radius - t) / radius});
  detail_shapes::Ring(r, outer, inner, c);
}

void FillGradient(SDL_Renderer* r, const SDL_FRect& rc, Rgba from, Rgba to, bool vertical) {
  using detail_shapes::V;
  // Corners run clockwise from the top left. The first is `from` and the third is `to` in both
  // directions; the other two decide which way the colours blend.
  SDL_Vertex v[4] = {V(rc.x, rc.y, from), V(rc.x + rc.w, rc.y, vertical ? from : to),
                     V(rc.x + rc.w, rc.y + rc.h, to), V(rc.x, rc.y + rc.h, vertical ? to : from)};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(r, nullptr, v, 4, idx, 6);
}

void DrawFilled(SDL_Renderer* r, SDL_Texture* tex, const SDL_FRect& d, FillMethod method, float amount,
                bool reverse, Rgba c, bool flipX) {
  using detail_shapes::V;
  amount = std::clamp(std::isnan(amount) ? 0.f : amount, 0.f, 1.f);
  if (amount <= 0) return;
  // Mirrors only the picture; the side the fill grows from stays the same.
  auto uvx = [&](float u) { return flipX ? 1 - u : u; };
  if (method != FillMethod::Radial360 || amount >= 1) {
    float x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    // The quad's edges double as texture coordinates, so the picture is cut off, not squeezed. At
    // 0.3 a horizontal fill covers 0 to 0.3, or 0.7 to 1 reversed; a vertical one covers y 0.7 to
    // 1, the bottom, or 0 to 0.3 reversed.
    if (method == FillMethod::Horizontal) (reverse ? x0 : x1) = reverse ? 1 - amount : amount;
    if (method == FillMethod::Vertical) (reverse ? y1 : y0) = reverse ? amount : 1 - amount;
    SDL_Vertex v[4] = {V(d.x + d.w * x0, d.y + d.h * y0, c, uvx(x0), y0),
                       V(d.x + d.w * x1, d.y + d.h * y0, c, uvx(x1), y0),
                       V(d.x + d.w * x1, d.y + d.h * y1, c, uvx(x1), y1),
                       V(d.x + d.w * x0, d.y + d.h * y1, c, uvx(x0), y1)};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r, tex, v, 4, idx, 6);
    return;
  }
  // Radial: a fan from the centre, its rim on the rectangle's border.
  std::vector<SDL_Vertex> v;
  const int steps = 64;
  // A full turn would be 64 triangles, so a quarter takes 16.
  int n = std::max(1, int(std::ceil(steps * amount)));
  auto rim = [&](float t) {
    float a = -detail_shapes::kPi / 2 + (reverse ? -1 : 1) * 2 * detail_shapes::kPi * t;
    float dx = std::cos(a), dy = std::sin(a);
    // Stretches the direction until it meets the edge of a unit square: at 45 degrees both parts
    // are about 0.707, k is 0.707 and the point lands on the corner. Sine and cosine are never
    // both zero, so the divisor cannot vanish.
    float k = 0.5f / std::max(std::fabs(dx), std::fabs(dy));
    float u = 0.5f + dx * k, w = 0.5f + dy * k;
    return V(d.x + d.w * u, d.y + d.h * w, c, uvx(u), w);
  };
  SDL_Vertex centre = V(d.x + d.w / 2, d.y + d.h / 2, c, 0.5f, 0.5f);
  for (int i = 0; i < n; ++i) {
    float t0 = amount * i / n, t1 = amount * (i + 1) / n;
    v.push_back(centre);
    v.push_back(rim(t0));
    v.push_back(rim(t1));
  }
  SDL_RenderGeometry(r, tex, v.data(), int(v.size()), nullptr, 0);
}

}  // namespace engine::sdl
