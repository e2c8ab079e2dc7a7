#pragma once
// What the player fires: thrown weapons and spells, summons, and the canvas summon variant.
#include <vector>
#include "engine/prefab_registry.h"

#include "battle/animation_controller.h"

class WeaponMove_Player : public engine::Behaviour {
 public:
  engine::Ref<Stetas> stetas;
  float speed = 0;
  engine::Ref<engine::BoxCollider2D> coll;
  std::vector<engine::Ref<engine::GameObject>> targetList;
  int roadNo = 0;
  // Set by Start: the action handlers run only once the mover has started.
  bool actionsReady = false;
  engine::Vector3 StartPos;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;
  void ReSet();

 private:
  void Flight();
  bool SkillOn() const;
};

class InvokedMove : public AnimationController {
 public:
  engine::Ref<Stetas> stetas;
  float speed = 0;
  float speedMax = 0;
  float speedUp = 0;
  engine::Ref<engine::BoxCollider2D> coll;
  float Hp = 0;
  float Hpmax = 0;
  // Set by Start: the action handlers run only once the mover has started.
  bool actionsReady = false;
  engine::Ref<Stetas> TargetStetas;
  std::vector<engine::Ref<engine::GameObject>> enemyList;
  // Time of the last blow or contact, compared with the item's Atk_wait.
  float saveTime = 0;
  bool canAttack = true;
  engine::Ref<engine::Transform> point;
  engine::RoutineHandle bullotAttack;
  float speedSaveTime = 0;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;
  void ReSet();
  bool FindFightEnemy();
  void ResetSpeedSaveTime();
  void ReSetSpeed();

 private:
  bool Ranged() const;
  bool SkillOn() const;
  void Walk();
  void Fight();
  void Stunned();
  engine::Routine Strike();
  engine::Routine FireRoutine();
};

class Enemy;

class InvokedMove_Boss : public engine::Behaviour {
 public:
  engine::Ref<Stetas> stetas;
  float speed = 0;
  engine::Ref<engine::BoxCollider2D> coll;
  float Hp = 0;
  float Hpmax = 0;
  int roadNo = 1;
  // Set by Start: the action handlers run only once the mover has started.
  bool actionsReady = false;
  engine::Ref<Enemy> TargetEnemy;
  std::vector<engine::Ref<engine::GameObject>> enemyList;
  float saveTime = 0;
  bool canAttack = true;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void Update() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;

 private:
  float CanvasWidth() const;
  void Walk();
  void Fight();
  void ReturnToPool();
  void PickFront();
};

REGISTER_COMPONENT(WeaponMove_Player, "WeaponMove_Player", stetas, coll)
REGISTER_COMPONENT(InvokedMove, "InvokedMove", animationType, stetas, coll)
REGISTER_COMPONENT(InvokedMove_Boss, "InvokedMove_Boss", stetas, coll)
