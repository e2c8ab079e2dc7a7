/*
 * Turns a meaning into a colour through four parallel tables, one for each combination of the two
 * options. Names from content are first matched to a Meaning, then Of picks the table and indexes
 * it by the enum's value. Set changes the options and bumps the revision counter; a PaletteColor
 * compares that counter with the one it last applied and recolours its object when they differ.
 */
#include "engine/ui/palette.h"

#include <array>
#include <string>
#include <utility>

#include "engine/game_object.h"
#include "engine/sprite.h"
#include "engine/ui/graphic.h"

namespace engine {

namespace detail_palette {

// Splits 0xRRGGBB into channels from 0 to 1: 0xe04040 gives red 224/255, about 0.88, and green and
// blue 64/255, about 0.25.
constexpr Color Hex(unsigned rgb, float a = 1.f) {
  return {((rgb >> 16) & 0xff) / 255.f, ((rgb >> 8) & 0xff) / 255.f, (rgb & 0xff) / 255.f, a};
}

// Count is the enum's last entry, so its value is the number of meanings. A new Meaning needs a
// colour at the same position in all four tables, and a row in kNames if content is to name it.
constexpr std::size_t kCount = static_cast<std::size_t>(Meaning::Count);
using Table = std::array<Color, kCount>;

// Order of Meaning. The colour-blind tables keep to the Okabe-Ito colours. Lane edges show in
// high contrast only.
constexpr Table kNormal = {Hex(0xe04040), Hex(0x4080e0), Hex(0xe04040), Hex(0x2a2a2a), Hex(0x3f6b2a, 0.f),
                           Hex(0xb8b8b8), Hex(0x4a90e2), Hex(0xa455e0), Hex(0xf2c230),
                           Hex(0xe05a4a), Hex(0x55c060), Hex(0x4a8ee8), Hex(0xf0d040)};
constexpr Table kColourBlind = {Hex(0xe69f00), Hex(0x0072b2), Hex(0xe69f00), Hex(0x2a2a2a), Hex(0x3d3d3d, 0.f),
                                Hex(0xbbbbbb), Hex(0x56b4e9), Hex(0xcc79a7), Hex(0xf0e442),
                                Hex(0xd55e00), Hex(0x009e73), Hex(0x0072b2), Hex(0xf0e442)};
// High contrast: fuller colours on a black bar back, and lane borders that stand out.
constexpr Table kNormalStrong = {Hex(0xff2a2a), Hex(0x2f7dff), Hex(0xff2a2a), Hex(0x000000), Hex(0xfff2a0),
                                 Hex(0xe0e0e0), Hex(0x3a8dff), Hex(0xb45cff), Hex(0xffd21a),
                                 Hex(0xff4a3a), Hex(0x3ee060), Hex(0x2f7dff), Hex(0xffe020)};
constexpr Table kColourBlindStrong = {Hex(0xffa500), Hex(0x0080ff), Hex(0xffa500), Hex(0x000000), Hex(0xffffff),
                                      Hex(0xe0e0e0), Hex(0x56b4e9), Hex(0xe07ab8), Hex(0xfff04a),
                                      Hex(0xff6a00), Hex(0x00b386), Hex(0x0080ff), Hex(0xfff04a)};

constexpr std::pair<std::string_view, Meaning> kNames[] = {
    {"hp", Meaning::Hp},
    {"mp", Meaning::Mp},
    {"boss_hp", Meaning::BossHp},
    {"hp_back", Meaning::HpBack},
    {"lane", Meaning::Lane},
    {"rarity.N", Meaning::RarityN},
    {"rarity.R", Meaning::RarityR},
    {"rarity.SR", Meaning::RaritySR},
    {"rarity.SSR", Meaning::RaritySSR},
    {"buff.attack", Meaning::BuffAttack},
    {"buff.health", Meaning::BuffHealth},
    {"buff.mana", Meaning::BuffMana},
    {"buff.speed", Meaning::BuffSpeed},
};

}  // namespace detail_palette

Color Palette::Of(Meaning m) {
  using namespace detail_palette;
  const auto i = static_cast<std::size_t>(m);
  // Count itself, or a value cast from outside the enum, gives white instead of reading past the
  // table.
  if (i >= kCount) return Color::white();
  const Table& t = colourBlind ? (highContrast ? kColourBlindStrong : kColourBlind) : (highContrast ? kNormalStrong : kNormal);
  return t[i];
}

std::optional<Meaning> Palette::Named(std::string_view name) {
  // The match is exact and case-sensitive. Rarities carry the "rarity." prefix here, while
  // RarityColor takes the bare "SSR".
  for (const auto& [n, m] : detail_palette::kNames)
    if (n == name) return m;
  return std::nullopt;
}

Color Palette::RarityColor(std::string_view rarity) {
  if (rarity == "SSR") return Of(Meaning::RaritySSR);
  if (rarity == "SR") return Of(Meaning::RaritySR);
  if (rarity == "R") return Of(Meaning::RarityR);
  return Of(Meaning::RarityN);
}

void Palette::Set(bool colourBlindOn, bool highContrastOn) {
  // Setting the same options again leaves the revision alone, so nothing is recoloured. Code that
  // writes the two flags directly does not bump it, and PaletteColor would not notice the change.
  if (colourBlind == colourBlindOn && highContrast == highContrastOn) return;
  colourBlind = colourBlindOn;
  highContrast = highContrastOn;
  ++revision;
}

void PaletteColor::Apply() {
  // Recorded before the early returns, so an unknown meaning or an object with nothing to colour
  // is not tried again every frame, only after the next revision.
  applied_ = Palette::revision;
  const std::optional<Meaning> m = Palette::Named(meaning);
  if (!m) return;
  Color c = Palette::Of(*m);
  Graphic* g = gameObject()->GetComponent<Graphic>();
  // A Graphic takes precedence; the sprite is looked up only when there is none.
  SpriteRenderer* sr = g ? nullptr : gameObject()->GetComponent<SpriteRenderer>();
  Color* target = g ? &g->color : sr ? &sr->color : nullptr;
  if (!target) return;
  // The owner's own alpha (a fade it was made with) times the palette's.
  if (baseAlpha_ < 0) baseAlpha_ = target->a;
  // The base alpha is read once, because the target's alpha is overwritten below. For "lane" on a
  // graphic made at 0.5, the normal palette writes 0 and high contrast 0.5; taking the current
  // alpha each time would leave it stuck at 0.
  c.a *= baseAlpha_;
  *target = c;
}

}  // namespace engine
