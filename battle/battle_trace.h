#pragma once
// Battle events as JSON lines for designers and regression runs, plus the counters of the
// end-of-battle summary and statistics. Off unless a file is opened; the same seed writes the
// same lines.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {
class GameObject;
}

// What the item in one skill slot did; a summoning item counts the hits of its summons and
// of their shots (they carry the item's number).
struct SlotStats {
  std::string item;  // item name; empty for an empty slot
  int itemNo = 0;
  bool summon = false;
  int casts = 0;
  double mp = 0;
  double damage = 0;
  int kills = 0;
};

struct BattleStats {
  static constexpr int kSlots = 5;
  int shots = 0;
  int kills = 0;
  double damage_dealt = 0;
  double damage_taken = 0;
  int buffs_bought = 0;
  int waves = 0;
  std::string result;  // "clear" or "lose" once decided

  std::array<SlotStats, kSlots> slots;
  SlotStats other;  // hits from no slot's item (buff effects and the like)
  double mp_skills = 0;
  double mp_buffs = 0;
  int buffs_taken = 0;
  // Game seconds spent in each wave reached; the last one grows until the battle ends.
  std::vector<double> wave_seconds;
  double wave_started = 0;

  double mp_spent() const { return mp_skills + mp_buffs; }
  double battle_seconds() const;
  // The slot index of the item numbered `itemNo`, or -1.
  int SlotOf(int itemNo) const;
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

  // Counting for the statistics. Slots are 0-based here and 1-based in the trace (0: other).
  static void SetSlot(int slot, const std::string& item, int itemNo, bool summon);
  // A hit on a monster by `source` (the striking object; its item names the slot).
  static int CountHit(const engine::GameObject* source, double damage);
  static void CountKill(int slot);
  static void CountCast(int slot, double mp);
  static void CountBuffTaken(const std::string& name);
  // A wave begins at game time `now`; the previous one ends there.
  static void WaveStarted(double now);
  // Brings the running wave's time up to `now` (the battle ended or is paused for a look).
  static void WavesUpTo(double now);
};
