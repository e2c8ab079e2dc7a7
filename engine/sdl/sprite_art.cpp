/*
 * Turns a JSON description into a SpriteStyle and draws that style into a rectangle supplied by
 * the caller. ParseSprite runs ahead of drawing and settles defaults and ranges, so Draw can use
 * the lane values without checking them. Draw multiplies the style's current tint by the element's
 * colour, scales the rectangle, then branches on the kind; SVG drawings continue in DrawSvg.
 * Textures are cached and shared between sprites, so colour and alpha mods are set again before a
 * copy instead of being assumed from the last one.
 */
#include "engine/sdl/sprite_art.h"

#include <algorithm>
#include <cmath>

#include "engine/sdl/png.h"
#include "engine/ui/palette.h"

namespace engine::sdl {

Rgba ParseColor(const nlohmann::json& v, Rgba fallback) {
  if (v.is_array() && v.size() >= 3) {
    // The first element decides how an array is read. [1.0, 0.5, 0] starts with a float, so values
    // up to 1 are multiplied by 255 and give 255, 127, 0; [1, 0, 0] starts with an integer and
    // stays 1, 0, 0. An element that is not a number takes the default.
    auto ch = [&](size_t i, double def) {
      double x = i < v.size() && v[i].is_number() ? v[i].get<double>() : def;
      return Uint8(std::clamp(x <= 1.0 && v[0].is_number_float() ? x * 255 : x, 0.0, 255.0));
    };
    return {ch(0, 255), ch(1, 255), ch(2, 255), ch(3, v[0].is_number_float() ? 1.0 : 255.0)};
  }
  if (!v.is_string()) return fallback;
  std::string s = v.get<std::string>();
  if (s.empty() || s[0] != '#') return fallback;
  s.erase(0, 1);
  // Doubles each digit, so "f80" becomes "ff8800" and the pair parsing below serves both lengths.
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  if (s.size() != 6 && s.size() != 8) return fallback;
  // Must come before hex(): std::stoi throws when it finds no digit to convert.
  if (s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return fallback;
  auto hex = [&](size_t i) { return Uint8(std::stoi(s.substr(i, 2), nullptr, 16)); };
  return {hex(0), hex(2), hex(4), s.size() == 8 ? hex(6) : Uint8(255)};
}

SpriteStyle ParseSprite(const nlohmann::json& d) {
  SpriteStyle s;
  // The default style has Kind::None, which Draw skips, so a description that is not an object
  // draws nothing.
  if (!d.is_object()) return s;
  // Either {"kind": "emoji", "glyph": …} / {"kind": "shape", "shape": …} or the short forms
  // {"emoji": …} and {"shape": …} that scenes write inline.
  std::string kind = d.value("kind", d.contains("emoji") ? "emoji" : d.contains("shape") ? "shape" : "");
  if (kind == "image" || kind == "svg") {
    s.kind = kind == "svg" ? SpriteStyle::Kind::Svg : SpriteStyle::Kind::Image;
    s.file = d.value("file", "");
  } else if (kind == "emoji") {
    s.kind = SpriteStyle::Kind::Emoji;
    s.glyph = d.value("glyph", d.value("emoji", ""));
  } else if (kind == "shape") {
    std::string shape = d.value("shape", "roundedRect");
    // A shape name not listed here becomes a rounded rectangle.
    s.kind = shape == "circle"     ? SpriteStyle::Kind::Circle
             : shape == "gradient" ? SpriteStyle::Kind::Gradient
             : shape == "lanes"    ? SpriteStyle::Kind::Lanes
                                   : SpriteStyle::Kind::RoundedRect;
  }
  // "tint" wins over "color", and with neither the tint is opaque white, which leaves the
  // element's colour unchanged. Without "color2" the gradient end equals the tint, giving a flat
  // fill.
  s.tint = ParseColor(d.contains("tint") ? d["tint"] : d.value("color", nlohmann::json()), Rgba{});
  s.tint2 = ParseColor(d.value("color2", nlohmann::json()), s.tint);
  s.vertical = d.value("direction", "vertical") != "horizontal";
  s.scale = d.value("scale", 1.0f);
  s.flipX = d.value("flipX", false);
  s.flipY = d.value("flipY", false);
  s.radius = d.value("radius", 0.0f);
  // At least one lane, because Draw divides by this count.
  s.lanes = std::clamp(d.value("lanes", 3), 1, 8);
  s.laneTop = std::clamp(d.value("top", 0.2f), 0.f, 1.f);
  // The lower bound is laneTop, so the band cannot turn upside down: top 0.6 with bottom 0.4 gives
  // bottom 0.6.
  s.laneBottom = std::clamp(d.value("bottom", 0.8f), s.laneTop, 1.f);
  s.laneColor = ParseColor(d.value("laneColor", nlohmann::json()), Rgba{90, 140, 70, 255});
  s.laneColor2 = ParseColor(d.value("laneColor2", nlohmann::json()), s.laneColor);
  s.laneBorder = ParseColor(d.value("laneBorder", nlohmann::json()), Rgba{40, 60, 30, 255});
  s.meaning = d.value("meaning", "");
  if (d.contains("outline") && d["outline"].is_object()) {
    s.outline = ParseColor(d["outline"].value("color", nlohmann::json("#000000")), Rgba{0, 0, 0, 255});
    s.outlineWidth = d["outline"].value("width", 2.0f);
  }
  return s;
}

// Alpha for one of `copies` stacked layers so that together they cover like a single layer at
// `alpha`. Stacked layers let (1 - x)^copies of the background through, and this solves for x:
// alpha 128 with 8 copies gives 21 per copy.
Uint8 OverlapAlpha(Uint8 alpha, int copies) {
  if (alpha >= 255 || copies <= 1) return alpha;
  const double a = alpha / 255.0;
  return Uint8(std::lround(255 * (1 - std::pow(1 - a, 1.0 / copies))));
}

// Per-channel product where 255 is the neutral value; the integer division rounds down, so 128
// times 128 gives 64.
Rgba Multiply(Rgba a, Rgba b) {
  return {Uint8(a.r * b.r / 255), Uint8(a.g * b.g / 255), Uint8(a.b * b.b / 255), Uint8(a.a * b.a / 255)};
}

SpriteDrawer::~SpriteDrawer() {
  // The drawer has to go before its renderer: SDL_DestroyRenderer frees the renderer's textures,
  // and these pointers would then dangle.
  for (auto& [f, t] : pictures_)
    if (t.texture) SDL_DestroyTexture(t.texture);
}

// Loads a PNG on first use and returns the cached entry afterwards, or null if it has no texture.
// The key is the file name alone, so one drawer must stay with one renderer. Map entries keep
// their address when others are added, so the returned pointer survives later loads.
const TextTexture* SpriteDrawer::Picture(SDL_Renderer* r, const std::string& file) {
  auto it = pictures_.find(file);
  if (it == pictures_.end()) {
    TextTexture t;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (ReadPng(file, rgba, w, h)) {
      t.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
      if (t.texture) {
        SDL_UpdateTexture(t.texture, nullptr, rgba.data(), w * 4);
        SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
      }
      t.w = w;
      t.h = h;
    }
    it = pictures_.emplace(file, t).first;  // a bad file is tried once, not every frame
  }
  return it->second.texture ? &it->second : nullptr;
}

SDL_Texture* SpriteDrawer::Silhouette(SDL_Renderer* r, const std::string& glyph) {
  const TextTexture* t = cache_.EmojiSilhouette(r, glyph);
  return t ? t->texture : nullptr;
}

// Looks the meaning up at each call, so a palette change shows on the next draw without parsing
// the style again. An unknown meaning falls back to the style's own tint.
Rgba TintOf(const SpriteStyle& style) {
  if (style.meaning.empty()) return style.tint;
  const std::optional<engine::Meaning> m = engine::Palette::Named(style.meaning);
  if (!m) return style.tint;
  const engine::Color c = engine::Palette::Of(*m);
  auto ch = [](float v) { return Uint8(std::clamp(v, 0.f, 1.f) * 255 + 0.5f); };
  return {ch(c.r), ch(c.g), ch(c.b), style.tint.a};
}

void SpriteDrawer::Draw(SDL_Renderer* r, const SpriteStyle& style, const SpriteDraw& d) {
  Rgba c = Multiply(TintOf(style), d.color);
  SDL_FRect dst = d.dst;
  // Scale about the centre.
  if (style.scale != 1) {
    float w = dst.w * style.scale, h = dst.h * style.scale;
    // Half the size difference moves the origin: a 100 wide box at x 0 with scale 0.5 becomes 50
    // wide at x 25.
    dst = {dst.x + (dst.w - w) / 2, dst.y + (dst.h - h) / 2, w, h};
  }
  switch (style.kind) {
    case SpriteStyle::Kind::None: return;
    case SpriteStyle::Kind::Svg: DrawSvg(r, style, d, dst, c); return;
    case SpriteStyle::Kind::Lanes: {
      // Sky/ground gradient, then one strip per lane with a dark edge and alternating shades,
      // so the lanes read at a glance.
      FillGradient(r, dst, c, Multiply(style.tint2, d.color), true);
      float top = dst.y + dst.h * style.laneTop, bottom = dst.y + dst.h * style.laneBottom;
      // With a height of 720, the default 0.2 to 0.8 band and 3 lanes, the band runs from 144 to
      // 576 and a lane is 144 high.
      float laneH = (bottom - top) / style.lanes;
      float gap = std::max(2.f, laneH * 0.06f);
      for (int i = 0; i < style.lanes; ++i) {
        SDL_FRect lane{dst.x + dst.w * 0.01f, top + i * laneH + gap / 2, dst.w * 0.98f, laneH - gap};
        // Growing the strip by half a gap on each side restores the full lane height, so
        // neighbouring borders meet exactly.
        FillRoundedRect(r, SDL_FRect{lane.x - gap / 2, lane.y - gap / 2, lane.w + gap, lane.h + gap},
                        laneH * 0.14f, Multiply(style.laneBorder, d.color));
        FillRoundedRect(r, lane, laneH * 0.12f, Multiply(i % 2 ? style.laneColor2 : style.laneColor, d.color));
        // A brighter line down the middle of each lane shows where things walk.
        FillRect(r, SDL_FRect{lane.x + lane.w * 0.02f, lane.y + lane.h * 0.5f - gap / 4, lane.w * 0.96f, gap / 2},
                 Multiply(Rgba{255, 255, 255, 40}, d.color));
      }
      return;
    }
    case SpriteStyle::Kind::RoundedRect:
    case SpriteStyle::Kind::Circle:
    case SpriteStyle::Kind::Gradient: {
      float radius = style.kind == SpriteStyle::Kind::Circle ? std::min(dst.w, dst.h) / 2 : style.radius * d.unitScale;
      bool partial = d.fillAmount < 1;
      if (partial && d.fill != FillMethod::Radial360) {
        // Clip the full shape so a partly filled bar keeps its rounded ends.
        SDL_Rect clip{int(std::floor(dst.x)), int(std::floor(dst.y)), int(std::ceil(dst.w)) + 1, int(std::ceil(dst.h)) + 1};
        float a = std::clamp(d.fillAmount, 0.f, 1.f);
        // For x 10, width 100 and amount 0.25 the clip is 25 wide, starting at 10, or at 85 when
        // reversed. The vertical case moves y when not reversed, because it fills from the bottom.
        if (d.fill == FillMethod::Horizontal) {
          clip.w = int(std::ceil(dst.w * a));
          if (d.fillReverse) clip.x = int(std::floor(dst.x + dst.w - dst.w * a));
        } else {
          clip.h = int(std::ceil(dst.h * a));
          if (!d.fillReverse) clip.y = int(std::floor(dst.y + dst.h - dst.h * a));
        }
        if (clip.w <= 0 || clip.h <= 0) return;
        SDL_Rect old;
        bool had = SDL_RenderIsClipEnabled(r);
        SDL_RenderGetClipRect(r, &old);
        // Narrows a clip that is already set, so a partial fill cannot draw outside it; the old
        // one is put back after the nested draw.
        if (had) SDL_IntersectRect(&old, &clip, &clip);
        SDL_RenderSetClipRect(r, &clip);
        SpriteDraw full = d;
        // A full amount makes the nested call pass this branch, which ends the recursion. It gets
        // the unscaled d.dst because Draw applies style.scale itself; passing dst would scale
        // twice.
        full.fillAmount = 1;
        full.dst = d.dst;
        Draw(r, style, full);
        SDL_RenderSetClipRect(r, had ? &old : nullptr);
        return;
      }
      // Only radial fills reach this point, and they return before the outline is drawn.
      if (partial) {
        if (style.kind == SpriteStyle::Kind::Circle) {
          FillPie(r, dst.x + dst.w / 2, dst.y + dst.h / 2, radius, d.fillAmount, d.fillReverse, c);
          return;
        }
        DrawFilled(r, nullptr, dst, d.fill, d.fillAmount, d.fillReverse, c);
        return;
      }
      if (style.outlineWidth > 0) {
        // High contrast: panel outlines twice as wide and fully opaque.
        const bool bold = engine::Palette::highContrast;
        // A width of 2 at unitScale 1.5 gives 3 pixels, or 6 in high contrast. The outline is a
        // larger shape painted first, with the fill covering its middle.
        float o = style.outlineWidth * d.unitScale * (bold ? 2.f : 1.f);
        SDL_FRect out{dst.x - o, dst.y - o, dst.w + 2 * o, dst.h + 2 * o};
        Rgba oc = style.outline;
        if (bold) oc.a = 255;
        // The outline takes only the element's alpha, so it fades with the element but keeps its
        // own colour.
        oc = Multiply(oc, Rgba{255, 255, 255, d.color.a});
        if (style.kind == SpriteStyle::Kind::Circle)
          FillCircle(r, out.x + out.w / 2, out.y + out.h / 2, radius + o, oc);
        else
          FillRoundedRect(r, out, radius + o, oc);
      }
      if (style.kind == SpriteStyle::Kind::Circle)
        FillCircle(r, dst.x + dst.w / 2, dst.y + dst.h / 2, radius, c);
      else if (style.kind == SpriteStyle::Kind::Gradient)
        FillGradient(r, dst, c, Multiply(style.tint2, d.color), style.vertical);
      else
        FillRoundedRect(r, dst, radius, c);
      return;
    }
    case SpriteStyle::Kind::Image:
    case SpriteStyle::Kind::Emoji: {
      const bool picture = style.kind == SpriteStyle::Kind::Image;
      const TextTexture* t = picture ? Picture(r, style.file) : cache_.Emoji(r, style.glyph);
      if (!t) return;
      if (d.preserveAspect && t->h > 0) {
        float aspect = float(t->w) / t->h;
        float w = dst.w, h = dst.h;
        // Fits the picture inside the box and centres it: a square picture in a 200 by 100 box
        // becomes 100 by 100, moved right by 50.
        if (w / h > aspect) w = h * aspect; else h = w / aspect;
        dst = {dst.x + (dst.w - w) / 2, dst.y + (dst.h - h) / 2, w, h};
      }
      // Two flips cancel out, so a sprite mirrored by its style and again by the element faces its
      // original way.
      bool flipX = style.flipX != d.flipX;
      int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (style.flipY ? SDL_FLIP_VERTICAL : 0);
      auto copy = [&](SDL_Texture* tex, const SDL_FRect& at, Rgba col) {
        SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
        SDL_SetTextureAlphaMod(tex, col.a);
        if (d.fillAmount < 1) {
          DrawFilled(r, tex, at, d.fill, d.fillAmount, d.fillReverse, col, flipX);
        } else {
          SDL_RenderCopyExF(r, tex, nullptr, &at, d.angle, nullptr, SDL_RendererFlip(flip));
        }
      };
      if (!picture && (style.outlineWidth > 0 || d.flash > 0 || d.outlined)) {
        SDL_Texture* sil = Silhouette(r, style.glyph);
        if (sil && (style.outlineWidth > 0 || d.outlined)) {
          // High contrast sets a floor of 2.5 pixels: a width of 1 at unitScale 1.5 gives 1.5,
          // raised to 2.5.
          float o = std::max(style.outlineWidth * d.unitScale, d.outlined ? 2.5f : 0.f);
          // Eight overlapping copies: each gets the alpha that makes them cover like one copy
          // at the sprite's alpha, so a fading sprite does not turn into a dark disc.
          Rgba oc = Multiply(d.outlined ? Rgba{0, 0, 0, 255} : style.outline, Rgba{255, 255, 255, OverlapAlpha(d.color.a, 8)});
          for (int k = 0; k < 8; ++k) {
            float a = k * 3.14159265f / 4;
            SDL_FRect at{dst.x + std::cos(a) * o, dst.y + std::sin(a) * o, dst.w, dst.h};
            copy(sil, at, oc);
          }
        }
        copy(t->texture, dst, c);
        // Drawn last so the white lies over the glyph. Its strength follows the sprite's alpha:
        // flash 0.5 at alpha 200 gives 100.
        if (sil && d.flash > 0) copy(sil, dst, Rgba{255, 255, 255, Uint8(std::clamp(d.flash, 0.f, 1.f) * c.a)});
        return;
      }
      copy(t->texture, dst, c);
      return;
    }
  }
}

void SpriteDrawer::DrawSvg(SDL_Renderer* r, const SpriteStyle& style, const SpriteDraw& d, SDL_FRect dst, Rgba c) {
  const float aspect = svg_.Aspect(style.file);
  // Stops before the aspect and the height are used as divisors below.
  if (aspect <= 0 || dst.w <= 0 || dst.h <= 0) return;
  if (d.preserveAspect) {
    float w = dst.w, h = dst.h;
    if (w / h > aspect) w = h * aspect; else h = w / aspect;
    dst = {dst.x + (dst.w - w) / 2, dst.y + (dst.h - h) / 2, w, h};
  }
  // Drawn in output pixels at the texture's own size, so the renderer copies without scaling.
  float sx = 1, sy = 1;
  SDL_RenderGetScale(r, &sx, &sy);
  // Rounded to whole output pixels, since this size is also the one requested from the picture
  // cache.
  const SDL_Rect out{int(std::lround(dst.x * sx)), int(std::lround(dst.y * sy)), int(std::lround(dst.w * sx)),
                     int(std::lround(dst.h * sy))};
  SDL_Texture* t = svg_.Get(r, style.file, out.w, out.h);
  if (!t) return;
  const bool flipX = style.flipX != d.flipX;
  const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (style.flipY ? SDL_FLIP_VERTICAL : 0);
  SDL_SetTextureColorMod(t, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(t, c.a);
  // A partial fill uses dst in the renderer's own units, so it has to run while the render scale
  // is still in force.
  if (d.fillAmount < 1) {
    DrawFilled(r, t, dst, d.fill, d.fillAmount, d.fillReverse, c, flipX);
    return;
  }
  const bool scaled = sx != 1 || sy != 1;
  // `out` already includes the scale, and leaving it on would apply it twice. There must be no
  // return between here and the restore at the end, or later drawing would run at scale 1.
  if (scaled) SDL_RenderSetScale(r, 1, 1);
  auto copy = [&](SDL_Texture* tex, int dx = 0, int dy = 0) {
    const SDL_Rect at{out.x + dx, out.y + dy, out.w, out.h};
    if (d.angle == 0 && flip == 0) SDL_RenderCopy(r, tex, nullptr, &at);
    else SDL_RenderCopyEx(r, tex, nullptr, &at, d.angle, nullptr, SDL_RendererFlip(flip));
  };
  if (d.outlined) {
    // High contrast: the white silhouette tinted black, copied around the picture in whole
    // pixels (the cached texture is still copied unscaled).
    if (SDL_Texture* sil = svg_.Get(r, style.file, out.w, out.h, PictureCache::Variant::Silhouette)) {
      const int o = std::max(2, int(std::lround(2 * sx)));
      SDL_SetTextureColorMod(sil, 0, 0, 0);
      SDL_SetTextureAlphaMod(sil, OverlapAlpha(c.a, 8));
      const int dirs[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
      for (const auto& dd : dirs) copy(sil, dd[0] * o, dd[1] * o);
      // The flash below requests the same silhouette and sets only its alpha, so a black mod left
      // here would make the flash black.
      SDL_SetTextureColorMod(sil, 255, 255, 255);
    }
  }
  copy(t);
  if (d.flash > 0) {
    if (SDL_Texture* white = svg_.Get(r, style.file, out.w, out.h, PictureCache::Variant::Silhouette)) {
      SDL_SetTextureAlphaMod(white, Uint8(std::clamp(d.flash, 0.f, 1.f) * c.a));
      copy(white);
    }
  }
  if (scaled) SDL_RenderSetScale(r, sx, sy);
}

}  // namespace engine::sdl
