#include "engine/sdl/sdl_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/animator.h"
#include "engine/game_object.h"
#include "engine/sprite.h"
#include "engine/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/palette.h"

namespace engine::sdl {

namespace detail_sdl_renderer {

// Non-finite channels become 0, the rest are clamped and rounded to the nearest byte: 0.5 gives
// 128. The extra alpha is multiplied in before the clamp, so 1 with a factor of 0.25 gives 64.
Rgba ToRgba(const engine::Color& c, float alpha = 1) {
  auto ch = [](float v) { return Uint8(std::clamp(std::isfinite(v) ? v : 0.f, 0.f, 1.f) * 255 + 0.5f); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a * alpha)};
}

// Only `s` is lowercased, so `part` must already be lower case. The cast matters because tolower
// is undefined for negative char values.
bool Contains(const std::string& s, const char* part) {
  std::string lower = s;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find(part) != std::string::npos;
}

// How the animator's state poses a sprite this frame.
struct Pose {
  float dx = 0, dy = 0;  // fractions of the sprite's size; dy up
  float sx = 1, sy = 1;  // squash and stretch, about the feet
  float angle = 0;       // degrees
  float flash = 0;
  float alpha = 1;
  float dying = -1;  // 0..1 through the death, negative when alive
};

Pose PoseFor(const engine::Animator* anim, bool facingLeft) {
  Pose p;
  if (!anim || anim->currentState().empty()) return p;
  const std::string& state = anim->currentState();
  float t = anim->normalizedTime();
  constexpr float kTau = 6.2831853f;
  if (Contains(state, "die") || Contains(state, "death") || Contains(state, "dead")) {
    // Pops, flashes white and fades; the caller throws the burst around it.
    float k = std::clamp(t, 0.f, 1.f);
    p.alpha = 1 - k;
    p.flash = 0.7f * (1 - k);
    p.sx = p.sy = 1 + 0.2f * k;
    p.dying = k;
  } else if (Contains(state, "hit") || Contains(state, "hurt") || Contains(state, "damage")) {
    float k = std::clamp(t, 0.f, 1.f);
    p.flash = 1 - k;
    p.dx = (facingLeft ? 1 : -1) * 0.06f * std::sin(k * 3.14159f);
  } else if (Contains(state, "attack") || Contains(state, "atk")) {
    float k = std::clamp(t, 0.f, 1.f);
    p.dx = (facingLeft ? -1 : 1) * 0.25f * std::sin(k * 3.14159f);
  } else if (Contains(state, "walk") || Contains(state, "move") || Contains(state, "run")) {
    // A hop a step: up in the air stretched, squashed where it lands.
    float s = std::sin(kTau * t);
    p.dy = 0.05f * std::fabs(s);
    p.sy = 1 + 0.06f * (std::fabs(s) - 0.5f);
    p.sx = 1 - 0.05f * (std::fabs(s) - 0.5f);
  } else {
    float s = std::sin(kTau * t);  // idle: breathing
    p.dy = 0.015f * s;
    p.sy = 1 + 0.035f * s;
    p.sx = 1 - 0.025f * s;
  }
  // A handful of poses, so the picture cache keeps a few sizes per picture, not one per frame.
  p.sx = std::round(p.sx * 40) / 40;
  p.sy = std::round(p.sy * 40) / 40;
  return p;
}

}  // namespace detail_sdl_renderer

// `sprites_` is built from `text_`, so `text_` has to stay declared before it in the class.
SdlRenderer::SdlRenderer(SDL_Renderer* renderer, FontLibrary& fonts)
    : r_(renderer), fonts_(fonts), text_(fonts), sprites_(text_) {}

SdlRenderer::~SdlRenderer() {
  for (auto& [id, t] : targets_)
    if (t) SDL_DestroyTexture(t);
}

const SpriteStyle& SdlRenderer::Style(const engine::Sprite& sprite) {
  if (sprite.path == "<inline>" || sprite.path.empty()) {
    // Keyed by address: components come and go, so start over rather than grow without end.
    if (inlineStyles_.size() > 4096) inlineStyles_.clear();
    auto& slot = inlineStyles_[&sprite.desc];
    if (slot.first != sprite.desc || slot.second.kind == SpriteStyle::Kind::None) {
      slot.first = sprite.desc;
      slot.second = ParseSprite(sprite.desc);
      if (slot.second.kind == SpriteStyle::Kind::Svg)
        if (auto f = engine::Resources::Resolve(slot.second.file, {""})) slot.second.file = f->string();
    }
    return slot.second;
  }
  auto it = styles_.find(sprite.path);
  if (it == styles_.end()) {
    SpriteStyle style = ParseSprite(sprite.desc);
    if (style.kind == SpriteStyle::Kind::Image || style.kind == SpriteStyle::Kind::Svg) {
      if (!sprite.file.empty()) style.file = sprite.file.string();
    }
    it = styles_.emplace(sprite.path, std::move(style)).first;
  }
  return it->second;
}

