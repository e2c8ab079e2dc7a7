/*
 * Turns strings and emoji into SDL textures and keeps them in one map, so a repeated request costs
 * a key lookup instead of a render. Text, Emoji and EmojiSilhouette build a prefixed key, render
 * on a miss, store the outcome even when it failed, and stamp the entry with the current frame
 * number. RenderSurface does the layout behind Text: code points become runs, runs become lines,
 * lines are blitted onto one ARGB surface. EndFrame advances the frame number and evicts by those
 * stamps, so a returned pointer holds only until its entry is evicted or Clear runs.
 */
#include "engine/sdl/text_cache.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace engine::sdl {

namespace detail_text_cache {

// A stretch drawn with one font in one call. Wrapping moves whole runs and never cuts inside one.
struct Run {
  std::string text;
  bool emoji = false;
  bool breakAfter = false;  // a line may end after this run
};

bool IsJoiner(Uint32 cp) {
  return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
         (cp >= 0xE0020 && cp <= 0xE007F);
}

bool IsWide(Uint32 cp) { return cp >= 0x2E80; }

// No line starts with a unit or a closing mark (the "%" of "+15 %", "）", "。"), and none ends
// with an opening bracket: a number keeps its unit, a bracket its contents.
bool NoBreakBefore(Uint32 cp) {
  static constexpr std::u32string_view kMarks = U"%‰％)]}）〕」』】〉》、。，．！？：；,.!?:;°";
  return kMarks.find(static_cast<char32_t>(cp)) != std::u32string_view::npos;
}

bool NoBreakAfter(Uint32 cp) {
  static constexpr std::u32string_view kMarks = U"([{（〔「『【〈《";
  return kMarks.find(static_cast<char32_t>(cp)) != std::u32string_view::npos;
}

// Takes ownership of s and frees it even when the conversion fails; the caller frees the result.
// Null passes through, so a failed render can be handed in directly.
SDL_Surface* ToArgb(SDL_Surface* s) {
  if (!s) return nullptr;
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  return c;
}

}  // namespace detail_text_cache

std::vector<Uint32> DecodeUtf8(const std::string& s) {
  std::vector<Uint32> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The high bits of the lead byte give the length: 0xE4 >> 4 is 14, so three bytes. A stray
    // continuation byte matches no case and gets 0, which counts as invalid.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. E4 B8 AD: 4,
    // then 0x138, then 0x4E2D.
    Uint32 cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = s[i + k];
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only one byte is skipped, so a good character after a cut sequence survives: E4 41 gives
    // U+FFFD and then "A".
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string EncodeUtf8(Uint32 cp) {
  std::string o;
  if (cp < 0x80) {
    o += char(cp);
  } else if (cp < 0x800) {
    o += char(0xC0 | (cp >> 6));
    o += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    o += char(0xE0 | (cp >> 12));
    o += char(0x80 | ((cp >> 6) & 0x3F));
    o += char(0x80 | (cp & 0x3F));
  } else {
    o += char(0xF0 | (cp >> 18));
    o += char(0x80 | ((cp >> 12) & 0x3F));
    o += char(0x80 | ((cp >> 6) & 0x3F));
    o += char(0x80 | (cp & 0x3F));
  }
  return o;
}

// A coarse range test. Many of these symbols also exist in text fonts, so RenderSurface asks the
// fonts before it picks one.
bool IsEmojiCodepoint(Uint32 cp) {
  return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) ||
         (cp >= 0x2B00 && cp <= 0x2BFF) || (cp >= 0x1F1E6 && cp <= 0x1F1FF) || cp == 0x2764;
}

// SDL_DestroyRenderer frees its textures too, so the cache must be cleared or destroyed while the
// renderer still exists.
TextCache::~TextCache() { Clear(); }

void TextCache::Clear() {
  for (auto& [k, e] : entries_)
    if (e.texture) SDL_DestroyTexture(e.texture);
  entries_.clear();
}

