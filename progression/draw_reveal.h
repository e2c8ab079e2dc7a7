#pragma once
// What a draw result says beside its picture: the entry's rarity and its colour, and whether it
// is the player's first copy or a duplicate (and what the duplicate raised).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/math_types.h"

namespace draw_reveal {

enum class Rarity { N, R, SR, SSR };

// An item's rarity is its "Csv/Iteam" row's; a character is a whole hero and counts as the top.
// An item without a readable rarity counts as N.
Rarity RarityOf(int number, const std::vector<std::vector<std::string>>& iteamRows);
const char* RarityName(Rarity r);

// A rarity's colour: the display palette's (engine::Palette), which the colour-blind and
// high-contrast options switch.
engine::Color RarityColour(Rarity r);

// One result as the service applies it: a first copy makes the entry level (item) or rank
// (character) 1, a duplicate raises it by one.
struct Mark {
  bool first = false;
  bool character = false;
  int from = 0;  // what the player had before this copy (0 for a first copy)
  int to = 0;
};

// What the player owns before a draw: number -> item level or character rank; absent or 0 when
// not owned. Results apply in order, so a second copy within one draw is already a duplicate.
using Owned = std::map<int, int>;
std::vector<Mark> Marks(const std::vector<int>& numbers, Owned owned);

// "NEW", or the duplicate's gain: "Lv 2 → 3" for an item, "Rank 1 → 2" for a character.
std::string MarkText(const Mark& m);

// What the player owned before a draw, from what the service holds after it (`after`): each
// drawn copy raised its entry by one.
Owned Before(const Owned& after, const std::vector<int>& numbers);

// Asks the service what the player owns now (items and characters); `done` gets it once both
// lists answered, or nothing when either was refused or did not answer.
void LoadOwned(std::function<void(std::optional<Owned>)> done);

// What the menu's equipment and character screens last heard, for when the service does not say.
Owned KnownOwned();

}  // namespace draw_reveal
