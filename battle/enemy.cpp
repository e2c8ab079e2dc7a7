/*
 * Drives monsters, their projectiles and boss minions as pooled objects. Enabling one sets its
 * speed, HP and lane from its data, the wave and its parent, so data and parent must be in place
 * first. Update then steps the current action until HP runs out, and a death routine ends in
 * ReSet, which puts the object back under its pool. Trigger contacts keep the summon lists and
 * StopFlag that the action methods read, while routines for acceleration and shooting run
 * alongside and change the same speed and actionType.
 */
#include "battle/enemy.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_trace.h"
#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "battle/weapon_move_player.h"
#include "engine/debug.h"
#include "engine/sprite.h"
#include "engine/engine.h"
#include "engine/random.h"

using battle_util::Now;
using engine::Debug;

// ---- shared base ----

void AnimationController::Awake() {
  if (animationType != AnimationType::Player && !animator)
    if (auto* a = gameObject()->GetComponentInChildren<engine::Animator>(true)) animator = engine::Ref<engine::Animator>(a);
}

void AnimationController::Speed(float speed) {
  // Skips a repeated value only on the same live animator; a replaced animator has to receive the
  // value even when the number is unchanged.
  if (speedSetOn_.SameTarget(animator) && speed == speedSet_ && animator) return;
  if (animator) animator->SetFloat("speed", speed);
  speedSetOn_ = animator;
  speedSet_ = speed;
}

void AnimationController::Attack() {
  if (animator) animator->SetTrigger("attack");
}

float AnimationController::StateLength() {
  return animator ? animator->GetCurrentAnimatorStateInfo().length : 0.f;
}

engine::Routine AnimationController::Dead() {
  switch (animationType) {
    case AnimationType::Player:
      co_return;
    case AnimationType::Sera: {
      auto* sr = gameObject()->GetComponentInChildren<engine::SpriteRenderer>(true);
      float a = 1.f;
      if (sr) sr->color = engine::Color{1, 1, 1, 1};
      // Fades by 0.1 every 0.1 s, so in about a second. The subtraction may step below zero, hence
      // the clamp on the alpha.
      while (a > 0.f) {
        a -= 0.1f;
        if (sr) sr->color.a = std::max(a, 0.f);
        co_await engine::WaitSeconds(0.1f);
      }
      co_return;
    }
    case AnimationType::Asata:
      if (animator) animator->SetTrigger("dead");
      co_await engine::WaitSeconds(StateLength() + 0.3f);
      co_return;
  }
}

void AnimationController::BullotFire(const std::shared_ptr<SO_Iteam>& iteam, const std::string& name,
                                     engine::Transform* tran) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm) return;
  const std::string key = name + "子彈";
  // The enemy holder is searched first, then the player's, so either side can use this method.
  engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Enemy.get(), key);
  if (!pool) pool = GamePlayManager::FindPool(gm->iteamGround_Player.get(), key);
  if (!pool || pool->childCount() == 0) {
    Debug::Log("子彈搜索失敗");
    return;
  }
  engine::GameObject* obj = pool->GetChild(0)->gameObject();
  // Tops the pool up while its last object is still there to serve as the source for
  // CreateIteamInit.
  if (pool->childCount() < 2) {
    Debug::Log("沒子彈了");
    engine::GameObject* holder = gameObject()->tag == "Enemy" ? gm->iteamGround_Enemy.get()
                                                                : gm->iteamGround_Player.get();
    // Works on a copy, so giving it the pool's name leaves the shooter's shared item data
    // unchanged.
    SO_Iteam data = iteam ? *iteam : SO_Iteam{};
    data.IteamName = key;
    gm->CreateIteamInit(data, obj, holder);
  }
  engine::Transform* parent = transform()->parent();
  // A shooter in a melee holder still shoots down its own lane.
  Stetas* own = gameObject()->GetComponent<Stetas>();
  // True when the grandparent is one of the lane anchors, which means the parent is a holder
  // inside the lane and its sibling index would not be a lane number.
  const bool inMelee = parent && parent->parent() && gm->iteamGround_Enemy &&
                       std::find_if(gm->EnemyPoints.begin(), gm->EnemyPoints.end(), [&](auto& p) {
                         return p.get() == parent->parent();
                       }) != gm->EnemyPoints.end();
  if (auto* st = obj->GetComponent<Stetas>()) {
    st->roadNo = inMelee && own ? own->roadNo : parent ? parent->GetSiblingIndex() : 0;
    if (iteam && !st->iteam) st->iteam = iteam;
  }
  // From a melee holder the shot goes up to the lane anchor. Parent and position come before
  // activation because the projectile's OnEnable takes its lane from the parent.
  obj->transform()->SetParent(inMelee ? parent->parent() : parent, false);
  obj->transform()->SetPosition(tran ? tran->position() : transform()->position());
  obj->SetActive(true);
}