void TextCache::EndFrame(std::uint64_t maxAge) {
  ++frame_;
  auto drop = [&](std::unordered_map<std::string, TextTexture>::iterator it) {
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    return entries_.erase(it);
  };
  // Counters and damage numbers make new texts every frame: keep the cache bounded by dropping
  // the longest unused entries once it grows past its cap.
  if (entries_.size() > kMaxEntries) {
    std::vector<std::pair<std::uint64_t, std::string>> old;
    // Entries used in the frame just ended have lastUse + 1 == frame_ and are left out, so a scene
    // needing more than the cap is not rendered anew every frame. Keys are copied because the map
    // changes while old is walked.
    for (const auto& [k, e] : entries_)
      if (e.lastUse + 1 < frame_) old.emplace_back(e.lastUse, k);
    std::sort(old.begin(), old.end());
    // Trims to three quarters of the cap, so the sort is not needed again next frame: 2049 entries
    // give 2049 - 1536 = 513 to drop.
    size_t excess = entries_.size() - kMaxEntries * 3 / 4;
    for (size_t i = 0; i < old.size() && i < excess; ++i) drop(entries_.find(old[i].second));
  }
  // The age sweep walks the whole map, so it runs every 60th frame. With maxAge 600, an entry last
  // used in frame 1 is old enough at 602 and goes at 660.
  if (frame_ % 60 != 0) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (frame_ - it->second.lastUse > maxAge) it = drop(it);
    else ++it;
  }
}

