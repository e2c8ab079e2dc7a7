#pragma once
// The campaign driver's choices between battles, as a sensible player makes them: a paid draw
// only when it does not eat the coins of a level-up within reach, and the recommended set only
// when it does not lose to what is equipped. Kept apart from the driver's flow so that either can
// change without the other.
#include <map>
#include <string>
#include <vector>

#include "data/records.h"

namespace app {

class CampaignPolicy {
 public:
  // A level-up counts as within reach when the coins of this many battles cover what is missing.
  static constexpr int kReachBattles = 2;

  // Worth of one item to the battle bot: attack (with its level's gain) per MP, more for what
  // strikes more than once — the same measure the bot picks its shots by.
  static float ItemWorth(const ReadCsv::SO_Iteam& item);
  // A loadout is worth its best item and, less, its second: the bot fires the best it can pay
  // for and falls back on a cheaper one when a monster is close.
  static float LoadoutWorth(const std::vector<const ReadCsv::SO_Iteam*>& items);

  // Whether to spend `price` on a draw now. `levelCost` is the next level-up's price (0 when the
  // character is at the top level); `income` the coins a battle brought lately.
  static bool DrawNow(int coins, int price, int levelCost, int income);

  // Whether `recommended` replaces `equipped` before a battle of `stage`. Sets already played on
  // the stage are judged by their results there, others by their worth.
  bool EquipRecommended(int stage, const std::vector<std::string>& equipped,
                        const std::vector<const ReadCsv::SO_Iteam*>& equippedItems,
                        const std::vector<std::string>& recommended,
                        const std::vector<const ReadCsv::SO_Iteam*>& recommendedItems) const;

  // After a battle: its stage, the loadout it was played with, the result and the coins it paid.
  void Record(int stage, const std::vector<std::string>& loadout, bool won, int coinsGained);
  int Income() const { return income_; }

 private:
  struct Tally {
    int won = 0, lost = 0;
  };
  static std::string Key(std::vector<std::string> loadout);
  std::map<std::pair<int, std::string>, Tally> tallies_;
  int income_ = 0;
};

}  // namespace app
