#pragma once
// Combat stats of every fighting object, the hits it takes, its HP bar, the floating damage
// numbers and the self-destroying effect component.
#include <memory>
#include <string>
#include <type_traits>

#include "battle/iteam_skill_base.h"
#include "data/records.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/game_object.h"
#include "engine/routine.h"
#include "engine/sprite.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"

using ReadCsv::SO_Enemy;
using ReadCsv::SO_Iteam;
using ReadCsv::SO_Player;

class Stetas : public engine::Behaviour {
 public:
  enum class Type : int { 道具 = 0, 敵人 = 1, 召喚 = 2 };
  enum class ActionType : int { 攻擊 = 0, 移動 = 1, 不能動作 = 2, 技能時 = 3, 射弓 = 4 };

  Type type = Type::道具;
  engine::Ref<engine::Image> hpBar;
  std::shared_ptr<SO_Player> player;
  std::shared_ptr<SO_Iteam> iteam;
  // Fired by a buff (not cast from a skill slot): its hits count as the buffs' in the battle's
  // statistics, even when it carries the item of a slot.
  bool firedByBuff = false;
  engine::Ref<IteamSkillBase> Skill;
  std::shared_ptr<SO_Enemy> enemy;
  bool BossHpBarFlag = false;
  float CantMoveCount = 0;
  float repelMax = 1;
  float Hp = 0;
  float HpMax = 0;
  ActionType actionType = ActionType::移動;
  int roadNo = 0;
  float saveTime = 0;
  float Weight = 0;
  float Repel = 0;
  float damageDown = 0;
  float temporaryAtkUp = 0;
  float BuffAtkUp = 0;
  // The skill slot of the last hit taken (-1: none), so a kill is counted for the slot that made it.
  int lastHitSlot = -1;
  std::string takeDamageParticle;  // effect template resource; empty: none
  // Content helper: a world-space HP bar whose width follows the HP, for objects outside the
  // canvas. (In files `type` is written "stetasType".)
  engine::Ref<engine::SpriteRenderer> hpBarSprite;


  int WeaponAtkChange(Stetas& data);
  bool CheckIsAlive() const { return Hp > 0; }
  void TakeDamage(float damage, float damageDown, const std::string& objParticle,
                  engine::GameObject* damageObj);
  void TakeDamage(float damage, const std::string& objParticle, engine::GameObject* damageObj);
  void TakeDamage2(float damage, const std::string& objParticle, engine::GameObject* damageObj);
  void HpBarInit();
  void HPUpdate();

 private:
  void ApplyHit(float e, bool show, const std::string& objParticle, engine::GameObject* damageObj);
};

class DamageManager : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> damageMonoTran;
  engine::Ref<engine::GameObject> textObj;

  void Init();
  void Damage(engine::GameObject* target, int damage);
  void Close(engine::GameObject* obj);
};

class DamageText : public engine::Behaviour {
 public:
  float fadeSeconds = 0.6f;  // the text fades out and closes itself after this long
  engine::Vector3 worldPos;  // where it stands on the field; the canvas position follows it
  void Place(engine::Vector3 world);
  engine::RoutineHandle move;
  void OnEnable() override;
  void OnDisable() override;
  void Close();

 private:
  engine::Routine Rise();
};

class DestorySelf : public engine::Behaviour {
 public:
  float cnt = 0.5f;
  void OnEnable() override;

 private:
  engine::Routine Wait();
};

// One frame of a fighter's current action: walking, fighting or standing stunned (no `Stun`: it
// has no stun of its own); casting and shooting are carried by their routines. The steps are
// template arguments so that each call is direct, as a switch of its own would be.
template <auto Walk, auto Fight, auto Stun = nullptr, class T>
void StepAction(T& self, Stetas::ActionType type) {
  switch (type) {
    case Stetas::ActionType::移動: (self.*Walk)(); break;
    case Stetas::ActionType::攻擊: (self.*Fight)(); break;
    case Stetas::ActionType::不能動作:
      if constexpr (!std::is_null_pointer_v<decltype(Stun)>) (self.*Stun)();
      break;
    case Stetas::ActionType::技能時:
    case Stetas::ActionType::射弓: break;
  }
}

REGISTER_COMPONENT(Stetas, "Stetas", type, hpBarSprite, hpBar, Skill, BossHpBarFlag, CantMoveCount, repelMax, Hp, HpMax,
                   actionType, roadNo, Weight, Repel, damageDown, takeDamageParticle)
REGISTER_COMPONENT(DamageManager, "DamageManager", damageMonoTran, textObj)
REGISTER_COMPONENT(DamageText, "DamageText", fadeSeconds)
REGISTER_COMPONENT(DestorySelf, "DestorySelf", cnt)
