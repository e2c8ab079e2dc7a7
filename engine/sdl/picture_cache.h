#pragma once
// Vector pictures (SVG) rasterised once at the pixel size they are drawn and kept as textures,
// so a frame only copies pixels: on SDL's software renderer a copy at the texture's own size
// is a plain blend, where a scaled or rotated copy re-samples every pixel every frame.
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace engine::sdl {

class PictureCache {
 public:
  enum class Variant : std::uint8_t { Normal, Silhouette };  // silhouette: white, the picture's alpha

  PictureCache() = default;
  ~PictureCache();
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  // Width over height of the picture's own canvas; 0 when the file cannot be read.
  float Aspect(const std::string& file);
  // The picture at exactly w x h pixels, or null when the file cannot be read.
  SDL_Texture* Get(SDL_Renderer* r, const std::string& file, int w, int h, Variant v = Variant::Normal);
  // Called once a frame: textures unused for a while are dropped when the cache is over budget.
  void EndFrame();
  std::size_t size() const { return textures_.size(); }

 private:
  struct Doc;
  struct Entry {
    SDL_Texture* texture = nullptr;
    std::uint64_t lastUsed = 0;
    std::size_t bytes = 0;
  };
  struct DocDeleter {
    void operator()(Doc* d) const;
  };
  Doc* Open(const std::string& file);
  std::unordered_map<std::string, std::unique_ptr<Doc, DocDeleter>> docs_;
  std::unordered_map<std::string, Entry> textures_;
  std::uint64_t frame_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace engine::sdl