// The caller owns the returned surface. Null also means that no font was found or the surface
// could not be created.
SDL_Surface* TextCache::RenderSurface(const TextRequest& req) {
  using namespace detail_text_cache;
  TTF_Font* font = fonts_.Text(req.script, req.px);
  TTF_Font* emoji = fonts_.Emoji();
  if (!font || req.text.empty()) return nullptr;
  // Faces are shared between sizes' users; the style is set for this layout only.
  struct StyleScope {
    TTF_Font* f;
    ~StyleScope() { TTF_SetFontStyle(f, TTF_STYLE_NORMAL); }
  } styleScope{font};
  TTF_SetFontStyle(font, req.bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
  // Sets the distance between lines, while glyphH below sizes the emoji. A line skip of 24 with
  // spacing 1.5 gives 36.
  const int lineH = std::max(1, int(std::lround(TTF_FontLineSkip(font) * std::clamp(req.lineSpacing, 0.1f, 10.f))));
  const int glyphH = TTF_FontHeight(font);
  // Holds the requested colour made opaque. The surface does not depend on the requested alpha, so
  // the key in Text can leave it out.
  SDL_Color white = req.color;
  white.a = 255;

  // Runs of text and emoji, split where a line may break.
  std::vector<std::vector<Run>> paragraphs(1);
  auto cps = DecodeUtf8(req.text);
  for (size_t i = 0; i < cps.size(); ++i) {
    Uint32 cp = cps[i];
    auto& runs = paragraphs.back();
    // Each newline opens a paragraph, and an empty one still becomes a line: "a\n\nb" is three
    // lines high.
    if (cp == '\n') {
      paragraphs.emplace_back();
      continue;
    }
    if (cp == '\r') continue;
    // Below 0x1F000 the text font wins when it has the glyph, unless U+FE0F follows and asks for
    // the emoji form. U+2764 alone can thus be text, and U+2764 U+FE0F an emoji.
    bool isEmoji = IsEmojiCodepoint(cp) && fonts_.HasEmojiGlyph(cp) &&
                   (cp >= 0x1F000 || !fonts_.HasTextGlyph(cp) ||
                    (i + 1 < cps.size() && cps[i + 1] == 0xFE0F));
    // Tested before breakAfter is looked at, so an emoji run already marked as breakable still
    // takes what belongs to it.
    if (!isEmoji && !fonts_.HasTextGlyph(cp) && IsJoiner(cp) && !runs.empty() && runs.back().emoji) {
      runs.back().text += EncodeUtf8(cp);  // part of the emoji sequence
      // Whatever follows a zero width joiner is part of the same sequence, so it is consumed here:
      // U+1F468 U+200D U+1F4BB stays one run.
      if (cp == 0x200D && i + 1 < cps.size()) runs.back().text += EncodeUtf8(cps[++i]);
      continue;
    }
    if (runs.empty() || runs.back().emoji != isEmoji || runs.back().breakAfter) runs.push_back({"", isEmoji});
    runs.back().text += EncodeUtf8(cp);
    // The space stays with the run before the break: "HP 15" gives "HP " and "15". In "+15 %" the
    // mark after the space forbids the break, so it is one run.
    const bool breakable = cp == ' ' || IsWide(cp) || isEmoji;
    if (breakable && !NoBreakAfter(cp) && !(i + 1 < cps.size() && NoBreakBefore(cps[i + 1])))
      runs.back().breakAfter = true;
  }

  // Emoji are scaled to the text height, so a 136x128 bitmap at glyphH 32 counts as 34 wide. The
  // drawing loop uses the same formula; if they differed, alignment would be off.
  auto runWidth = [&](const Run& run) {
    int w = 0, h = 0;
    if (run.emoji) {
      TTF_SizeUTF8(emoji, run.text.c_str(), &w, &h);
      return h > 0 ? w * glyphH / h : 0;
    }
    TTF_SizeUTF8(font, run.text.c_str(), &w, &h);
    return w;
  };

  // Greedy wrapping at the break points.
  std::vector<std::vector<const Run*>> lines;
  std::vector<int> widths;
  for (const auto& runs : paragraphs) {
    lines.emplace_back();
    widths.push_back(0);
    for (const auto& run : runs) {
      int w = runWidth(run);
      // A run wider than wrapWidth is placed alone on its line and runs over, since an empty line
      // accepts anything.
      if (req.wrapWidth > 0 && !lines.back().empty() && widths.back() + w > req.wrapWidth) {
        lines.emplace_back();
        widths.push_back(0);
      }
      // Points into paragraphs, which must not change from here on.
      lines.back().push_back(&run);
      widths.back() += w;
    }
  }
  // Every paragraph added a width, so there is always a maximum. Text of newlines only has width
  // 0, hence the floor of 1.
  int blockW = std::max(1, *std::max_element(widths.begin(), widths.end()));
  int blockH = std::max(1, lineH * int(lines.size()));
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, blockW, blockH, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!out) return nullptr;
  // Transparent, but in the text's own colour: blending mixes in the colour underneath, and over
  // black the soft glyph edges would darken.
  SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, white.r, white.g, white.b, 0));
  for (size_t li = 0; li < lines.size(); ++li) {
    int x = req.align == 1 ? (blockW - widths[li]) / 2 : req.align == 2 ? blockW - widths[li] : 0;
    int y = int(li) * lineH;
    for (const Run* run : lines[li]) {
      if (run->emoji) {
        SDL_Surface* s = ToArgb(TTF_RenderUTF8_Blended(emoji, run->text.c_str(), SDL_Color{255, 255, 255, 255}));
        if (!s) continue;
        int w = s->h > 0 ? s->w * glyphH / s->h : 0;
        SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, w), glyphH, 32, SDL_PIXELFORMAT_ARGB8888);
        if (scaled) {
          // The linear stretch works on 32-bit surfaces of the same format, which is why the glyph
          // went through ToArgb.
          SDL_SoftStretchLinear(s, nullptr, scaled, nullptr);
          SDL_SetSurfaceBlendMode(scaled, SDL_BLENDMODE_BLEND);
          SDL_Rect dst{x, y, w, glyphH};
          SDL_BlitSurface(scaled, nullptr, out, &dst);
          SDL_FreeSurface(scaled);
        }
        SDL_FreeSurface(s);
        x += w;
      } else {
        SDL_Surface* s = ToArgb(TTF_RenderUTF8_Blended(font, run->text.c_str(), white));
        if (!s) continue;
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        SDL_Rect dst{x, y, s->w, s->h};
        SDL_BlitSurface(s, nullptr, out, &dst);
        x += s->w;
        SDL_FreeSurface(s);
      }
    }
  }
  ++renders_;
  return out;
}