engine::Routine KnockBackRoutine(engine::Ref<engine::Transform> target, float step) {
  for (int i = 0; i < 5; ++i) {
    // The target may disappear during a wait, so it is checked before each of the five moves.
    if (!target) co_return;
    engine::Vector3 p = target->position();
    p.x += step;
    target->SetPosition(p);
    if (i < 4) co_await engine::WaitSeconds(0.01f);
  }
}

namespace detail_enemy {

engine::Transform* LaneAnchor(int lane) {
  GamePlayManager* gm = GamePlayManager::instance;
  // Lanes count from 0 here, and a number out of range gives null, which callers treat as no lane.
  if (!gm || lane < 0 || lane >= static_cast<int>(gm->EnemyPoints.size())) return nullptr;
  return gm->EnemyPoints[lane].get();
}

engine::Transform* MeleeHolder(int lane, int which) {
  engine::Transform* a = LaneAnchor(lane);
  return a && a->childCount() > which ? a->GetChild(which) : nullptr;
}

void Prune(std::vector<engine::Ref<engine::GameObject>>& list) {
  // Drops inactive objects as well as destroyed ones, since a summon back in its pool still
  // exists.
  std::erase_if(list, [](const engine::Ref<engine::GameObject>& o) { return !o || !o->activeInHierarchy(); });
}

void Remove(std::vector<engine::Ref<engine::GameObject>>& list, engine::GameObject* obj) {
  std::erase_if(list, [&](const engine::Ref<engine::GameObject>& o) { return o.get() == obj; });
}

bool StrikePlayer(float damage, engine::Transform* from) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm) return false;
  if (!gm->particles.Hit_player_01.empty())
    battle_util::SpawnEffect(gm->particles.Hit_player_01, from->parent(),
                             from->position() + engine::Vector3{1, 0, 0});
  // The hit effect above has already been spawned, so a strike is still seen when mudekiFlag is
  // set. True is returned only when HP was really taken.
  if (gm->mudekiFlag || !gm->player || !gm->player->stetas) return false;
  gm->player->stetas->Hp -= damage;
  BattleTrace::stats.damage_taken += damage;
  BattleTrace::Write("player_hp", {{"hp", gm->player->stetas->Hp}, {"max", gm->player->stetas->HpMax}});
  gm->player->ResetPlayerHp();
  return true;
}

// A strike on a summon: the hit, and a knock-back when the attacker is heavier than it.
void StrikeSummon(AnimationController& self, Stetas& me, InvokedMove& target, float atk) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!target.stetas) return;
  target.stetas->TakeDamage(atk, me.damageDown, me.takeDamageParticle, self.gameObject());
  // A summon without item data weighs 0, so any positive Repel moves it. An equal weight is not
  // pushed.
  float weight = target.stetas->iteam ? target.stetas->iteam->Weight : 0.f;
  if (me.Repel > weight && gm) {
    // The push has four waits of 0.01 s between its five steps, nominally 0.04 s, so it fits
    // within this 0.05 s.
    target.stetas->CantMoveCount = 0.05f;
    target.stetas->saveTime = Now();
    target.stetas->actionType = Stetas::ActionType::不能動作;
    target.stetas->repelMax = me.Repel;
    // Repel is a percentage of the lane: with a length of 20 and Repel 5 the push is 1 unit, made
    // in five steps of 0.2.
    float s = gm->LaneLength() * me.Repel / 100.f;
    target.StartRoutine(KnockBackRoutine(engine::Ref<engine::Transform>(target.transform()), s / 5.f));
  }
}

}  // namespace detail_enemy

// ---- monsters ----

void Enemy::Awake() {
  AnimationController::Awake();
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
}

void Enemy::Start() {
  // Update holds the action steps back until this is set, but handles death regardless.
  actionsReady = true;
}

