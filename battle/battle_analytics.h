#pragma once
// The analytics events of a battle's end: the clock and the level of each equipped item.
#include <string>
#include <vector>

class GamePlayManager;

// Names ["time", each skill button's item name] and values ["M : SS", each item's level],
// buttons without an item skipped.
void BattleEndEventFields(const GamePlayManager& gm, std::vector<std::string>& names,
                          std::vector<std::string>& values);
// Reports `title` ("Game_5_4_Success", "Game_5_1_GameOver", "Game_5_3_Faild") with those fields
// to both analytics services.
void ReportBattleEndEvent(const std::string& title);
