#pragma once
// The local save records: progress and settings (SaveData), the per-day counters (DaySave) and
// the once-per-run analytics checkpoints (StartFlag, never written).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

enum class LanuageType : int32_t { NON = 0, 繁中 = 1, 简中 = 2, 日本語 = 3, English = 4 };
enum class ControlleMode : int32_t { nothing = 0, modeA = 1, modeB = 2 };

struct SaveData {
  std::vector<std::string> skillItemList;
  int32_t targetCharaterNo = 0;
  int32_t coin = 0;
  LanuageType lanuageType = LanuageType::NON;
  float BgmVolume = 0.f;
  float SEVolume = 0.f;
  int32_t ClearStage = 0;
  int32_t HightStage = 0;
  ControlleMode controlleMode = ControlleMode::nothing;
};

struct DaySave {
  std::vector<std::string> saveDay = std::vector<std::string>(3);
  int32_t coinGetCount = 0;
  std::map<std::string, int32_t> freeDrawCount;
  std::map<std::string, int32_t> freeDrawMax;
  bool CreateFlag = false;
  int32_t AdCount = 0;
  int32_t PageADCount = 0;
};

struct StartFlag {
  bool Check_6_HomePage = false;
  bool Check_7_GameStartButton = false;
  bool Check_8_GameLoadingStart = false;
  bool Check_9_GameLoadingEnd = false;
  bool Check_10_GamePlayStart = false;
};

// Fields are stored by name; a field missing from an older file keeps its default.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(SaveData, skillItemList, targetCharaterNo, coin,
                                                lanuageType, BgmVolume, SEVolume, ClearStage,
                                                HightStage, controlleMode)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DaySave, saveDay, coinGetCount, freeDrawCount,
                                                freeDrawMax, CreateFlag, AdCount, PageADCount)
