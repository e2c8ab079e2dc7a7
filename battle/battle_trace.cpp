#include "battle/battle_trace.h"

#include <cmath>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/time.h"

BattleStats BattleTrace::stats;

namespace detail_battle_trace {
std::FILE* out = nullptr;
}

bool BattleTrace::Open(const std::filesystem::path& file) {
  Close();
  detail_battle_trace::out = std::fopen(file.c_str(), "wb");
  if (!detail_battle_trace::out) {
    engine::Debug::LogError("trace: cannot write " + file.string());
    return false;
  }
  return true;
}

void BattleTrace::Close() {
  if (detail_battle_trace::out) std::fclose(detail_battle_trace::out);
  detail_battle_trace::out = nullptr;
}

bool BattleTrace::IsOpen() { return detail_battle_trace::out != nullptr; }

void BattleTrace::Write(const char* ev, nlohmann::ordered_json fields) {
  if (!detail_battle_trace::out) return;
  nlohmann::ordered_json line;
  // Rounded to the microsecond clock so the text never depends on float printing noise.
  line["t"] = std::round(static_cast<double>(engine::Time::time) * 1000.0) / 1000.0;
  line["ev"] = ev;
  // Three decimals: enough for a designer, and no float noise in the text.
  for (auto& [k, v] : fields.items())
    line[k] = v.is_number_float() ? nlohmann::ordered_json(std::round(v.get<double>() * 1000.0) / 1000.0) : v;
  std::string text = line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), detail_battle_trace::out);
}
