#pragma once
// How the battle gets its buff catalogue and passive skills, and what the battle summary adds.
#include <nlohmann/json.hpp>

class GamePlayManager;

namespace skills {

// Points the battle's factories at the buff catalogue and the passive skills. Runs once when
// the library is linked; tests may call it again after clearing the factories.
void Install();
// "buffs": {name: level} of the buffs taken, "passives": [kind, ...] of the battle.
void AddSummary(nlohmann::ordered_json& out, const GamePlayManager* gm);

}  // namespace skills
