/*
 * Keeps the player's progress and daily counters as two JSON records on disk, mirrored in saveData
 * and daySave. Load fills both from the files or falls back to ApplyDefaults; after that, callers
 * change the fields in memory and Save writes both records. DailyInit compares the stored day with
 * the clock, so it belongs after Load. Awake and OnDestroy maintain the shared instance through
 * which other code, such as the adverts, reaches the counters.
 */
#include "persistence/save_manager.h"

#include <cstdlib>
#include <cstdio>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/storage.h"

namespace detail_save_manager {

std::string EnvLocale() {
  // Checked in POSIX order of precedence; a variable that is set but empty counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm out{};
  // localtime_r fills the caller's buffer, so the result does not depend on the static one that
  // localtime shares between callers.
  localtime_r(&now, &out);
  return out;
}

// The record files hold only the key "Save": each save replaces the whole file.
bool WriteRecord(const char* file, const nlohmann::json& record) {
  auto path = engine::Storage::ResolveInDataDir(file);
  if (!path) return false;
  nlohmann::json doc = nlohmann::json::object();
  doc[SaveManager::kSaveKey] = record;
  return engine::Storage::WriteFileAtomic(*path, doc.dump(2) + "\n");
}

}  // namespace detail_save_manager

// Matches lower-cased prefixes, so "en_US.UTF-8" gives English and "zh-Hans-CN" gives 简中. Whatever
// matches no prefix gets 繁中: "zh_TW", but also "C", "ko_KR" and an empty string.
LanuageType SaveManager::LanguageFromLocale(const std::string& locale) {
  std::string l;
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
  // hence the cast.
  for (char c : locale) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto starts = [&](const char* p) { return l.rfind(p, 0) == 0; };
  if (starts("en")) return LanuageType::English;
  if (starts("ja")) return LanuageType::日本語;
  // Simplified Chinese gets its own language rather than Japanese.
  if (starts("zh_cn") || starts("zh-cn") || starts("zh_sg") || starts("zh-sg") ||
      starts("zh_hans") || starts("zh-hans"))
    return LanuageType::简中;
  return LanuageType::繁中;
}