void Enemy::OnEnable() {
  GamePlayManager* gm = GamePlayManager::instance;
  // Without a manager or a monster record nothing is set up, and the values of the previous use
  // stay.
  if (!gm || !stetas || !stetas->enemy) return;
  const auto& rec = *stetas->enemy;
  if (rec.bullotData) {
    if (transform()->childCount() > 3) point = engine::Ref<engine::Transform>(transform()->GetChild(3));
    // The routine begins with a wait, so it does not touch the action before the set-up below has
    // chosen one. The handle is kept for ReSet to stop it.
    bullotAttack = StartRoutine(FireRoutine());
  }
  resetFlag = false;
  if (animator) animator->SetBool("dead", false);
  if (!coll)
    if (auto* c = gameObject()->GetComponent<engine::BoxCollider2D>()) coll = engine::Ref<engine::BoxCollider2D>(c);
  if (coll) coll->SetEnabled(true);
  // Starts at the lane's origin with a random height from 0 to 0.75, which spreads monsters within
  // the lane.
  transform()->localPosition = {0, engine::Random::Range(0.f, 1.5f) * 0.5f, 0};
  // The record's speed is the time to cross the lane, so a larger number is slower: length 20 and
  // speed 10 give 2 units per second.
  speedMax = gm->LaneLength() / rec.speed;
  // This roadNo counts from 1 and the one in stetas from 0; lane look-ups in this class therefore
  // subtract 1.
  roadNo = transform()->parent() ? transform()->parent()->GetSiblingIndex() + 1 : 1;
  stetas->roadNo = roadNo - 1;
  float base = gm->stageData.BaseHp * rec.hp / 100.f;
  // Each wave after the first adds a quarter of the base: BaseHp 200 at 150 percent is 300, and
  // wave 3 multiplies it by 1.5 to 450.
  stetas->HpMax = static_cast<float>(std::nearbyint(((gm->Wave - 1) * 0.25 + 1.0) * base));
  stetas->Hp = stetas->HpMax;
  stetas->actionType = Stetas::ActionType::移動;
  stetas->HpBarInit();
  if (stetas->hpBar) stetas->hpBar->fillAmount = 1.f;
  canAttack = true;
  StopFlag = false;
  speed = 0;
  StartRoutine(SpeedRoutine());
}

engine::Routine Enemy::SpeedRoutine() {
  // The wait follows the knock-back this object last took before the routine began (it carries
  // over from the previous use); a knock-back during this life does not change it.
  const float w = stetas ? (stetas->repelMax - 2.f) * 0.02f + 0.05f : 0.05f;
  while (gameObject()->activeInHierarchy()) {
    if (stetas && stetas->actionType == Stetas::ActionType::移動 && speed < speedMax) {
      // The step comes from the gap at the start, so a rise from rest takes five waits of 0.2 s,
      // one second. The inner loop does not check the action again; if a method zeroes the speed
      // meanwhile, it climbs anew with the same step.
      const float d = speedMax - speed;
      while (speed < speedMax) {
        co_await engine::WaitSeconds(0.2f);
        speed += d / 5.f;
        // Float steps may land a hair short of the cruising speed.
        if (speedMax - speed < d * 1e-4f) speed = speedMax;
      }
    } else {
      speed = std::min(speed, speedMax);
      co_await engine::WaitSeconds(std::max(w, 0.f));
      // With repelMax at -0.5 or lower the wait is zero or less, and yielding a frame keeps the
      // loop from spinning without a pause.
      if (w <= 0.f) co_await engine::NextFrame();
    }
  }
}

void Enemy::Update() {
  if (!stetas) return;
  if (stetas->Hp <= 0) {
    // HP stays at or below zero while the death plays, so the flag makes the count, the trace line
    // and the routine happen once per life.
    if (!resetFlag) {
      resetFlag = true;
      if (coll) coll->SetEnabled(false);
      BattleTrace::stats.kills += 1;
      BattleTrace::CountKill(stetas->lastHitSlot);
      // The trace counts slots from 1, so a death with no slot, -1, is written as 0.
      BattleTrace::Write("death", {{"name", gameObject()->name}, {"slot", stetas->lastHitSlot + 1}});
      // Cleared so that the next life of this pooled object does not credit its death to an old
      // hit.
      stetas->lastHitSlot = -1;
      StartRoutine(DeathRoutine());
    }
    return;
  }
  if (!actionsReady) return;
  StepAction<&Enemy::Moving, &Enemy::Fighting, &Enemy::Stunned>(*this, stetas->actionType);
}

