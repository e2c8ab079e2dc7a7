/*
 * Turns the state of the battle into one analytics event: two parallel lists in which entry i of
 * the names belongs to entry i of the values, handed to the recorder under the caller's title.
 */
#include "battle/battle_analytics.h"

#include <cmath>
#include <cstdio>

#include "battle/game_play_manager.h"
#include "data/records.h"
#include "platform/record_point.h"

void BattleEndEventFields(const GamePlayManager& gm, std::vector<std::string>& names,
                          std::vector<std::string>& values) {
  char clock[32];
  std::snprintf(clock, sizeof clock, "%d : %02d", gm.timecount_min, gm.timecount_sec);
  // Assignment drops whatever the caller's lists held, so both start at length one and stay in
  // step.
  names = {"time"};
  values = {clock};
  for (const auto& b : gm.SkillButtonLists) {
    const IteamUI* ui = b.get();
    if (!ui || !ui->iteamData) continue;
    names.push_back(ui->iteamData->IteamName);
    const float level = ui->iteamData->level;
    char text[32];
    // A whole level prints as an integer, 3.0 as "3" and 2.5 as "2.5"; %g alone would turn 1000000
    // into "1e+06".
    if (level == std::floor(level)) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(level));
    else std::snprintf(text, sizeof text, "%g", static_cast<double>(level));
    values.push_back(text);
  }
}

void ReportBattleEndEvent(const std::string& title) {
  const GamePlayManager* gm = GamePlayManager::instance;
  if (!gm) return;
  std::vector<std::string> names, values;
  BattleEndEventFields(*gm, names, values);
  RecordPointManager::RecordNormalEvent(title, names, values);
}
