#pragma once
// The characters' passive skills: twenty kinds with parameters (x, y), applied at player set-up.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "battle/game_play_manager.h"
#include "data/records.h"

class PlayerSkillManager : public PassiveSkills {
 public:
  explicit PlayerSkillManager(GamePlayManager& gm) : gm_(gm) {}

  std::map<int, std::function<void(int, int)>> skillFunc;
  std::vector<int> UsedSkillNo;
  // Draws r itself unless a roll is given.
  std::function<int()> roll;

  void Init() override { FuncInit(); }
  void FuncInit();
  // False (after stopping the set-up with one log line) for a kind outside 1-20.
  bool AddPlayerSkill(int SkillNo, int x, int y);
  void AddSkill(int number, int x, int y) override;

  static bool KindSelected(int x, ReadCsv::IteamType type);
  static bool AttributeSelected(int x, ReadCsv::AttributesType attr);

 private:
  GamePlayManager& gm_;
  int Roll();
  void ForEachItem(const std::function<void(SO_Iteam&, IteamUI&)>& fn);
};
