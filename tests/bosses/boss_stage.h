#pragma once
// The boss fixture stages: the battle fixture's tables with the boss stage list, boss table and
// portrait list of this folder.
#include "tests/battle/battle_fixture.h"

namespace boss_test {

inline battle_test::BattleSetup BossStage(int stage, int clearStage = 0, ControlleMode mode = ControlleMode::modeA) {
  battle_test::BattleSetup s;
  s.stage = stage;
  s.clearStage = clearStage;
  s.mode = mode;
  s.tables = {{"Csv/Steages", "../bosses/Steages.csv"}, {"Csv/Enemy", "Enemy.csv"},
              {"Csv/Iteam", "Iteam.csv"},           {"Csv/Charater", "Charater.csv"},
              {"Csv/Boss", "../bosses/Boss.csv"},   {"Csv/Idle", "../bosses/Idle.csv"}};
  return s;
}

}  // namespace boss_test
