/*
 * Declares two animated battle components that share nearly the same state: a Stetas reference, a
 * box collider, a speed pair, a list of game objects and one InvokedMove target. The engine drives
 * both through the overridden callbacks, while the private step methods and the three routines
 * hold behaviour that other classes cannot call. ReSet and FindFightInvoked are open to outside
 * callers.
 */
#pragma once
// Monsters, monster projectiles and boss minions.
#include <vector>
#include "engine/prefab_registry.h"

#include "battle/animation_controller.h"

// The name alone is enough here, since the header just holds references to it; code that reaches
// through TargetInvoked needs the full definition.
class InvokedMove;

class Enemy : public AnimationController {
 public:
  engine::Ref<Stetas> stetas;
  engine::Ref<engine::BoxCollider2D> coll;
  float speed = 0;
  float speedMax = 0;
  // Set by Start: the action handlers run only once the mover has started.
  bool actionsReady = false;
  std::vector<engine::Ref<engine::GameObject>> InvokedList;
  engine::Ref<InvokedMove> TargetInvoked;
  int roadNo = 1;
  float saveTime = 0;
  bool canAttack = true;
  bool resetFlag = false;
  engine::Ref<engine::Transform> point;
  engine::RoutineHandle bullotAttack;
  bool StopFlag = false;

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;

  void ReSet();
  bool FindFightInvoked();

 private:
  void Moving();
  void Fighting();
  void Stunned();
  engine::Routine SpeedRoutine();
  engine::Routine FireRoutine();
  engine::Routine DeathRoutine();
};

// Stands beside Enemy and does not derive from it, so a change to the common shape has to be made
// in both classes. It has no roadNo, and adds WeaponList, an OnDisable override and the IsMinion
// test.
class WeaponMove_Enemy : public AnimationController {
 public:
  engine::Ref<Stetas> stetas;
  float speed = 0;
  float speedMax = 0;
  engine::Ref<engine::BoxCollider2D> coll;
  // Set by Start: the action handlers run only once the mover has started.
  bool actionsReady = false;
  std::vector<engine::Ref<engine::GameObject>> InvokedList;
  std::vector<engine::Ref<engine::GameObject>> WeaponList;
  engine::Ref<InvokedMove> TargetInvoked;
  float saveTime = 0;
  bool canAttack = true;
  engine::Ref<engine::Transform> point;
  engine::RoutineHandle bullotAttack;
  bool resetFlag = false;
  bool StopFlag = false;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;

  void ReSet();
  bool FindFightInvoked();

 private:
  bool IsMinion() const;
  void Moving();
  void Fighting();
  void Stunned();
  engine::Routine SpeedRoutine();
  engine::Routine FireRoutine();
  engine::Routine DeathRoutine();
};

REGISTER_COMPONENT(Enemy, "Enemy", animationType, stetas, coll)
REGISTER_COMPONENT(WeaponMove_Enemy, "WeaponMove_Enemy", animationType, stetas, coll)