// The key holds what shapes the surface but not the renderer, so one cache serves one renderer.
// The text comes last, so a '|' inside it cannot be mistaken for a separator.
const TextTexture* TextCache::Text(SDL_Renderer* r, const TextRequest& req) {
  std::string key;
  key.reserve(req.text.size() + 24);
  key += 'T';
  key += std::to_string(req.px) + '|' + std::to_string(int(req.script)) + '|' +
         std::to_string(req.wrapWidth) + '|' + std::to_string(req.align) + (req.bold ? "b|" : "|") +
         std::to_string(int(req.lineSpacing * 100)) + '|' +
         std::to_string(req.color.r) + ',' + std::to_string(req.color.g) + ',' +
         std::to_string(req.color.b) + '|';
  key += req.text;
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    TextTexture e;
    if (SDL_Surface* s = RenderSurface(req)) {
      e.texture = SDL_CreateTextureFromSurface(r, s);
      e.w = s->w;
      e.h = s->h;
      SDL_FreeSurface(s);
      if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    }
    // A failure is stored with a null texture, so it is not tried again each frame while the entry
    // lives.
    it = entries_.emplace(std::move(key), e).first;
  }
  it->second.lastUse = frame_;
  // Adding entries to an unordered_map does not move existing ones, so this pointer survives later
  // misses.
  return it->second.texture ? &it->second : nullptr;
}

const TextTexture* TextCache::EmojiSilhouette(SDL_Renderer* r, const std::string& glyph) {
  std::string key = "S" + glyph;
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    TextTexture e;
    SDL_Surface* s = fonts_.Emoji() ? detail_text_cache::ToArgb(TTF_RenderUTF8_Blended(
                                          fonts_.Emoji(), glyph.c_str(), SDL_Color{255, 255, 255, 255}))
                                    : nullptr;
    if (s) {
      SDL_LockSurface(s);
      for (int y = 0; y < s->h; ++y) {
        // pitch counts bytes and may exceed w * 4, so the row is found in bytes before the cast.
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x) row[x] |= 0x00FFFFFFu;  // ARGB: keep A, make RGB white
      }
      SDL_UnlockSurface(s);
      e.texture = SDL_CreateTextureFromSurface(r, s);
      e.w = s->w;
      e.h = s->h;
      SDL_FreeSurface(s);
      if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
      ++renders_;
    }
    it = entries_.emplace(std::move(key), e).first;
  }
  it->second.lastUse = frame_;
  return it->second.texture ? &it->second : nullptr;
}

// The pixels are uploaded as rendered, so colour glyphs keep their colours; scaling is left to the
// caller.
const TextTexture* TextCache::Emoji(SDL_Renderer* r, const std::string& glyph) {
  std::string key = "E" + glyph;
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    TextTexture e;
    if (fonts_.Emoji()) {
      SDL_Surface* s = TTF_RenderUTF8_Blended(fonts_.Emoji(), glyph.c_str(), SDL_Color{255, 255, 255, 255});
      if (s) {
        e.texture = SDL_CreateTextureFromSurface(r, s);
        e.w = s->w;
        e.h = s->h;
        SDL_FreeSurface(s);
        if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        ++renders_;
      }
    }
    it = entries_.emplace(std::move(key), e).first;
  }
  it->second.lastUse = frame_;
  return it->second.texture ? &it->second : nullptr;
}

}  // namespace engine::sdl
