#pragma once
// The logged-in player's account profile as the service reports it: id, names, linked platform
// ids and currency balances. It can store itself under the preference "data" and read that back
// with an integrity check.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "persistence/item_cost.h"
#include "security/safe_value.h"

class MjSave {
 public:
  static inline bool cloudLoading = false;

  std::string playerID;  // shown form: three groups of three digits joined by "."
  std::string playerName;
  std::string playerTitle;
  std::string fbID;
  std::string googleID;
  int32_t tutorialStage = 0;
  GameSecurity::safeInt level = 1;
  GameSecurity::safeInt xp = 0;
  GameSecurity::safeDouble coin = 1000.0;
  GameSecurity::safeInt credit = 1000;
  GameSecurity::safeInt gem = 10;
  GameSecurity::safeInt ticketC = 0;
  GameSecurity::safeInt ticketG = 0;
  GameSecurity::safeDouble topCoin = 0.0;
  GameSecurity::safeInt topPoint = 0;
  GameSecurity::safeInt win = 0;
  std::string xpUp;
  std::string coinUp;
  std::string wallpaper;
  std::string tileback;
  std::chrono::sys_seconds timeStamp{};
  std::chrono::sys_seconds saveTime{};
  nlohmann::ordered_json saveJSON = nlohmann::ordered_json::object();

  static MjSave& instance();
  // A fresh store with the start values (the full wipe).
  static void Reset();

  // Balances from the service's stats; a null value changes nothing.
  void UpdateStats(const nlohmann::ordered_json& stats);
  bool canAfford(const ItemCost& cost) const;
  void save();
  void load();
  void SetGameSpeed(float speed) {}

  // The service clock written as "timeStamp"; the client installs it, else `timeStamp` is used.
  static inline std::function<std::chrono::sys_seconds()> serviceClock;

  static std::string StoredHash(const std::string& playerID, const std::string& playerName,
                                const std::string& coinText, const std::string& gemText);
};