engine::Routine Enemy::DeathRoutine() {
  // The object stays active until the fade or animation is over; only then does ReSet hide it and
  // return it.
  co_await Dead();
  ReSet();
}

void Enemy::Moving() {
  if (!StopFlag) {
    Speed(std::fabs(speed));
    engine::Vector3 p = transform()->localPosition;
    p.x += speed * battle_util::Dt();
    transform()->localPosition = p;
    return;
  }
  // Reached while the monster touches the "Finish" collider: it stands still and strikes the
  // player in turns.
  speed = 0;
  Speed(0);
  if (canAttack) {
    Attack();
    // damageDown is a signed percentage: Atk 50 with -20 gives 40. The factor stays at 0.01 or
    // more and the damage at 1 or more.
    const float e = std::max(std::max(stetas->damageDown / 100.f + 1.f, 0.01f) * stetas->enemy->Atk, 1.f);
    detail_enemy::StrikePlayer(e, transform());
    saveTime = Now();
    canAttack = false;
  } else if (Now() - saveTime >= stetas->enemy->Atk_wait) {
    // Only arms the next strike, which falls on the following step.
    canAttack = true;
  }
}

bool Enemy::FindFightInvoked() {
  detail_enemy::Prune(InvokedList);
  engine::Transform* holder = detail_enemy::MeleeHolder(roadNo - 1, 1);
  // With nobody in the holder the old TargetInvoked is left as it is; callers that want it gone
  // reset it first.
  if (!holder || holder->childCount() == 0) return false;
  auto* inv = holder->GetChild(0)->gameObject()->GetComponent<InvokedMove>();
  TargetInvoked = engine::Ref<InvokedMove>(inv);
  return inv != nullptr;
}

void Enemy::Fighting() {
  Speed(0);
  if (InvokedList.empty()) {
    // Changes the action for the next step only; the rest of this one still runs and may strike a
    // remaining target.
    stetas->actionType = Stetas::ActionType::移動;
  } else {
    std::erase_if(InvokedList, [](const engine::Ref<engine::GameObject>& o) { return !o; });
  }
  if (!TargetInvoked) return;
  if (!TargetInvoked->stetas || !TargetInvoked->stetas->CheckIsAlive()) {
    if (InvokedList.empty()) {
      speed = 0;
      stetas->actionType = Stetas::ActionType::移動;
    } else {
      // The target is down but others were touched, so the lane's holder is asked for the next
      // one; if there is none, the monster walks on from a standstill.
      TargetInvoked.reset();
      if (!FindFightInvoked()) {
        speed = 0;
        stetas->actionType = Stetas::ActionType::移動;
      }
    }
  }
  if (!canAttack) {
    if (Now() - saveTime >= stetas->enemy->Atk_wait) canAttack = true;
  }
  if (canAttack && TargetInvoked && TargetInvoked->gameObject()->activeInHierarchy()) {
    // A shooter has no melee animation here, yet the sound and the damage follow all the same.
    if (!stetas->enemy->bullotData) Attack();
    battle_util::PlaySE("Monster_" + std::to_string(stetas->enemy->enemyNo) + "_Attack");
    detail_enemy::StrikeSummon(*this, *stetas, *TargetInvoked, static_cast<float>(stetas->enemy->Atk));
    saveTime = Now();
    canAttack = false;
  }
}

void Enemy::Stunned() {
  // Uses the time in stetas, written by whoever dealt the knock-back, not this class's own
  // saveTime, which times attacks.
  if (Now() - stetas->saveTime >= stetas->CantMoveCount) {
    speed = 0;
    stetas->actionType = Stetas::ActionType::移動;
  }
}

engine::Routine Enemy::FireRoutine() {
  co_await engine::WaitSeconds(0.5f);
  while (gameObject()->activeInHierarchy()) {
    // Takes over whatever action was running; after the shot it becomes fighting or moving,
    // depending on whether summons are still listed.
    stetas->actionType = Stetas::ActionType::射弓;
    speed = 0;
    Speed(0);
    if (animator) animator->SetTrigger("bowAttack");
    co_await engine::WaitSeconds(StateLength());
    // The shot leaves after one state length. With a length of 0.7 s and Atk_wait 2, a full cycle
    // is 0.7 + 0.3 + 2 = 3 s.
    BullotFire(stetas->enemy->bullotData, stetas->enemy->name, point ? point.get() : transform());
    co_await engine::WaitSeconds(0.3f);
    speed = 0;
    Speed(0);
    stetas->actionType = InvokedList.empty() ? Stetas::ActionType::移動 : Stetas::ActionType::攻擊;
    co_await engine::WaitSeconds(stetas->enemy->Atk_wait);
  }
}

