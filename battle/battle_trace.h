#pragma once
// Battle events as JSON lines for designers and regression runs, plus the counters of the
// end-of-battle summary. Off unless a file is opened; the same seed writes the same lines.
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

struct BattleStats {
  int shots = 0;
  int kills = 0;
  double damage_dealt = 0;
  double damage_taken = 0;
  int buffs_bought = 0;
  int waves = 0;
  std::string result;  // "clear" or "lose" once decided
};

class BattleTrace {
 public:
  static bool Open(const std::filesystem::path& file);
  static void Close();
  static bool IsOpen();
  // Writes {"t": game seconds, "ev": ev, ...fields}.
  static void Write(const char* ev, nlohmann::ordered_json fields = nlohmann::ordered_json::object());

  static BattleStats stats;
  static void ResetStats() { stats = BattleStats{}; }
};
