#pragma once
// Shared base of the moving fighters: animator triggers, the death animations and firing one
// projectile from a pool.
#include <map>
#include <functional>
#include <string>

#include "battle/stetas.h"
#include "engine/animator.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/game_object.h"
#include "engine/physics.h"
#include "engine/routine.h"

class AnimationController : public engine::Behaviour {
 public:
  enum class AnimationType : int { Player = 0, Sera = 1, Asata = 2 };
  AnimationType animationType = AnimationType::Player;
  engine::Ref<engine::Animator> animator;

  void Awake() override;
  void Speed(float speed);
  void Attack();
  engine::Routine Dead();
  // Fires one projectile from the pool of `name` at `tran`, in the shooter's lane.
  void BullotFire(const std::shared_ptr<SO_Iteam>& iteam, const std::string& name,
                  engine::Transform* tran);
  float StateLength();

 private:
  // The speed last given to `animator`: movers set it every frame, mostly unchanged.
  engine::Ref<engine::Animator> speedSetOn_;
  float speedSet_ = 0.f;
};

// Marks projectile templates.
class Bullot : public engine::Behaviour {};

// Knock-back shared by monsters and minions: the summon is pushed towards the player.
engine::Routine KnockBackRoutine(engine::Ref<engine::Transform> target, float step);

REGISTER_COMPONENT(Bullot, "Bullot")