void Enemy::ReSet() {
  GamePlayManager* gm = GamePlayManager::instance;
  gameObject()->SetActive(false);
  StopRoutine(bullotAttack);
  if (gm && stetas) {
    engine::Transform* pool = stetas->enemy ? GamePlayManager::FindPool(gm->iteamGround_Enemy.get(), stetas->enemy->name) : nullptr;
    // Falls back to the item's name when no pool carries the monster's. If neither is found, the
    // object stays inactive under its present parent.
    if (!pool && stetas->iteam) pool = GamePlayManager::FindPool(gm->iteamGround_Enemy.get(), stetas->iteam->IteamName);
    if (pool) transform()->SetParent(pool, false);
  }
  if (stetas) stetas->damageDown = 0;
  InvokedList.clear();
  // The fade left the sprite transparent, so a reused object would be invisible without this.
  if (animationType == AnimationType::Sera)
    if (auto* sr = gameObject()->GetComponentInChildren<engine::SpriteRenderer>(true)) sr->color = engine::Color{1, 1, 1, 1};
}

void Enemy::OnTriggerEnter2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag == "Player") {
    auto* st = o->GetComponent<Stetas>();
    if (st && st->type == Stetas::Type::召喚) {
      if (engine::Transform* holder = detail_enemy::MeleeHolder(roadNo - 1, 1))
        o->transform()->SetParent(holder, true);
      // The summon was moved into the holder first, keeping its world position, because
      // FindFightInvoked looks there and not in this list.
      InvokedList.emplace_back(o);
      // Restarts a running attack wait. A monster that can already strike keeps canAttack and does
      // not wait.
      saveTime = Now();
      FindFightInvoked();
    }
  } else if (o->tag == "Finish") {
    StopFlag = true;
  }
}

void Enemy::OnTriggerExit2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag == "Player") {
    detail_enemy::Remove(InvokedList, o);
    // Dropped even if another summon was the one that left; the first entry still listed then
    // takes its place.
    TargetInvoked.reset();
  }
  if (!InvokedList.empty() && InvokedList.front())
    TargetInvoked = engine::Ref<InvokedMove>(InvokedList.front()->GetComponent<InvokedMove>());
  if (o->tag == "Finish") StopFlag = false;
}

// ---- monster projectiles and boss minions ----

bool WeaponMove_Enemy::IsMinion() const { return stetas && stetas->type == Stetas::Type::召喚; }

void WeaponMove_Enemy::Awake() {
  AnimationController::Awake();
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
}

void WeaponMove_Enemy::Start() {
  actionsReady = true;
}

void WeaponMove_Enemy::OnEnable() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !stetas || !stetas->iteam) return;
  const auto& it = *stetas->iteam;
  resetFlag = false;
  if (it.bullotData) {
    if (transform()->childCount() > 3) point = engine::Ref<engine::Transform>(transform()->GetChild(3));
    bullotAttack = StartRoutine(FireRoutine());
  }
  // Unlike monsters, these start at full speed; the acceleration routine matters only after
  // something has set the speed to zero.
  speed = speedMax = gm->LaneLength() / it.Speed;
  if (!coll)
    if (auto* c = gameObject()->GetComponent<engine::BoxCollider2D>()) coll = engine::Ref<engine::BoxCollider2D>(c);
  if (coll) coll->SetEnabled(true);
  if (IsMinion()) {
    stetas->Hp = stetas->HpMax = it.Hp;
  } else {
    // A projectile's HP is a percentage of a value that grows by 0.2 a wave from 5: Hp 100 gives 5
    // in wave 1 and 6 in wave 6. Minions take the item's HP unchanged.
    stetas->Hp = stetas->HpMax = it.Hp / 100.f * ((gm->Wave - 1) * 0.2f + 5.f);
  }
  stetas->actionType = Stetas::ActionType::移動;
  // Counts from 0 and replaces the lane that BullotFire wrote before activation.
  stetas->roadNo = transform()->parent() ? transform()->parent()->GetSiblingIndex() : 0;
  canAttack = true;
  StopFlag = false;
  StartRoutine(SpeedRoutine());
}

