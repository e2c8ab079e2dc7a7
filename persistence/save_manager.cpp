/*
 * Keeps the progress and day records in memory and writes them out as two JSON files, replacing
 * each one whole. Load fills both records or falls back to ApplyDefaults; DailyInit renews the
 * day's counters, and ClaimFor ties the save file to the account that logs in. `account` links
 * these steps: Load reads it from the save file and Save writes it back beside the record, so it
 * has to be right before a Save.
 */
#include "persistence/save_manager.h"

#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/storage.h"

namespace detail_save_manager {

// The first non-empty variable wins, in the precedence POSIX gives them; an empty result ends as
// 繁中 in LanguageFromLocale.
std::string EnvLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm out{};
  localtime_r(&now, &out);
  return out;
}

// Each save replaces the whole file: the record under "Save", and in the save file the owner.
bool WriteRecord(const char* file, const nlohmann::json& record, const std::string& account = {}) {
  auto path = engine::Storage::ResolveInDataDir(file);
  if (!path) return false;
  nlohmann::json doc = nlohmann::json::object();
  doc[SaveManager::kSaveKey] = record;
  // Left out when there is no owner, which StoredAccount reads back as an empty string.
  if (!account.empty()) doc[SaveManager::kAccountKey] = account;
  return engine::Storage::WriteFileAtomic(*path, doc.dump(2) + "\n");
}

// Reads the save file a second time, since the owner sits beside the record and not in it. A
// missing file or key, or a value that is no string, gives an empty result.
std::string StoredAccount() {
  auto path = engine::Storage::ResolveInDataDir(SaveManager::kSaveFile);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return {};
  auto doc = engine::Storage::ReadJsonObject(*path);
  if (!doc) return {};
  auto it = doc->find(SaveManager::kAccountKey);
  return it != doc->end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Undotted(const std::string& pid) {
  std::string out;
  for (char c : pid)
    if (c != '.') out += c;
  return out;
}

}  // namespace detail_save_manager