// The size is taken when an id is first seen. A failed creation is stored as null too, so it is
// not tried again each frame and callers must check for null.
SDL_Texture* SdlRenderer::Target(const engine::RenderTexture& tex) {
  auto it = targets_.find(tex.id);
  if (it != targets_.end()) return it->second;
  SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     std::max(1, tex.width), std::max(1, tex.height));
  if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  targets_[tex.id] = t;
  return t;
}

Script SdlRenderer::ScriptFor(const std::string& text) const {
  // Kana means Japanese whatever the saved language; otherwise the saved language decides.
  for (Uint32 cp : DecodeUtf8(text))
    if (cp >= 0x3040 && cp <= 0x30FF) return Script::Japanese;
  // With no language source set, code 1 is used.
  return ScriptForLanguage(language_ ? language_() : 1);
}

void SdlRenderer::DrawPass(const engine::CameraPass& pass, int w, int h) {
  using namespace detail_sdl_renderer;
  const engine::Camera* cam = pass.camera;
  if (!cam) return;
  float ppu = h / (2 * std::max(0.001f, cam->orthographicSize));
  engine::Vector3 camPos = cam->transform() ? cam->transform()->position() : engine::Vector3{};
  const float now = engine::Time::unscaledTime;
  if (engine::ScreenShake::enabled && now < engine::ScreenShake::until && !pass.target) {
    // A quick decaying wobble; whole pixels so the cached pictures still copy unscaled.
    float left = (engine::ScreenShake::until - now) * 5;
    float k = engine::ScreenShake::strength * std::min(1.f, left);
    camPos.x += k * std::sin(now * 97.f);
    camPos.y += k * std::cos(now * 71.f);
  }
  for (const auto& item : pass.sprites) {
    const engine::SpriteRenderer* sr = item.renderer;
    if (!sr || !sr->sprite.valid()) continue;
    const SpriteStyle& style = Style(sr->sprite);
    float sw = sr->size.x * std::fabs(item.scale.x) * ppu;
    float sh = sr->size.y * std::fabs(item.scale.y) * ppu;
    bool flipX = sr->flipX != (item.scale.x < 0);
    const engine::Animator* anim = sr->gameObject() ? sr->gameObject()->GetComponent<engine::Animator>() : nullptr;
    Pose pose = PoseFor(anim, flipX);
    // A hit: a white flash that fades, and a push away from the side the figure faces.
    const float sinceHit = sr->hitAt >= 0 ? now - sr->hitAt : 1e9f;
    if (sinceHit < 0.18f) {
      float k = 1 - sinceHit / 0.18f;
      pose.flash = std::max(pose.flash, 0.85f * k);
      pose.dx += sr->hitPush * 0.08f * k;
      pose.sx *= 1 - 0.06f * k;
      pose.sy *= 1 + 0.06f * k;
      pose.sx = std::round(pose.sx * 40) / 40;
      pose.sy = std::round(pose.sy * 40) / 40;
    }
    float cx = (item.position.x - camPos.x) * ppu + w / 2.f + pose.dx * sw;
    float cy = h / 2.f - (item.position.y - camPos.y) * ppu - pose.dy * sh;
    // Squash and stretch keep the feet where they are.
    cy -= sh * (pose.sy - 1) / 2;
    sw *= pose.sx;
    sh *= pose.sy;
    SpriteDraw d;
    d.dst = {cx - sw / 2, cy - sh / 2, sw, sh};
    d.unitScale = ppu / 100;  // outline widths are given in hundredths of a world unit
    d.color = ToRgba(sr->color, pose.alpha);
    d.angle = -item.rotationZ + pose.angle;
    d.flipX = flipX;
    d.flash = std::max(sr->flash, pose.flash);
    // High contrast outlines the figures, shots and effects; backdrops (as wide as the view)
    // and the shapes of bars stay as they are.
    d.outlined = engine::Palette::highContrast && sw < w * 0.5f &&
                 (style.kind == SpriteStyle::Kind::Svg || style.kind == SpriteStyle::Kind::Emoji);
    sprites_.Draw(r_, style, d);
    if (pose.dying >= 0 && pose.dying < 1) {
      // The death burst: sparks flying out from the middle and shrinking as they go.
      const float k = pose.dying;
      const float reach = (0.15f + 0.55f * k) * std::max(sw, sh);
      const float size = std::max(1.f, (1 - k) * 0.07f * std::max(sw, sh));
      const Uint8 a = Uint8(255 * (1 - k));
      for (int i = 0; i < 8; ++i) {
        const float ang = i * 0.785398f + 0.3f;
        FillCircle(r_, cx + std::cos(ang) * reach, cy + std::sin(ang) * reach * 0.8f, size,
                   i % 2 ? Rgba{255, 228, 120, a} : Rgba{246, 231, 200, a});
      }
    }
  }
}

