/*
 * Holds the plain records of the local save and turns two of them into JSON and back. Writing puts
 * each field under its own name; reading goes through Field, which leaves a field alone when its
 * key is absent and sends whole numbers through CheckedInt. The JSON library finds the two
 * directions through the record types, so a new field has to be added to the struct and to both
 * functions, with the same key.
 */
#pragma once
// The local save records: progress and settings (SaveData), the per-day counters (DaySave) and
// the once-per-run analytics checkpoints (StartFlag, never written).
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The numeric value goes into the save file, so renumbering would change the language of existing
// saves.
enum class LanuageType : int32_t { NON = 0, 繁中 = 1, 简中 = 2, 日本語 = 3, English = 4 };
enum class ControlleMode : int32_t { nothing = 0, modeA = 1, modeB = 2 };

struct SaveData {
  std::vector<std::string> skillItemList;
  int32_t targetCharaterNo = 0;
  int32_t coin = 0;
  LanuageType lanuageType = LanuageType::NON;
  // These defaults are silent: SaveManager::ApplyDefaults raises both volumes to 1, while a record
  // that lacks the keys reads as 0.
  float BgmVolume = 0.f;
  float SEVolume = 0.f;
  int32_t ClearStage = 0;
  int32_t HightStage = 0;
  ControlleMode controlleMode = ControlleMode::nothing;
  int32_t gameSpeed = 1;  // the battle speed the player chose last (1-4)
};

struct DaySave {
  // Year, month and day as text. Three empty strings never equal a real date, so an untouched
  // record is reset by the first DailyInit.
  std::vector<std::string> saveDay = std::vector<std::string>(3);
  int32_t coinGetCount = 0;
  std::map<std::string, int32_t> freeDrawCount;
  std::map<std::string, int32_t> freeDrawMax;
  // Set with a new save, whose date is already today, so that the first DailyInit still hands out
  // the day's counters.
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

// Fields are stored by name; a field missing from an older file keeps its default. A whole
// number that does not fit its field makes the record unreadable (the file is then moved aside)
// instead of coming back as another number.
namespace detail_save_data {

inline int32_t CheckedInt(const nlohmann::json& v, const char* key) {
  bool fits = false;
  // Tested before the signed case because the library calls unsigned values integers too; one
  // above the int64 range would turn negative there.
  if (v.is_number_unsigned()) {
    fits = v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  } else if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    fits = i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // The conversion drops the fraction, so anything less than one past a limit fits: 2147483647.9
    // gives 2147483647, while 2147483648.0 is refused.
    fits = d > static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0 &&
           d < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0;
  } else {
    return v.get<int32_t>();  // throws the library's type error
  }
  if (!fits) throw std::out_of_range(std::string("field ") + key + " does not fit a 32-bit number: " + v.dump());
  return v.get<int32_t>();
}

template <class T>
void Field(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if constexpr (std::is_same_v<T, int32_t>) {
    out = CheckedInt(*it, key);
  } else if constexpr (std::is_enum_v<T>) {
    // The language and control mode are stored as their numbers and follow the same rule.
    out = static_cast<T>(CheckedInt(*it, key));
  } else if constexpr (std::is_same_v<T, std::map<std::string, int32_t>>) {
    if (!it->is_object()) {
      it->get_to(out);
      return;
    }
    // Filled aside first, so an entry that does not fit throws with `out` still unchanged.
    std::map<std::string, int32_t> m;
    for (auto e = it->begin(); e != it->end(); ++e) m[e.key()] = CheckedInt(e.value(), key);
    out = std::move(m);
  } else {
    it->get_to(out);
  }
}

}  // namespace detail_save_data

inline void to_json(nlohmann::json& j, const SaveData& d) {
  j = nlohmann::json{{"skillItemList", d.skillItemList}, {"targetCharaterNo", d.targetCharaterNo},
                     {"coin", d.coin}, {"lanuageType", d.lanuageType}, {"BgmVolume", d.BgmVolume},
                     {"SEVolume", d.SEVolume}, {"ClearStage", d.ClearStage}, {"HightStage", d.HightStage},
                     {"controlleMode", d.controlleMode}, {"gameSpeed", d.gameSpeed}};
}

inline void from_json(const nlohmann::json& j, SaveData& d) {
  using detail_save_data::Field;
  // Needed because find on a non-object just reports nothing found: an array would otherwise read
  // as a record full of defaults.
  if (!j.is_object()) throw std::invalid_argument("save record is not an object: " + std::string(j.type_name()));
  Field(j, "skillItemList", d.skillItemList);
  Field(j, "targetCharaterNo", d.targetCharaterNo);
  Field(j, "coin", d.coin);
  Field(j, "lanuageType", d.lanuageType);
  Field(j, "BgmVolume", d.BgmVolume);
  Field(j, "SEVolume", d.SEVolume);
  Field(j, "ClearStage", d.ClearStage);
  Field(j, "HightStage", d.HightStage);
  Field(j, "controlleMode", d.controlleMode);
  Field(j, "gameSpeed", d.gameSpeed);
}

inline void to_json(nlohmann::json& j, const DaySave& d) {
  j = nlohmann::json{{"saveDay", d.saveDay},         {"coinGetCount", d.coinGetCount},
                     {"freeDrawCount", d.freeDrawCount}, {"freeDrawMax", d.freeDrawMax},
                     {"CreateFlag", d.CreateFlag},   {"AdCount", d.AdCount},
                     {"PageADCount", d.PageADCount}};
}

inline void from_json(const nlohmann::json& j, DaySave& d) {
  using detail_save_data::Field;
  if (!j.is_object()) throw std::invalid_argument("day record is not an object: " + std::string(j.type_name()));
  Field(j, "saveDay", d.saveDay);
  Field(j, "coinGetCount", d.coinGetCount);
  Field(j, "freeDrawCount", d.freeDrawCount);
  Field(j, "freeDrawMax", d.freeDrawMax);
  Field(j, "CreateFlag", d.CreateFlag);
  Field(j, "AdCount", d.AdCount);
  Field(j, "PageADCount", d.PageADCount);
}