// Matches on the lowercased prefix: "zh_CN.UTF-8" gives 简中, while "zh_TW", "fr_FR" and an empty
// name fall through to 繁中.
LanuageType SaveManager::LanguageFromLocale(const std::string& locale) {
  std::string l;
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

std::vector<std::string> SaveManager::Today() {
  std::tm t = localTime ? localTime() : detail_save_manager::SystemLocalTime();
  char buf[32];
  // tm_year counts from 1900 and tm_mon from 0: 125, 0, 9 becomes "2025:01:09" and then the parts
  // "2025", "01", "09".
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
  account.clear();
  if (engine::SaveFile::Exists(kSaveFile)) {
    if (auto s = engine::SaveFile::Load<SaveData>(kSaveKey, kSaveFile)) {
      saveData = std::move(*s);
      haveSave = true;
      account = detail_save_manager::StoredAccount();
    }
  }
  // A file that could not be read was moved aside by the storage layer; it counts as missing
  // so the game starts from defaults instead of an empty loadout.
  if (haveDay && haveSave) return;
  ApplyDefaults();
}

void SaveManager::ResetInMemory() {
  account.clear();
  saveData = SaveData{};
  daySave = DaySave{};
  ApplyDefaults(false);
}

// Sets only the fields named here; coin, stages and game speed keep what they hold, so callers
// that want a blank save assign a new SaveData first.
void SaveManager::ApplyDefaults(bool write) {
  saveData.targetCharaterNo = 0;
  saveData.skillItemList.assign(5, "");
  saveData.skillItemList[0] = "箭矢";
  saveData.skillItemList[1] = "火球";
  saveData.lanuageType =
      LanguageFromLocale(systemLanguage ? systemLanguage() : detail_save_manager::EnvLocale());
  saveData.BgmVolume = 1.f;
  saveData.SEVolume = 1.f;
  saveData.controlleMode = ControlleMode::nothing;
  daySave.saveDay = Today();
  daySave.CreateFlag = true;
  if (write) Save();
}

bool SaveManager::Save() {
  // Both writes run before the results are joined, so a failed save record does not keep the day
  // record from being written.
  bool a = detail_save_manager::WriteRecord(kSaveFile, saveData, account);
  bool b = detail_save_manager::WriteRecord(kDayFile, daySave);
  return a && b;
}

void SaveManager::SaveCoin(int coin) {
  saveData.coin = coin;
  Save();
}

// Only raises the stored stage, but reports it each time: with ClearStage 7, a call with 5 writes
// nothing and still sends 7.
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
  if (daySave.saveDay.size() != 3 || daySave.saveDay != today) {
    daySave.saveDay = today;
    reset = true;
  } else if (daySave.CreateFlag) {
    reset = true;
    // Cleared so that a second call on the same day keeps the counters already used.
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
    // Dereferencing begin() of an empty value is not allowed. For an object it yields the value
    // under the first key in sorted order.
    if ((cardPoolData.is_array() || cardPoolData.is_object()) && !cardPoolData.empty())
      first = &*cardPoolData.begin();
    if (first && first->is_array()) {
      for (const auto& pool : *first) {
        if (!pool.is_object()) continue;
        auto it = pool.find("Type");
        if (it == pool.end()) continue;
        // dump would put quotes around a string, so it serves the other types only: the number 3
        // becomes the key "3".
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
  account.clear();
}

// Switches the save file by renaming. With account 111222333 stored and 444.555.666 logging in,
// TEST.es3 becomes TEST.es3.account-111222333, and TEST.es3.account-444555666, if there, becomes
// TEST.es3; failing that, a new save is made. An invalid id or the present owner changes nothing.
void SaveManager::ClaimFor(const std::string& dotted) {
  namespace fs = std::filesystem;
  const std::string pid = detail_save_manager::Undotted(dotted);
  // Ids name files here: digits only, whatever a reply or an edited save says.
  auto digits = [](const std::string& t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos; };
  if (!digits(pid) || pid == account) return;
  // The stored owner becomes part of a file name below, so it has to pass the same test.
  if (!account.empty() && !digits(account)) account = "unknown";
  if (account.empty()) {
    account = pid;
    Save();
    return;
  }
  auto path = engine::Storage::ResolveInDataDir(kSaveFile);
  if (!path) return;
  const fs::path aside = path->string() + ".account-" + account;
  const fs::path mine = path->string() + ".account-" + pid;
  std::error_code ec;
  if (fs::exists(*path, ec)) {
    fs::rename(*path, aside, ec);
    if (ec) {
      // Nothing of this login may land in the other account's save.
      engine::Debug::LogError("save: cannot keep the save of account " + account + " aside (" + ec.message() +
                              "); it is left as it is and this login's progress stays in memory");
      account = pid;
      return;
    }
    engine::Debug::Log("save: the save of account " + account + " is kept aside as " + aside.string());
  }
  const SaveData previous = saveData;
  account = pid;
  if (fs::exists(mine, ec) && !ec) {
    fs::rename(mine, *path, ec);
    if (auto s = engine::SaveFile::Load<SaveData>(kSaveKey, kSaveFile)) {
      saveData = std::move(*s);
      engine::Debug::Log("save: account " + pid + " has its own kept save back");
      Save();
      return;
    }
  }
  // A new save for this account; the device's own choices (language, volumes, controls) stay.
  const DaySave day = daySave;  // the day's counters are the device's, whoever plays
  saveData = SaveData{};
  ApplyDefaults(false);
  // ApplyDefaults has just marked a fresh day; putting the old one back keeps an account switch
  // from renewing the daily counters.
  daySave = day;
  saveData.lanuageType = previous.lanuageType;
  saveData.BgmVolume = previous.BgmVolume;
  saveData.SEVolume = previous.SEVolume;
  saveData.controlleMode = previous.controlleMode;
  Save();
}

void SaveManager::Awake() {
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
}

void SaveManager::OnDestroy() {
  // A duplicate destroyed by Awake does not match, so the first manager stays reachable.
  if (instance == this) instance = nullptr;
}

void SaveManager::Update() {
  if (devKeys && engine::Input::GetKeyDown(engine::KeyCode::D)) WipeAll();
}