// Returns year, month and day as three strings: 7 March 2025 becomes "2025:03:07" and then
// {"2025", "03", "07"}. DailyInit compares these strings with the stored ones, so changing the
// padding or the order would make an existing save look like another day.
std::vector<std::string> SaveManager::Today() {
  std::tm t = localTime ? localTime() : detail_save_manager::SystemLocalTime();
  char buf[32];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(buf, sizeof buf, "%04d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::vector<std::string> parts;
  std::string cur;
  for (char c : std::string(buf)) {
    if (c == ':') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // No colon follows the day, so the loop leaves it in cur.
  parts.push_back(cur);
  return parts;
}

void SaveManager::Load() {
  bool haveDay = false, haveSave = false;
  if (engine::SaveFile::Exists(kDayFile)) {
    if (auto d = engine::SaveFile::Load<DaySave>(kSaveKey, kDayFile)) {
      daySave = std::move(*d);
      haveDay = true;
    }
  }
  if (engine::SaveFile::Exists(kSaveFile)) {
    if (auto s = engine::SaveFile::Load<SaveData>(kSaveKey, kSaveFile)) {
      saveData = std::move(*s);
      haveSave = true;
    }
  }
  // A file that could not be read was moved aside by the storage layer; it counts as missing
  // so the game starts from defaults instead of an empty loadout.
  if (haveDay && haveSave) return;
  // Reached when at least one record is missing. The defaults are laid over whatever did load:
  // fields that ApplyDefaults does not assign, such as coin, keep their loaded value, and both
  // files are written again.
  ApplyDefaults();
}

void SaveManager::ResetInMemory() {
  // Both structs are replaced first because ApplyDefaults assigns only some of their fields;
  // without this, coin and ClearStage would survive.
  saveData = SaveData{};
  daySave = DaySave{};
  ApplyDefaults(false);
}

void SaveManager::ApplyDefaults(bool write) {
  saveData.targetCharaterNo = 0;
  // Five slots, as many as skillIteams has; the first two get a starting skill and the rest stay
  // empty strings.
  saveData.skillItemList.assign(5, "");
  saveData.skillItemList[0] = "箭矢";
  saveData.skillItemList[1] = "火球";
  saveData.lanuageType =
      LanguageFromLocale(systemLanguage ? systemLanguage() : detail_save_manager::EnvLocale());
  saveData.BgmVolume = 1.f;
  saveData.SEVolume = 1.f;
  saveData.controlleMode = ControlleMode::nothing;
  daySave.saveDay = Today();
  // saveDay already equals today here, so this flag is what makes the first DailyInit of a new
  // save fill the counters.
  daySave.CreateFlag = true;
  if (write) Save();
}

bool SaveManager::Save() {
  bool a = detail_save_manager::WriteRecord(kSaveFile, saveData);
  // Runs even when the first write failed; joining the two calls directly with && would skip it.
  bool b = detail_save_manager::WriteRecord(kDayFile, daySave);
  return a && b;
}

void SaveManager::SaveCoin(int coin) {
  saveData.coin = coin;
  Save();
}

// ClearStage only rises here. With 7 stored, SaveStage(4) writes nothing but still sends 7, so the
// receiver gets the best stage and not the one just played.
void SaveManager::SaveStage(int no) {
  if (saveData.ClearStage < no) {
    saveData.ClearStage = no;
    Save();
  }
  if (stageSender) stageSender(saveData.ClearStage);
}

void SaveManager::DailyInit(const nlohmann::json& cardPoolData) {
  auto today = Today();
  bool reset = false;
  // Compares for difference, not for later, so a clock set back to an earlier day resets too. A
  // stored day without exactly three parts counts as another day.
  if (daySave.saveDay.size() != 3 || daySave.saveDay != today) {
    daySave.saveDay = today;
    reset = true;
  } else if (daySave.CreateFlag) {
    reset = true;
    daySave.CreateFlag = false;
  }
  if (reset) {
    daySave.coinGetCount = 3;
    daySave.freeDrawCount.clear();
    daySave.freeDrawMax.clear();
    daySave.AdCount = 0;
    daySave.PageADCount = 0;
    // The cached reply is an array or an object; either way its first element lists the pools.
    const nlohmann::json* first = nullptr;
    // Dereferencing begin() of an empty container is invalid, and the default argument is a null
    // value; in both cases the counters are reset and the pool maps stay empty.
    if ((cardPoolData.is_array() || cardPoolData.is_object()) && !cardPoolData.empty())
      first = &*cardPoolData.begin();
    if (first && first->is_array()) {
      for (const auto& pool : *first) {
        if (!pool.is_object()) continue;
        auto it = pool.find("Type");
        if (it == pool.end()) continue;
        // A numeric type such as 3 becomes the key "3", because the maps are keyed by string.
        std::string type = it->is_string() ? it->get<std::string>() : it->dump();
        // A pool type listed twice keeps one entry instead of failing the reset.
        daySave.freeDrawCount[type] = 1;
        daySave.freeDrawMax[type] = 1;
      }
    }
  }
  Save();
}

void SaveManager::WipeAll() {
  engine::Debug::Log("全部刪除");
  engine::PlayerPrefs::DeleteAll();
  if (engine::SaveFile::Exists(kSaveFile)) engine::SaveFile::DeleteFile(kSaveFile);
}

void SaveManager::Awake() {
  // The duplicate returns before touching instance, and OnDestroy clears the pointer only for its
  // owner, so destroying the duplicate leaves the first manager registered.
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
}

void SaveManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void SaveManager::Update() {
  if (devKeys && engine::Input::GetKeyDown(engine::KeyCode::D)) WipeAll();
}
