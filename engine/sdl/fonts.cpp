/*
 * Finds the two font files, maps each script to a face index inside the CJK collection, and hands
 * out opened faces by script and size. Open must succeed before Text returns a face; until then
 * Text gives null and the glyph checks give false. The library owns the fonts it opens and closes
 * them in its destructor, so callers must not close them or keep them longer.
 */
#include "engine/sdl/fonts.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>
#include <algorithm>

namespace engine::sdl {

// Values other than 2 and 3, English included, use the Traditional Chinese face.
Script ScriptForLanguage(int lanuageType) {
  switch (lanuageType) {
    case 2: return Script::SimplifiedChinese;
    case 3: return Script::Japanese;
    default: return Script::TraditionalChinese;
  }
}

FontLibrary::~FontLibrary() {
  // Once SDL_ttf has been shut down its fonts can no longer be closed, so they are left alone.
  if (!TTF_WasInit()) return;
  for (auto& [k, f] : faces_) TTF_CloseFont(f);
  if (probe_) TTF_CloseFont(probe_);
  if (emoji_) TTF_CloseFont(emoji_);
}

std::filesystem::path FontLibrary::Find(const std::string& fileName) {
  namespace fs = std::filesystem;
  std::vector<fs::path> roots;
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("SANDRIFT_FONT_DIR"); dir && *dir) {
    roots.emplace_back(dir);
  } else {
    roots = {"/usr/share/fonts/opentype/noto", "/usr/share/fonts/truetype/noto", "/usr/share/fonts",
             "/usr/local/share/fonts"};
  }
  for (const auto& root : roots) {
    // The error code keeps a missing or unreadable folder from throwing; the search goes on with
    // the next root.
    std::error_code ec;
    if (fs::exists(root / fileName, ec)) return root / fileName;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == fileName) return it->path();
  }
  return {};
}

bool FontLibrary::Open(std::string* error) {
  if (open_) return true;
  if (!TTF_WasInit() && TTF_Init() != 0) {
    if (error) *error = std::string("cannot start the font renderer: ") + TTF_GetError();
    return false;
  }
  cjkFile_ = Find("NotoSansCJK-Regular.ttc");
  auto emojiFile = Find("NotoColorEmoji.ttf");
  if (cjkFile_.empty() || emojiFile.empty()) {
    if (error)
      *error = std::string("cannot find font ") +
               (cjkFile_.empty() ? "NotoSansCJK-Regular.ttc (fonts-noto-cjk)"
                                 : "NotoColorEmoji.ttf (fonts-noto-color-emoji)");
    return false;
  }
  // Faces are picked by family name so a reordered collection still gives the right shapes.
  const std::pair<Script, const char*> wanted[] = {{Script::TraditionalChinese, "Noto Sans CJK TC"},
                                                   {Script::SimplifiedChinese, "Noto Sans CJK SC"},
                                                   {Script::Japanese, "Noto Sans CJK JP"}};
  for (long index = 0; index < 32; ++index) {
    TTF_Font* f = TTF_OpenFontIndex(cjkFile_.c_str(), 16, index);
    // The first index that fails to open is taken as the end of the collection.
    if (!f) break;
    const char* family = TTF_FontFaceFamilyName(f);
    for (const auto& [script, name] : wanted)
      if (family && std::strcmp(family, name) == 0 && !faceIndex_.count(script)) faceIndex_[script] = index;
    TTF_CloseFont(f);
  }
  if (faceIndex_.empty()) {
    if (error) *error = "cannot open font " + cjkFile_.string();
    return false;
  }
  // A script without its own face borrows the one first in map order: with only Japanese found,
  // all three scripts use the Japanese index.
  for (const auto& [script, name] : wanted)
    if (!faceIndex_.count(script)) faceIndex_[script] = faceIndex_.begin()->second;
  probe_ = TTF_OpenFontIndex(cjkFile_.c_str(), 16, faceIndex_[Script::TraditionalChinese]);
  emoji_ = TTF_OpenFont(emojiFile.c_str(), kEmojiSize);
  if (!probe_ || !emoji_) {
    if (error) *error = std::string("cannot open font: ") + TTF_GetError();
    return false;
  }
  open_ = true;
  return true;
}

TTF_Font* FontLibrary::Text(Script script, int px) {
  if (!open_) return nullptr;
  // Clamped before the key is built, so sizes 1 and 4 share one cached face.
  px = std::max(4, std::min(px, 400));
  auto key = std::make_pair(script, px);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  TTF_Font* f = TTF_OpenFontIndex(cjkFile_.c_str(), px, faceIndex_[script]);
  if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
  // A failed open is cached as null too, so the same face and size is not tried again on later
  // calls.
  faces_[key] = f;
  return f;
}

// Only the Traditional Chinese face is asked, whatever script the text will be set in.
bool FontLibrary::HasTextGlyph(Uint32 cp) { return probe_ && TTF_GlyphIsProvided32(probe_, cp); }
bool FontLibrary::HasEmojiGlyph(Uint32 cp) { return emoji_ && TTF_GlyphIsProvided32(emoji_, cp); }

}  // namespace engine::sdl
