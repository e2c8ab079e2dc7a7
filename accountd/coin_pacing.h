#pragma once
// Stage coins bound to play: a player's accepted `addCoin` increases come no faster than one
// largest stage reward per quickest possible battle, and no more than a ceiling a day.
#include <cstdint>
#include <string>
#include <vector>

namespace ReadCsv {
struct Steages;
}

namespace sandrift::server {

// The game runs battles at up to this speed, so a battle's game seconds pass this much faster.
inline constexpr int kFastestGameSpeed = 2;

struct StageReward {
  int number = 0;                  // as the stage table names it
  std::int64_t bonus = 0, first = 0;
  std::int64_t shortest_ms = 0;    // real time of its quickest battle at the fastest speed
};

// Per stage: the wave clock advances a wave every `WaveSecond` game seconds until the end boss;
// a road boss wave can end one tick after it starts, and the end boss can fall at once.
std::vector<StageReward> StageRewardsFrom(const std::vector<ReadCsv::Steages>& stages);

struct CoinPace {
  std::int64_t largest_reward = 0;  // coins of the best-paying stage (first clear + bonus)
  std::int64_t shortest_ms = 0;     // the quickest battle of any stage
  int burst = 2;                    // rewards that may come back to back (late resends)
};

// The pacing mark is the virtual time up to which a player's stage coins have been spent:
// a grant of `delta` costs delta × shortest_ms / largest_reward of it, and the mark never lags
// `now` by more than the burst. Returns the new mark, or -1 when the grant comes too soon.
std::int64_t PaceGrant(const CoinPace& pace, std::int64_t mark_ms, std::int64_t now_ms, std::int64_t delta);

// The ledger's name for a stage grant: which clear it matches, else a game-over share.
// `cleared` is the player's recorded progress before the grant (−1: the tutorial is next).
std::string NameStageGrant(const std::vector<StageReward>& stages, std::int64_t delta, std::int64_t cleared);

}  // namespace sandrift::server
