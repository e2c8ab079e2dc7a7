/*
 * Turns SVG files into SDL textures by way of librsvg and cairo, and keeps the results by file,
 * pixel size and variant. A request that finds no finished texture opens the parsed document,
 * renders it into a cairo image, converts the pixels and uploads them. Parsed documents stay for
 * the life of the cache, while textures can be evicted at the end of a frame, which also advances
 * the clock their age is measured by.
 */
#include "engine/sdl/picture_cache.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <vector>

#include "engine/debug.h"

namespace engine::sdl {

// A null handle marks a file that could not be loaded; its aspect stays 0.
struct PictureCache::Doc {
  RsvgHandle* handle = nullptr;
  float aspect = 0;
  ~Doc() {
    if (handle) g_object_unref(handle);
  }
};

// Defined here because Doc is complete only in this file, and deleting it must run its destructor.
void PictureCache::DocDeleter::operator()(Doc* d) const { delete d; }

namespace {
// Enough for every picture of a battle at a few poses; a resized window re-rasterises.
constexpr std::size_t kBudgetBytes = std::size_t(192) << 20;
constexpr std::uint64_t kKeepFrames = 120;
}  // namespace

// Textures belong to the renderer that made them, so the cache has to be destroyed before that
// renderer.
PictureCache::~PictureCache() {
  for (auto& [k, e] : textures_)
    if (e.texture) SDL_DestroyTexture(e.texture);
}

PictureCache::Doc* PictureCache::Open(const std::string& file) {
  auto it = docs_.find(file);
  if (it != docs_.end()) return it->second.get();
  std::unique_ptr<Doc, DocDeleter> doc(new Doc);
  GError* err = nullptr;
  doc->handle = rsvg_handle_new_from_file(file.c_str(), &err);
  if (!doc->handle) {
    engine::Debug::LogError("cannot read picture " + file + ": " + (err ? err->message : "?"));
    if (err) g_error_free(err);
  } else {
    gdouble w = 0, h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(doc->handle, &w, &h) && w > 0 && h > 0) {
      doc->aspect = float(w / h);
    } else {
      // Without a usable pixel size, the whole document is laid out in a 100 x 100 viewport and
      // its logical rectangle gives the ratio.
      RsvgRectangle viewport{0, 0, 100, 100}, ink{}, logical{};
      if (rsvg_handle_get_geometry_for_layer(doc->handle, nullptr, &viewport, &ink, &logical, nullptr) &&
          logical.height > 0)
        doc->aspect = float(logical.width / logical.height);
      else
        doc->aspect = 1;
    }
  }
  // A bad file is tried once, not every frame.
  return docs_.emplace(file, std::move(doc)).first->second.get();
}

float PictureCache::Aspect(const std::string& file) {
  Doc* d = Open(file);
  return d && d->handle ? d->aspect : 0.f;
}

// The cache owns the returned texture and a later EndFrame may destroy it, so ask again each frame
// instead of keeping the pointer.
SDL_Texture* PictureCache::Get(SDL_Renderer* r, const std::string& file, int w, int h, Variant v) {
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return nullptr;
  std::string key = file;
  key += '|';
  key += std::to_string(w);
  key += 'x';
  key += std::to_string(h);
  key += v == Variant::Silhouette ? 's' : 'n';
  auto it = textures_.find(key);
  if (it != textures_.end()) {
    it->second.lastUsed = frame_;
    return it->second.texture;
  }
  Doc* d = Open(file);
  Entry e;
  e.lastUsed = frame_;
  if (d && d->handle) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(w), double(h)};
    GError* err = nullptr;
    bool ok = rsvg_handle_render_document(d->handle, cr, &viewport, &err);
    if (err) g_error_free(err);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (ok) {
      // Cairo keeps premultiplied colour; SDL blends straight alpha.
      const int stride = cairo_image_surface_get_stride(surface);
      unsigned char* data = cairo_image_surface_get_data(surface);
      // A silhouette starts as not opaque and so is blended; a normal picture loses the flag at
      // its first pixel with alpha below 255.
      bool opaque = v == Variant::Normal;
      for (int y = 0; y < h; ++y) {
        auto* px = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
          std::uint32_t p = px[x];
          std::uint32_t a = p >> 24;
          opaque = opaque && a == 255;
          if (v == Variant::Silhouette) {
            px[x] = a ? (a << 24) | 0xFFFFFFu : 0;
            continue;
          }
          if (a == 0 || a == 255) continue;
          // Undoes the premultiplication: red 64 at alpha 128 becomes 64 * 255 / 128 = 127. Alpha
          // 0 was skipped above, so nothing divides by zero.
          std::uint32_t rr = std::min(255u, ((p >> 16) & 255) * 255 / a);
          std::uint32_t gg = std::min(255u, ((p >> 8) & 255) * 255 / a);
          std::uint32_t bb = std::min(255u, (p & 255) * 255 / a);
          px[x] = (a << 24) | (rr << 16) | (gg << 8) | bb;
        }
      }
      e.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
      if (e.texture) {
        SDL_UpdateTexture(e.texture, nullptr, data, stride);
        // An opaque picture (a backdrop) is copied, not blended: far less work per pixel.
        SDL_SetTextureBlendMode(e.texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        e.bytes = std::size_t(w) * h * 4;
        bytes_ += e.bytes;
      }
    }
    cairo_surface_destroy(surface);
  }
  // A failed render is stored as a null texture of 0 bytes, so the same key is not rendered again
  // while the entry lasts.
  return textures_.emplace(key, e).first->second.texture;
}

void PictureCache::EndFrame() {
  ++frame_;
  if (bytes_ <= kBudgetBytes) return;
  for (auto it = textures_.begin(); it != textures_.end();) {
    // An entry last used at frame 10 goes once the counter reaches 131. Recently used ones stay
    // even if the total remains over budget.
    if (frame_ - it->second.lastUsed > kKeepFrames) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      bytes_ -= it->second.bytes;
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine::sdl
