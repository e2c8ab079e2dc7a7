#pragma once
// Every colour that tells something by itself (health, mana, rarity, buff kinds, lanes) comes
// from here, so the colour-blind palette and the high-contrast option switch them all at once.
// Content names a meaning ("meaning": "hp" in a picture's description, or a PaletteColor
// component); code asks for a Meaning or a rarity.
#include <optional>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"

namespace engine {

enum class Meaning {
  Hp,
  Mp,
  BossHp,
  HpBack,  // behind a health or mana bar
  Lane,    // the lanes' border drawn over a backdrop in high contrast
  RarityN,
  RarityR,
  RaritySR,
  RaritySSR,
  BuffAttack,
  BuffHealth,
  BuffMana,
  BuffSpeed,
  Count
};

struct Palette {
  // Colours for the common forms of colour blindness (distinct in lightness and along the
  // blue-orange axis, never by red against green alone).
  static inline bool colourBlind = false;
  // Stronger colours, outlined pictures and bolder panel outlines.
  static inline bool highContrast = false;
  // Bumped on every change, so what copies a colour knows to read it again.
  static inline int revision = 0;

  static Color Of(Meaning m);
  // "hp", "mp", "boss_hp", "hp_back", "lane", "rarity.N" ... "rarity.SSR", "buff.attack",
  // "buff.health", "buff.mana", "buff.speed"; nothing for any other name.
  static std::optional<Meaning> Named(std::string_view name);
  // The colour of an item's rarity as the tables write it ("N", "R", "SR", "SSR"); an unknown
  // rarity reads as the commonest.
  static Color RarityColor(std::string_view rarity);
  static void Set(bool colourBlindOn, bool highContrastOn);
};

// Keeps its object's graphic (Text or Image) or sprite in the palette's colour for `meaning`,
// following the options as they change. An unknown meaning leaves the colour alone.
class PaletteColor : public Behaviour {
 public:
  std::string meaning;

  void OnEnable() override { Apply(); }
  void LateUpdate() override {
    if (applied_ != Palette::revision) Apply();
  }
  void Apply();

 private:
  int applied_ = -1;
  float baseAlpha_ = -1.f;
};

REGISTER_COMPONENT(PaletteColor, "PaletteColor", meaning)

}  // namespace engine
