#pragma once
// BuffManager: the battle's buff catalogue with the level of every buff, the weighted offer
// draw, the forty level-up handlers and the state they keep (charge meters, weapon spirits).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/game_play_manager.h"
#include "battle/stetas.h"
#include "data/content_error.h"
#include "data/read_csv.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"
#include "skills/skill_data.h"

// Map that enumerates in insertion order, as the draw and the offer walk them.
template <class K, class V>
class InsertionMap {
 public:
  V& operator[](const K& k) {
    auto it = index_.find(k);
    if (it != index_.end()) return items_[it->second].second;
    index_[k] = items_.size();
    items_.emplace_back(k, V{});
    return items_.back().second;
  }
  V* Find(const K& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  bool Contains(const K& k) const { return index_.count(k) != 0; }
  size_t size() const { return items_.size(); }
  void clear() {
    items_.clear();
    index_.clear();
  }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::pair<K, V>> items_;
  std::map<K, size_t> index_;
};

// Charge meter of a summoning or spell buff.
struct Dir {
  std::string name;
  int cost = 0;
  int count = 0;
};

class BuffManager : public engine::Behaviour {
 public:
  static inline BuffManager* instance = nullptr;

  InsertionMap<std::string, ISkill> BuffsDic;
  InsertionMap<std::string, std::function<void()>> BuffFunc;
  ReadCsv::Table buffLists;
  InsertionMap<int, int> weightDict;
  std::vector<Dir> MpCostBar;
  std::string CheckCircle = "Perfab/Skill/CheckCircle";
  std::string ReAliveAttackObj = "Perfab/Skill/ReAliveAttack";

  // Draws r itself unless a roll is given (tests pin the class boundaries with it).
  std::function<int(int lo, int hiExclusive)> roll;

  void Awake() override;
  void OnDestroy() override;

  void FuncInit();
  std::set<std::string> HandlerNames() const;
  // Builds the catalogue; a content error leaves it empty and is handed back.
  std::optional<ReadCsv::ContentError> SetAllSkill(const ReadCsv::Table& rows);
  int GetTotalWeight() const;
  int ClassOfRoll(int r) const;
  int GetRanId();
  // An offer of up to `Max` distinct buffs below their maximum; fewer when fewer are left.
  std::vector<ISkill*> GetSkillLists(int Max);
  int CountOfferable() const;

  // Places a copy of a particle template at the player's position of `lane`.
  void CreateParticle(const std::string& name, int lane);
  // Loads and prepares a buff's item once per battle: table values, template, pools, sounds.
  std::shared_ptr<SO_Iteam> ItemInit(const std::string& assetPath);
  // Fires `item` into `lane` from its pool with the behaviour on or off; null when it has none.
  engine::GameObject* Fire(const std::shared_ptr<SO_Iteam>& item, int lane, bool skillFlag);
  Dir* FindDir(const std::string& name);

  int Roll(int lo, int hiExclusive);
  int Chance() { return Roll(0, 100); }

 private:
  struct Charge {
    std::shared_ptr<SO_Iteam> item;
    uint64_t token = 0;
    bool spell = false;
  };
  struct Spirit {
    std::shared_ptr<SO_Iteam> item;
    engine::RoutineHandle routine;
  };
  std::map<std::string, Charge> charges_;
  std::map<std::string, Spirit> spirits_;
  std::map<std::string, std::shared_ptr<SO_Iteam>> prepared_;

  ISkill* LevelUp(const std::string& name);
  void ForEachItem(const std::function<void(SO_Iteam&, class IteamUI&)>& fn);
  void StatBuff(const std::string& name, const std::function<void(SO_Iteam&, IteamUI&, int)>& fn);
  void ChargeBuff(const std::string& name, int baseCost, const std::string& asset, bool spell);
  void SpiritBuff(const std::string& name, int baseInterval, const std::string& asset);
  engine::Routine SpawnRoutine(std::string name);
  engine::Routine SpiritRoutine(std::string name, float interval);
  void SubscribeFreeCast(const std::string& name, ReadCsv::IteamType kind);
  std::shared_ptr<SO_Iteam> SharedItem(SO_Iteam* item);
};

// Attached to a fired weapon: when it breaks it releases the shockwave circle.
class ShatteringShock : public engine::Behaviour {
 public:
  engine::Ref<Stetas> stetas;
  void OnEnable() override;
  void OnDisable() override;
};

// Attached to a fired summon: when it goes it is fired again once, without its behaviour.
class Regeneration : public engine::Behaviour {
 public:
  engine::Ref<Stetas> stetas;
  void OnEnable() override;
  void OnDisable() override;
};

REGISTER_COMPONENT(BuffManager, "BuffManager", CheckCircle, ReAliveAttackObj)
REGISTER_COMPONENT(ShatteringShock, "ShatteringShock")
REGISTER_COMPONENT(Regeneration, "Regeneration")
