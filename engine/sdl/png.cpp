/*
 * Writes RGBA pixels to a PNG file through libpng's row interface and reads files back through its
 * simplified one. Both use 8-bit RGBA with tightly packed rows, top row first.
 */
#include "engine/sdl/png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace engine::sdl {

namespace detail_png {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace detail_png

bool WritePng(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgba, int w, int h,
              std::string* error) {
  // Widened to size_t before multiplying, so large sizes do not overflow int; a 2x2 picture needs
  // 16 bytes.
  if (w <= 0 || h <= 0 || rgba.size() < size_t(w) * size_t(h) * 4) {
    if (error) *error = "empty picture";
    return false;
  }
  // Written beside the target and renamed at the end, so a failed encode leaves an existing file
  // untouched.
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  std::unique_ptr<FILE, detail_png::FileCloser> f(std::fopen(tmp.c_str(), "wb"));
  if (!f) {
    if (error) *error = "cannot write " + file.string();
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // libpng reports errors by jumping back here, so this must be set before the calls below that
  // can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "cannot encode " + file.string();
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgba.data() + size_t(y) * size_t(w) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the buffered data, which must happen before the file takes its final name.
  f.reset();
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec && error) *error = "cannot write " + file.string() + ": " + ec.message();
  return !ec;
}

bool ReadPng(const std::filesystem::path& file, std::vector<std::uint8_t>& rgba, int& w, int& h) {
  png_image image{};
  // libpng checks the version field, so it must be set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  // Asking for RGBA makes libpng convert other colour types; the size below depends on it, 24
  // bytes for 3x2.
  image.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  // Width and height are set only on success, though rgba may already have been overwritten by a
  // failed read.
  w = int(image.width);
  h = int(image.height);
  return true;
}

}  // namespace engine::sdl
