#pragma once
// Special attack behaviours carried by item templates, and the two shockwave areas.
#include <memory>
#include <string>
#include <vector>

#include "battle/iteam_skill_base.h"
#include "battle/stetas.h"
#include "battle/weapon_move_player.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/physics.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"

// Shared by the behaviours: the carrier's stats and its normal hit.
class IteamSkillCommon : public IteamSkillBase {
 public:
  void Awake() override;

 protected:
  int NormalDamage();
  void Deal(Stetas& target, float damage);
  std::shared_ptr<SO_Iteam> Item() const;
  InvokedMove* Summon() const;
  WeaponMove_Player* Thrown() const;
  // The front living target of a behaviour's list, dropping the targets that are gone. An
  // empty list sends the carrier back to moving; a dead front is dropped and this frame
  // does nothing. Both give nullptr.
  Stetas* FrontTarget(std::vector<engine::Ref<engine::GameObject>>& list);
  // Whether the battle runs, so nothing is fired while the scene goes away.
  static bool Live();
};

// Pushes `target` back by `length` world units along -x in `steps` moves `interval` apart.
engine::Routine PushRoutine(engine::Ref<Stetas> target, float length, int steps, float interval, bool untilGoal);

class Repel : public IteamSkillCommon {
 public:
  float Max = 10;
  bool alwaysRepel = false;
  engine::Ref<InvokedMove> player;
  bool canAtk = true;
  std::vector<engine::Ref<engine::GameObject>> objList;
  engine::Ref<Stetas> firstTarget;

  void OnEnable() override;
  void Update() override;
  void SkillEffect(engine::GameObject* target) override;

 private:
  engine::Routine AttackRoutine(engine::Ref<Stetas> target);
  engine::Routine KnockBack(engine::Ref<Stetas> target);
  engine::Routine CoolDown();
  void RepeatAttack();
};

class ComboHit : public IteamSkillCommon {
 public:
  int comboHitMax = 3;
  float saveTime = 0;
  engine::Ref<InvokedMove> player;

  void Update() override;
  void SkillEffect(engine::GameObject* target) override;

 private:
  engine::Routine Combo();
  Stetas* FirstLiving();
};

class FollowAttack : public IteamSkillCommon {
 public:
  engine::Ref<engine::GameObject> targetobj;
  engine::Ref<WeaponMove_Player> player;
  float saveTime = 0;
  float targetAtk = 0;

  void Update() override;
  void SkillEffect(engine::GameObject* target) override;
};

class FirstEnemyAttack : public IteamSkillCommon {
 public:
  float DamageMultiple = 2;
  void SkillEffect(engine::GameObject* target) override;
};

class ExtraRandomAttack : public IteamSkillCommon {
 public:
  void SkillEffect(engine::GameObject* target) override;
};

class ContinuousThrow : public IteamSkillCommon {
 public:
  int ThrowMax = 2;
  void OnEnable() override;
  void SkillEffect() override;

 private:
  engine::Routine Throw();
};

class ThreeLinesofAttack : public IteamSkillCommon {
 public:
  void OnEnable() override;
  void SkillEffect() override;
};

// Fires `countMax` copies of another item where the carrier went.
class DeathGeneration : public IteamSkillCommon {
 public:
  std::string SO_Generation;  // item asset name, as under Iteam/PlayerItem/
  int countMax = 1;
  void Awake() override;
  void OnDisable() override;

 private:
  std::shared_ptr<SO_Iteam> generation_;
};

// Fires `countMax` companions beside the carrier when it is fired.
class DuddyCall : public IteamSkillCommon {
 public:
  std::string SO_Generation;
  int countMax = 1;
  void Awake() override;
  void OnEnable() override;
  void SkillEffect() override;

 private:
  std::shared_ptr<SO_Iteam> generation_;
};

// Shockwave of a breaking weapon.
class CircleCheck : public engine::Behaviour {
 public:
  int MP = 0;
  float Max = 10;
  std::string takeDamageParticle;
  std::vector<engine::Ref<engine::GameObject>> lists;

  void OnEnable() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  // Flat damage to the n-th monster hit (n from 1).
  static float DamageFor(float characterAtk, int n, int mp);
};

// Shockwave released when the player is revived.
class ReAliveAttack : public engine::Behaviour {
 public:
  engine::Ref<engine::BoxCollider2D> boxCollider;
  float Max = 20;

  void OnEnable() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
};

class SkillEffect1 : public engine::Behaviour {};

REGISTER_COMPONENT(Repel, "Repel", stetas, needWait, Max, alwaysRepel)
REGISTER_COMPONENT(ComboHit, "ComboHit", stetas, needWait, comboHitMax)
REGISTER_COMPONENT(FollowAttack, "FollowAttack", stetas, needWait)
REGISTER_COMPONENT(FirstEnemyAttack, "FirstEnemyAttack", stetas, needWait, DamageMultiple)
REGISTER_COMPONENT(ExtraRandomAttack, "ExtraRandomAttack", stetas, needWait)
REGISTER_COMPONENT(ContinuousThrow, "ContinuousThrow", stetas, needWait, ThrowMax)
REGISTER_COMPONENT(ThreeLinesofAttack, "ThreeLinesofAttack", stetas, needWait)
REGISTER_COMPONENT(DeathGeneration, "DeathGeneration", stetas, needWait, SO_Generation, countMax)
REGISTER_COMPONENT(DuddyCall, "DuddyCall", stetas, needWait, SO_Generation, countMax)
REGISTER_COMPONENT(CircleCheck, "CircleCheck", MP, Max, takeDamageParticle)
REGISTER_COMPONENT(ReAliveAttack, "ReAliveAttack", boxCollider, Max)
REGISTER_COMPONENT(SkillEffect1, "SkillEffect1")