void SdlRenderer::DrawGraphic(const engine::UiDrawItem& item) {
  using namespace detail_sdl_renderer;
  const engine::Graphic* g = item.graphic;
  if (!g) return;
  const engine::Rect& sr = item.screenRect;
  SDL_FRect dst{sr.x, float(engine::Screen::height) - (sr.y + sr.height), sr.width, sr.height};
  Rgba color = ToRgba(g->color, item.alpha);
  if (color.a == 0) return;
  if (item.clipped) {
    const engine::Rect& c = item.clip;
    const float top = float(engine::Screen::height) - c.yMax();
    SDL_Rect clip{int(std::floor(c.x)), int(std::floor(top)), int(std::ceil(c.xMax()) - std::floor(c.x)),
                  int(std::ceil(top + c.height) - std::floor(top))};
    SDL_RenderSetClipRect(r_, &clip);
  } else {
    SDL_RenderSetClipRect(r_, nullptr);
  }

  if (auto* img = dynamic_cast<const engine::Image*>(g)) {
    SpriteDraw d;
    d.dst = dst;
    d.unitScale = item.scale;
    d.color = color;
    d.preserveAspect = img->preserveAspect || true;
    if (img->type == engine::Image::Type::Filled) {
      d.fillAmount = img->fillAmount;
      switch (img->fillMethod) {
        case engine::Image::FillMethod::Horizontal:
          d.fill = FillMethod::Horizontal;
          d.fillReverse = img->fillOrigin == 1;
          break;
        case engine::Image::FillMethod::Vertical:
          d.fill = FillMethod::Vertical;
          d.fillReverse = img->fillOrigin == 1;
          break;
        default:
          d.fill = FillMethod::Radial360;
          d.fillReverse = !img->fillClockwise;
          break;
      }
    }
    if (!img->sprite.valid()) {
      // No sprite: a plain rectangle in the image's colour.
      if (d.fillAmount < 1) DrawFilled(r_, nullptr, dst, d.fill, d.fillAmount, d.fillReverse, color);
      else FillRect(r_, dst, color);
      return;
    }
    d.preserveAspect = img->preserveAspect || Style(img->sprite).kind == SpriteStyle::Kind::Emoji ||
                       Style(img->sprite).kind == SpriteStyle::Kind::Svg;
    if (Style(img->sprite).kind == SpriteStyle::Kind::Image) d.preserveAspect = img->preserveAspect;
    sprites_.Draw(r_, Style(img->sprite), d);
    return;
  }
  if (auto* raw = dynamic_cast<const engine::RawImage*>(g)) {
    if (!raw->texture) return;
    auto it = targets_.find(raw->texture->id);
    if (it == targets_.end() || !it->second) return;
    int tw = std::max(1, raw->texture->width), th = std::max(1, raw->texture->height);
    const engine::Rect& uv = raw->uvRect;
    SDL_Rect src{int(uv.x * tw), int((1 - uv.y - uv.height) * th), int(uv.width * tw), int(uv.height * th)};
    SDL_SetTextureColorMod(it->second, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(it->second, color.a);
    SDL_RenderCopyF(r_, it->second, &src, &dst);
    return;
  }
  if (auto* txt = dynamic_cast<const engine::Text*>(g)) {
    if (txt->text.empty()) return;
    int anchor = int(txt->alignment);
    int h = anchor % 3, v = anchor / 3;
    TextRequest req;
    req.text = txt->text;
    req.px = std::max(1, int(std::lround(txt->fontSize * item.scale * outputScale_)));
    req.script = ScriptFor(txt->text);
    req.wrapWidth = std::max(1, int(dst.w * outputScale_));
    req.align = h;
    req.bold = txt->bold;
    req.lineSpacing = txt->lineSpacing;
    req.color = SDL_Color{color.r, color.g, color.b, 255};
    const TextTexture* t = text_.Text(r_, req);
    // Best fit shrinks the size until the block fits the rectangle: a word wider than the
    // rectangle stays on one line, so the width counts as well as the height.
    auto overflows = [&](const TextTexture* tt) {
      return tt->h > dst.h * outputScale_ + 1 || tt->w > dst.w * outputScale_ + 1;
    };
    for (int i = 0; t && txt->bestFit && i < 8 && overflows(t) && req.px > 6; ++i) {
      req.px = int(req.px * 0.85f);
      t = text_.Text(r_, req);
    }
    if (!t) return;
    float w = t->w / outputScale_, hh = t->h / outputScale_;
    float x = h == 0 ? dst.x : h == 1 ? dst.x + (dst.w - w) / 2 : dst.x + dst.w - w;
    float y = v == 0 ? dst.y : v == 1 ? dst.y + (dst.h - hh) / 2 : dst.y + dst.h - hh;
    if (txt->outlineColor.a > 0) {
      Rgba oc = ToRgba(txt->outlineColor, item.alpha);
      TextRequest o = req;
      o.color = SDL_Color{oc.r, oc.g, oc.b, 255};
      if (const TextTexture* ot = text_.Text(r_, o)) {
        SDL_SetTextureAlphaMod(ot->texture, oc.a);
        const float off = std::max(1.f, txt->fontSize * item.scale / 16.f);
        const float dirs[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
        for (const auto& dd : dirs) {
          SDL_FRect at{x + dd[0] * off, y + dd[1] * off, w, hh};
          SDL_RenderCopyF(r_, ot->texture, nullptr, &at);
        }
      }
    }
    SDL_SetTextureAlphaMod(t->texture, color.a);
    SDL_FRect at{x, y, w, hh};
    drawnTexts_[g] = at;
    SDL_RenderCopyF(r_, t->texture, nullptr, &at);
    return;
  }
  // Any other graphic: its rectangle in its colour.
  FillRect(r_, dst, color);
}

void SdlRenderer::Render(const engine::RenderList& list) {
  using namespace detail_sdl_renderer;
  SDL_SetRenderTarget(r_, nullptr);
  SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
  SDL_RenderClear(r_);
  drawnTexts_.clear();

  // Offscreen cameras first, so the raw images below show this frame's picture.
  for (const auto& pass : list.cameras) {
    if (!pass.target) continue;
    SDL_Texture* t = Target(*pass.target);
    if (!t) continue;
    SDL_SetRenderTarget(r_, t);
    Rgba bg = pass.camera ? ToRgba(pass.camera->backgroundColor) : Rgba{0, 0, 0, 0};
    SDL_SetRenderDrawColor(r_, bg.r, bg.g, bg.b, bg.a);
    SDL_RenderClear(r_);
    DrawPass(pass, pass.target->width, pass.target->height);
  }
  SDL_SetRenderTarget(r_, nullptr);
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);

  const int w = engine::Screen::width, h = engine::Screen::height;
  bool cleared = false;
  for (const auto& pass : list.cameras) {
    if (pass.target) continue;
    if (!cleared && pass.camera) {
      FillRect(r_, SDL_FRect{0, 0, float(w), float(h)}, ToRgba(pass.camera->backgroundColor));
      cleared = true;
    }
    DrawPass(pass, w, h);
  }
  if (!cleared) FillRect(r_, SDL_FRect{0, 0, float(w), float(h)}, Rgba{26, 26, 31, 255});
  for (const auto& item : list.ui) DrawGraphic(item);
  SDL_RenderSetClipRect(r_, nullptr);
  text_.EndFrame();
  sprites_.pictures().EndFrame();
  ++frames_;
}

bool SdlRenderer::ReadCanvas(std::vector<std::uint8_t>& rgba, int& w, int& h) {
  // With a logical size the viewport is the letterboxed canvas; reading without a rectangle
  // reads exactly that, in output pixels.
  SDL_Rect viewport;
  SDL_RenderGetViewport(r_, &viewport);
  float sx = 1, sy = 1;
  SDL_RenderGetScale(r_, &sx, &sy);
  // The viewport comes back in logical units, so the scale turns it into output pixels: 1280 at
  // 1.5 gives 1920.
  w = int(std::floor(viewport.w * sx + 0.5f));
  h = int(std::floor(viewport.h * sy + 0.5f));
  if (w <= 0 || h <= 0) return false;
  rgba.assign(size_t(w) * size_t(h) * 4, 0);
  return SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), w * 4) == 0;
}

}  // namespace engine::sdl
