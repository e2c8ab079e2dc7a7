#pragma once
// SaveManager: the player's local progress in two save files inside the data dir, the daily
// counters, and the loadout the menu hands to the battle (memory only).
#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/component.h"
#include "persistence/save_data.h"

namespace ReadCsv {
struct SO_Iteam;
}

class SaveManager : public engine::Behaviour {
 public:
  static inline SaveManager* instance = nullptr;

  static constexpr const char* kSaveKey = "Save";
  static constexpr const char* kSaveFile = "./Save/TEST.es3";
  static constexpr const char* kDayFile = "./Save/DaySave.es3";
  // The save file's second key: the undotted id of the account the progress belongs to.
  static constexpr const char* kAccountKey = "Account";

  SaveData saveData;
  DaySave daySave;
  std::array<std::shared_ptr<ReadCsv::SO_Iteam>, 5> skillIteams{};
  std::vector<std::string> TargetCharater;
  int32_t targetCharaterLevel = 0;
  int32_t targetRank = 0;
  StartFlag startFlag;
  std::string abTestStr;
  // Whose save this is ("" until an account logged in with it); written beside the record.
  std::string account;

  // Reads both files; applies the new-save defaults when either is missing or unreadable.
  void Load();
  // Writes the save record first, then the day record; false when either write failed.
  bool Save();
  void SaveCoin(int coin);
  void SaveStage(int no);
  // The daily reset. `cardPoolData` is the service's card-pool reply: its first element lists
  // the pools, each with a "Type".
  void DailyInit(const nlohmann::json& cardPoolData = nlohmann::json());
  // A new save's values in memory only (the full wipe: the files are gone and stay gone until
  // the next save), so nothing of the previous player is written back.
  void ResetInMemory();
  // Developer wipe: every preference key and the save record (the day record stays).
  void WipeAll();
  // Makes the save the one of account `pid` before the login writes its progress into it: a
  // save of another account is kept aside, named by that account ("TEST.es3.account-<id>"),
  // never overwritten, and this account's own kept save (if any) comes back. A save nobody
  // owned yet becomes this account's.
  void ClaimFor(const std::string& pid);

  // Where the stage progress goes to the account service; empty until a client sets it.
  static inline std::function<void(int)> stageSender;
  // Device language as a locale name ("en_US.UTF-8", "zh_TW", ...); defaults to the environment.
  static inline std::function<std::string()> systemLanguage;
  // Local calendar time; defaults to the system clock.
  static inline std::function<std::tm()> localTime;
  // The wipe key works only in developer mode (--dev); a player's D key must not delete the save.
  static inline bool devKeys = false;

  // Keeps the first manager; a later one destroys its own object.
  void Awake() override;
  void OnDestroy() override;
  // The developer wipe key (D), with --dev only.
  void Update() override;

  static LanuageType LanguageFromLocale(const std::string& locale);
  static std::vector<std::string> Today();

 private:
  void ApplyDefaults(bool write = true);
};
