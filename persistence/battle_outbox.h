#pragma once
// Battle results the account service has not credited yet. Each one is on disk before it is
// sent (the file is replaced whole through a temporary file and a rename), and leaves only once
// the service has answered for it, so neither a lost reply nor a closed game loses or doubles
// a battle: the service credits each key once.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct BattleResult {
  std::string id;       // the key the service credits once
  std::string account;  // undotted player id of the account that played it
  int coin = 0;         // what the battle paid
  int stage = -2;       // progress to record; below -1: none
  std::int64_t created = 0;  // unix seconds
};

class BattleOutbox {
 public:
  static constexpr const char* kFile = "./Save/Outbox.json";

  // Read from the data dir on first use and whenever the data dir changed.
  static BattleOutbox& instance();

  // Keeps a new result under a fresh key. False (and nothing kept) when it could not be written.
  bool Add(const std::string& account, int coin, int stage, BattleResult* added);
  // Drops a credited (or refused) result; false when it could not be written (it is then sent
  // again later, which the service answers without crediting twice).
  bool Remove(const std::string& id);
  std::vector<BattleResult> For(const std::string& account) const;
  bool Empty() const;
  // Drops the copy in memory: the next use reads the file again (a new data dir, tests).
  void Reload();

 private:
  void Load();
  bool Write() const;
  bool loaded_ = false;
  std::filesystem::path file_;
  std::vector<BattleResult> entries_;
};