void WeaponMove_Enemy::OnDisable() {
  // A pooled object must not carry contacts from one use into the next.
  WeaponList.clear();
  InvokedList.clear();
}

engine::Routine WeaponMove_Enemy::SpeedRoutine() {
  // The wait follows the knock-back this object last took before the routine began (it carries
  // over from the previous use); a knock-back during this life does not change it.
  const float w = stetas ? (stetas->repelMax - 2.f) * 0.02f + 0.05f : 0.05f;
  while (gameObject()->activeInHierarchy()) {
    if (stetas && stetas->actionType == Stetas::ActionType::移動 && speed < speedMax) {
      const float d = speedMax - speed;
      while (speed < speedMax) {
        co_await engine::WaitSeconds(0.2f);
        speed += d / 5.f;
        if (speedMax - speed < d * 1e-4f) speed = speedMax;
      }
    } else {
      speed = std::min(speed, speedMax);
      co_await engine::WaitSeconds(std::max(w, 0.f));
      if (w <= 0.f) co_await engine::NextFrame();
    }
  }
}

void WeaponMove_Enemy::Update() {
  if (!stetas) return;
  if (stetas->Hp <= 0) {
    // Same one-time guard as for monsters, but these deaths do not enter the kill statistics.
    if (!resetFlag) {
      resetFlag = true;
      if (coll) coll->SetEnabled(false);
      StartRoutine(DeathRoutine());
    }
    return;
  }
  if (!actionsReady) return;
  StepAction<&WeaponMove_Enemy::Moving, &WeaponMove_Enemy::Fighting, &WeaponMove_Enemy::Stunned>(*this,
                                                                                                stetas->actionType);
}

engine::Routine WeaponMove_Enemy::DeathRoutine() {
  co_await Dead();
  ReSet();
}

void WeaponMove_Enemy::Moving() {
  if (!StopFlag) {
    engine::Vector3 p = transform()->localPosition;
    p.x += speed * battle_util::Dt();
    transform()->localPosition = p;
    return;
  }
  const auto& it = *stetas->iteam;
  // At the finish a minion stays and strikes again after each Atk_wait, while a projectile goes on
  // to the single hit below.
  if (IsMinion()) {
    speed = 0;
    if (canAttack) {
      Attack();
      const float e = std::max(it.Atk * std::max(stetas->damageDown / 100.f + 1.f, 0.01f), 1.f);
      detail_enemy::StrikePlayer(e, transform());
      saveTime = Now();
      canAttack = false;
    } else if (Now() - saveTime >= it.Atk_wait) {
      canAttack = true;
    }
    return;
  }
  // Uses the plain Atk without damageDown or a minimum, then returns to the pool at once with no
  // death routine.
  detail_enemy::StrikePlayer(it.Atk, transform());
  ReSet();
}

bool WeaponMove_Enemy::FindFightInvoked() {
  detail_enemy::Prune(InvokedList);
  // stetas->roadNo already counts from 0, so nothing is subtracted here.
  engine::Transform* holder = detail_enemy::MeleeHolder(stetas ? stetas->roadNo : 0, 1);
  if (!holder || holder->childCount() == 0) return false;
  auto* inv = holder->GetChild(0)->gameObject()->GetComponent<InvokedMove>();
  TargetInvoked = engine::Ref<InvokedMove>(inv);
  return inv != nullptr;
}

void WeaponMove_Enemy::Fighting() {
  Speed(0);
  const auto& it = *stetas->iteam;
  if (InvokedList.empty()) stetas->actionType = Stetas::ActionType::移動;
  else std::erase_if(InvokedList, [](const engine::Ref<engine::GameObject>& o) { return !o; });
  if (!TargetInvoked) return;
  if (!TargetInvoked->stetas || !TargetInvoked->stetas->CheckIsAlive()) {
    if (InvokedList.empty()) {
      speed = 0;
      stetas->actionType = Stetas::ActionType::移動;
    } else {
      TargetInvoked.reset();
      if (!FindFightInvoked()) {
        speed = 0;
        stetas->actionType = Stetas::ActionType::移動;
      }
    }
  }
  if (!canAttack && Now() - saveTime >= it.Atk_wait) canAttack = true;
  if (canAttack && TargetInvoked && TargetInvoked->gameObject()->activeInHierarchy()) {
    if (!it.bullotData) Attack();
    battle_util::PlaySE("Monster_" + std::to_string(it.ItemNo) + "_Attack");
    detail_enemy::StrikeSummon(*this, *stetas, *TargetInvoked, it.Atk);
    saveTime = Now();
    canAttack = false;
  }
}

