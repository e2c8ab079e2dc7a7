#include "app/campaign_policy.h"

#include <algorithm>
#include <functional>

namespace app {

float CampaignPolicy::ItemWorth(const ReadCsv::SO_Iteam& it) {
  const float cost = std::max(it.Mp, 1.f);
  const float atk = it.Atk + it.levelup * std::max(0.f, it.level - 1.f);
  const float hits = it.type == ReadCsv::IteamType::召喚 ? 3.f : std::max(1.f, std::min(it.Hp, 3.f));
  return atk * hits / cost;
}

float CampaignPolicy::LoadoutWorth(const std::vector<const ReadCsv::SO_Iteam*>& items) {
  std::vector<float> w;
  for (const auto* it : items)
    if (it) w.push_back(ItemWorth(*it));
  std::sort(w.begin(), w.end(), std::greater<float>());
  if (w.empty()) return 0.f;
  return w[0] + (w.size() > 1 ? 0.5f * w[1] : 0.f);
}

bool CampaignPolicy::DrawNow(int coins, int price, int levelCost, int income) {
  if (price <= 0 || coins < price) return false;
  if (levelCost <= 0) return true;  // nothing left to save for
  // Short of the level-up by no more than a few battles' coins: keep them for it.
  const int missing = levelCost - coins;
  if (missing <= 0) return false;  // affordable now: the level-up goes first
  return missing > kReachBattles * std::max(income, 0);
}

std::string CampaignPolicy::Key(std::vector<std::string> loadout) {
  loadout.erase(std::remove(loadout.begin(), loadout.end(), std::string()), loadout.end());
  std::sort(loadout.begin(), loadout.end());
  std::string k;
  for (const auto& n : loadout) k += n + "|";
  return k;
}

bool CampaignPolicy::EquipRecommended(int stage, const std::vector<std::string>& equipped,
                                      const std::vector<const ReadCsv::SO_Iteam*>& equippedItems,
                                      const std::vector<std::string>& recommended,
                                      const std::vector<const ReadCsv::SO_Iteam*>& recommendedItems) const {
  const std::string cur = Key(equipped), rec = Key(recommended);
  if (rec.empty()) return false;
  if (cur.empty() || cur == rec) return true;  // the same names may carry higher levels now
  auto find = [&](const std::string& k) {
    auto it = tallies_.find({stage, k});
    return it == tallies_.end() ? Tally{} : it->second;
  };
  const Tally a = find(cur), b = find(rec);
  if (b.won + b.lost > 0) {
    // Laplace's rule: one battle's luck does not decide.
    const double pa = (a.won + 1.0) / (a.won + a.lost + 2.0), pb = (b.won + 1.0) / (b.won + b.lost + 2.0);
    return pb >= pa;
  }
  return LoadoutWorth(recommendedItems) >= LoadoutWorth(equippedItems);
}

void CampaignPolicy::Record(int stage, const std::vector<std::string>& loadout, bool won, int coinsGained) {
  Tally& t = tallies_[{stage, Key(loadout)}];
  (won ? t.won : t.lost) += 1;
  // A smoothed recent income; a loss pays nothing and pulls it down.
  income_ = income_ == 0 ? std::max(coinsGained, 0) : (income_ + std::max(coinsGained, 0)) / 2;
}

}  // namespace app
