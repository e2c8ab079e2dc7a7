// A picture that names a palette meaning is drawn in the palette's colour for the options in
// force; its own colour stays the fallback for a meaning the palette does not know.
#include <gtest/gtest.h>

#include "engine/sdl/sprite_art.h"
#include "engine/ui/palette.h"

namespace {

TEST(PaletteTint, PicturesWithAMeaningFollowThePaletteOptions) {
  using engine::sdl::Rgba;
  auto tint = [](const char* desc) { return engine::sdl::TintOf(engine::sdl::ParseSprite(nlohmann::json::parse(desc))); };
  auto rgb = [](engine::Color c) {
    auto ch = [](float v) { return int(v * 255 + 0.5f); };
    return std::tuple{ch(c.r), ch(c.g), ch(c.b)};
  };
  auto of = [](Rgba t) { return std::tuple{int(t.r), int(t.g), int(t.b)}; };
  const char* hp = R"({"kind":"shape","shape":"roundedRect","color":"#e0404080","meaning":"hp"})";
  for (bool blind : {false, true})
    for (bool strong : {false, true}) {
      SCOPED_TRACE(std::to_string(blind) + std::to_string(strong));
      engine::Palette::Set(blind, strong);
      EXPECT_EQ(of(tint(hp)), rgb(engine::Palette::Of(engine::Meaning::Hp)));
      EXPECT_EQ(tint(hp).a, 0x80) << "the picture's own alpha stays";
      EXPECT_EQ(of(tint(R"({"shape":"roundedRect","color":"#102030","meaning":"no-such"})")), std::tuple(0x10, 0x20, 0x30));
      EXPECT_EQ(of(tint(R"({"shape":"roundedRect","color":"#102030"})")), std::tuple(0x10, 0x20, 0x30));
    }
  engine::Palette::Set(false, false);
}

}  // namespace