void WeaponMove_Enemy::Stunned() {
  if (Now() - stetas->saveTime >= stetas->CantMoveCount) {
    speed = 0;
    stetas->actionType = Stetas::ActionType::移動;
  }
}

engine::Routine WeaponMove_Enemy::FireRoutine() {
  co_await engine::WaitSeconds(0.5f);
  while (gameObject()->activeInHierarchy()) {
    stetas->actionType = Stetas::ActionType::射弓;
    speed = 0;
    Speed(0);
    if (animator) animator->SetTrigger("bowAttack");
    co_await engine::WaitSeconds(StateLength());
    // The item's name, extended inside BullotFire, selects the pool the shot is taken from.
    BullotFire(stetas->iteam->bullotData, stetas->iteam->IteamName, point ? point.get() : transform());
    co_await engine::WaitSeconds(0.3f);
    speed = 0;
    Speed(0);
    stetas->actionType = InvokedList.empty() ? Stetas::ActionType::移動 : Stetas::ActionType::攻擊;
    co_await engine::WaitSeconds(stetas->iteam->Atk_wait);
  }
}

void WeaponMove_Enemy::ReSet() {
  GamePlayManager* gm = GamePlayManager::instance;
  // Moving and the trigger method call this directly for projectiles, so it cannot rely on the
  // death routine having run.
  gameObject()->SetActive(false);
  StopRoutine(bullotAttack);
  if (gm && stetas && stetas->iteam) {
    Debug::Log(stetas->iteam->IteamName + "物件池");
    if (engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Enemy.get(), stetas->iteam->IteamName))
      transform()->SetParent(pool, false);
  }
  if (stetas) stetas->damageDown = 0;
  InvokedList.clear();
  if (animationType == AnimationType::Sera)
    if (auto* sr = gameObject()->GetComponentInChildren<engine::SpriteRenderer>(true)) sr->color = engine::Color{1, 1, 1, 1};
}

void WeaponMove_Enemy::OnTriggerEnter2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag == "Player") {
    auto* st = o->GetComponent<Stetas>();
    if (st && st->type == Stetas::Type::召喚) {
      if (IsMinion()) {
        if (engine::Transform* holder = detail_enemy::MeleeHolder(stetas->roadNo, 1))
          o->transform()->SetParent(holder, true);
        InvokedList.emplace_back(o);
        saveTime = Now();
        FindFightInvoked();
      } else {
        // Only collected here; the damage is dealt in the walk at the end of this method.
        WeaponList.emplace_back(o);
      }
    }
  } else if (o->tag == "Finish") {
    StopFlag = true;
  }
  if (IsMinion() || !stetas || !stetas->iteam) return;
  // A projectile strikes every summon it still touches on each new contact, all of them even
  // when it wears out part-way (returning empties the live list, so the walk runs on a copy).
  auto list = WeaponList;
  for (auto& w : list) {
    if (!w) continue;
    auto* ws = w->GetComponent<Stetas>();
    if (!ws) continue;
    // The fraction is cut off, so Atk 12.7 strikes for 12 before the modifiers passed along.
    ws->TakeDamage(std::trunc(stetas->iteam->Atk), stetas->damageDown, stetas->takeDamageParticle, gameObject());
    // Each summon wears the projectile down by its own Atk: with HP 5 and three summons of Atk 3,
    // HP goes 2, -1, -4. It returns at the second, and the third is still struck.
    stetas->Hp -= ws->iteam ? ws->iteam->Atk : 0.f;
    // The active check keeps ReSet from running again for the summons left in the copy.
    if (stetas->Hp <= 0 && gameObject()->activeSelf()) ReSet();
  }
}

void WeaponMove_Enemy::OnTriggerExit2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag == "Player") {
    // Minions and projectiles fill different lists on contact, so the one that left has to come
    // out of the matching list.
    if (IsMinion()) detail_enemy::Remove(InvokedList, o);
    else detail_enemy::Remove(WeaponList, o);
  } else if (o->tag == "Finish") {
    StopFlag = false;
  }
}
