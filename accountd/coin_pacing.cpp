/*
 * Derives each stage's rewards and quickest battle from the stage table, charges coin grants
 * against a virtual clock, and words a grant for the ledger. No state is kept here: the caller
 * must store the mark PaceGrant returns and pass it back with the next grant.
 */
#include "accountd/coin_pacing.h"

#include <algorithm>

#include "data/records.h"

namespace sandrift::server {

std::vector<StageReward> StageRewardsFrom(const std::vector<ReadCsv::Steages>& stages) {
  std::vector<StageReward> out;
  for (const auto& s : stages) {
    StageReward r;
    r.number = s.steageNumber;
    r.bonus = s.BounsCoin;
    r.first = s.FirstCoin;
    // Waves 1 .. rows−1 are played before the end boss comes.
    double game_seconds = 0;
    const std::size_t rows = s.waveDate.size();
    // Written as w + 1 < rows because rows is unsigned: an empty table would make rows - 1 wrap
    // around.
    for (std::size_t w = 0; w + 1 < rows; ++w) {
      const bool road_boss = !s.waveDate[w].empty() && s.waveDate[w][0] == "B";
      game_seconds += road_boss ? 1.0 : std::max(1.0f, s.WaveSecond);
    }
    // Five rows of 20 seconds without a road boss make 4 × 20 = 80 game seconds, or 40000 ms at
    // double speed.
    r.shortest_ms = static_cast<std::int64_t>(game_seconds * 1000.0 / kFastestGameSpeed);
    out.push_back(r);
  }
  return out;
}

std::int64_t PaceGrant(const CoinPace& pace, std::int64_t mark_ms, std::int64_t now_ms, std::int64_t delta) {
  if (delta <= 0) return std::max(mark_ms, now_ms - pace.burst * pace.shortest_ms);
  // Without a usable reward or battle time there is nothing to pace by, so the grant passes and
  // the mark stays.
  if (pace.largest_reward <= 0 || pace.shortest_ms <= 0) return mark_ms;
  // With a largest reward of 500, 40000 ms and a burst of 2, an idle player starts at now - 80000.
  // Two grants of 500 bring the mark to now, and a third at once returns -1.
  const std::int64_t start = std::max(mark_ms, now_ms - pace.burst * pace.shortest_ms);
  // Rounded up, so that many small grants cannot together outrun the bound.
  const std::int64_t cost = (delta * pace.shortest_ms + pace.largest_reward - 1) / pace.largest_reward;
  if (start + cost > now_ms) return -1;
  return start + cost;
}

std::string NameStageGrant(const std::vector<StageReward>& stages, std::int64_t delta, std::int64_t cleared) {
  const std::string amount = " (+" + std::to_string(delta) + ")";
  if (!stages.empty()) {
    // Progress of -1 reads the first stage, and progress past the end reads the last.
    const std::size_t next = static_cast<std::size_t>(std::clamp<std::int64_t>(cleared, 0, stages.size() - 1));
    if (delta == stages[next].bonus + stages[next].first)
      return "stage reward: first clear of stage " + std::to_string(stages[next].number) + amount;
    for (const auto& s : stages)
      if (delta == s.bonus) return "stage reward: clear of stage " + std::to_string(s.number) + amount;
  }
  return "stage reward: game-over share" + amount;
}

}  // namespace sandrift::server
