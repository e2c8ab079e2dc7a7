/*
 * Runs the special attacks carried by item objects, plus two shockwave areas that hurt and push
 * monsters on contact. A carrier's behaviour starts from SkillEffect, called either with the
 * struck target or from OnEnable. The longer ones then set the carrier's stats to 技能時, and Update
 * keeps attacking the front of the carrier's target list while that state lasts. FrontTarget ends
 * the state by setting 移動 once the list is empty, so actionType is the switch shared by
 * SkillEffect, Update and the routines. Behaviours that launch further items go through
 * BuffManager::Fire and first check that the battle is live.
 */
#include "skills/iteam_skills.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "skills/buff_manager.h"

using battle_util::Now;

namespace detail_iteam_skills {

// Falls back to 1 without a manager, so a push given as a percentage of the lane stays finite: Max
// 10 then means 0.1 units.
float LaneLength() {
  GamePlayManager* gm = GamePlayManager::instance;
  return gm ? gm->LaneLength() : 1.f;
}

// An enemy record takes precedence over an item, and stats with neither count as 0 attack.
float AtkOf(const Stetas& t) {
  if (t.enemy) return static_cast<float>(t.enemy->Atk);
  if (t.iteam) return t.iteam->Atk;
  return 0.f;
}

// Any missing link in the chain gives 0, which CircleCheck::DamageFor then raises to its minimum
// of 1.
float CharacterAtk() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (gm && gm->player && gm->player->stetas && gm->player->stetas->player) return gm->player->stetas->player->Atk;
  return 0.f;
}

// Both the tag and the stats type must match, so the shockwaves pass over other colliders,
// including tagged objects without stats.
Stetas* MonsterOf(engine::GameObject* o) {
  if (!o || o->tag != "Enemy") return nullptr;
  Stetas* st = o->GetComponent<Stetas>();
  return st && st->type == Stetas::Type::敵人 ? st : nullptr;
}

// Null covers both an empty name and a missing BuffManager. The callers load once in Awake and
// keep the result, so a null there leaves their generation off for good.
std::shared_ptr<SO_Iteam> LoadGeneration(const std::string& name) {
  if (name.empty()) return nullptr;
  if (BuffManager* bm = BuffManager::instance) return bm->ItemInit(name);
  return nullptr;
}

}  // namespace detail_iteam_skills

// ---- shared ----

void IteamSkillCommon::Awake() {
  // A reference that is already set is kept; the lookup on the own object is only the fallback.
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
  // The first behaviour to wake takes the slot. A later one on the same carrier leaves it alone,
  // so wake order decides which one the stats point to.
  if (stetas && !stetas->Skill) stetas->Skill = engine::Ref<IteamSkillBase>(this);
}

bool IteamSkillCommon::Live() {
  GamePlayManager* gm = GamePlayManager::instance;
  return gm && !gm->ended && !gm->gameObject()->isDestroying() && gm->gameObject()->activeInHierarchy();
}

// The damage is worked out anew on each call, so a change in the carrier's attack counts from the
// next hit on. Without stats it is 0.
int IteamSkillCommon::NormalDamage() { return stetas ? stetas->WeaponAtkChange(*stetas) : 0; }

// The carrier's own object is passed as the source of the hit. Without carrier stats nothing is
// dealt at all.
void IteamSkillCommon::Deal(Stetas& target, float damage) {
  if (!stetas) return;
  target.TakeDamage(damage, stetas->damageDown, stetas->takeDamageParticle, gameObject());
}

std::shared_ptr<SO_Iteam> IteamSkillCommon::Item() const { return stetas ? stetas->iteam : nullptr; }
InvokedMove* IteamSkillCommon::Summon() const { return gameObject()->GetComponent<InvokedMove>(); }
WeaponMove_Player* IteamSkillCommon::Thrown() const { return gameObject()->GetComponent<WeaponMove_Player>(); }

engine::Routine PushRoutine(engine::Ref<Stetas> target, float length, int steps, float interval, bool untilGoal) {
  if (!target) co_return;
  // The goal is fixed at the start. Overlapping pushes with untilGoal therefore help each other to
  // their goals, while counted pushes add up their distances.
  const float goal = target->transform()->position().x - length;
  // The steps' rounding leaves the monster a hair short of the goal after the last whole
  // step; that must not cost one more step (a tenth too far).
  const float slack = std::fabs(length / static_cast<float>(steps)) * 1e-3f;
  for (int i = 0; untilGoal || i < steps; ++i) {
    // Checked again after each wait, because the monster can die or be switched off between two
    // steps.
    if (!target || !target->gameObject()->activeInHierarchy()) co_return;
    engine::Transform* t = target->transform();
    if (untilGoal) {
      if (t->position().x <= goal + slack) co_return;
      // Set again before each step, so a state change made during the wait does not let the
      // monster walk against the push.
      target->actionType = Stetas::ActionType::不能動作;
    }
    engine::Vector3 p = t->position();
    t->SetPosition({p.x - length / static_cast<float>(steps), p.y, p.z});
    co_await engine::WaitSeconds(interval);
  }
}

Stetas* IteamSkillCommon::FrontTarget(std::vector<engine::Ref<engine::GameObject>>& list) {
  // The list belongs to the carrier's movement component and is edited in place, so what is
  // dropped here is gone for its other users too.
  std::erase_if(list, [](const engine::Ref<engine::GameObject>& o) { return !o || !o->activeInHierarchy(); });
  if (list.empty()) {
    if (stetas) stetas->actionType = Stetas::ActionType::移動;
    return nullptr;
  }
  Stetas* first = list.front()->GetComponent<Stetas>();
  // Only one dead entry is dropped per call: [dead, living] gives nullptr and leaves [living]. A
  // caller can tell this from having no targets by looking at whether the list is empty.
  if (!first || !first->CheckIsAlive()) {
    list.erase(list.begin());
    return nullptr;
  }
  return first;
}

// ---- Repel ----

void Repel::OnEnable() {
  // A cooldown that was cut short when the object went inactive would otherwise leave the flag
  // false and block RepeatAttack.
  canAtk = true;
  if (auto* m = Summon()) player = engine::Ref<InvokedMove>(m);
}

engine::Routine Repel::AttackRoutine(engine::Ref<Stetas> target) {
  if (InvokedMove* m = player.get()) {
    m->Attack();
    co_await engine::WaitEndOfFrame();
    // The hit lands 0.35 s before the attack state ends: a state of 1 s waits 0.65 s, and one
    // shorter than 0.35 s does not wait. Without a summon the damage falls at once.
    co_await engine::WaitSeconds(std::max(m->StateLength() - 0.35f, 0.f));
    if (auto item = Item()) battle_util::PlaySE("Weapon_" + std::to_string(item->ItemNo) + "_attack");
  }
  // The target may have died or vanished during the waits above.
  if (target && target->CheckIsAlive()) Deal(*target, static_cast<float>(NormalDamage()));
}

engine::Routine Repel::KnockBack(engine::Ref<Stetas> target) {
  if (!target) co_return;
  // Without alwaysRepel a monster is knocked back once per carrier; objList remembers those
  // already handled.
  if (!alwaysRepel && std::any_of(objList.begin(), objList.end(), [&](const engine::Ref<engine::GameObject>& o) {
        return o.get() == target->gameObject();
      }))
    co_return;
  target->CantMoveCount = 0.05f;
  target->saveTime = Now();
  target->repelMax = Max;
  target->actionType = Stetas::ActionType::不能動作;
  if (!alwaysRepel) objList.emplace_back(target->gameObject());
  // The hit is awaited first, so the push begins after the blow lands. A lane of 20 with Max 10
  // gives 2 units, in five moves of 0.4.
  co_await AttackRoutine(target);
  co_await PushRoutine(target, detail_iteam_skills::LaneLength() * Max / 100.f, 5, 0.01f, false);
}

engine::Routine Repel::CoolDown() {
  auto item = Item();
  co_await engine::WaitSeconds(item ? item->Atk_wait : 1.f);
  canAtk = true;
}

void Repel::SkillEffect(engine::GameObject* target) {
  Stetas* t = target ? target->GetComponent<Stetas>() : nullptr;
  if (!t || !stetas) return;
  // The carrier takes the target's attack first. That may switch the carrier off, which is why the
  // active check follows before any routine is started.
  stetas->TakeDamage(detail_iteam_skills::AtkOf(*t), t->takeDamageParticle, target);
  firstTarget = engine::Ref<Stetas>(t);
  if (!gameObject()->activeInHierarchy()) return;
  StartRoutine(AttackRoutine(engine::Ref<Stetas>(t)));
  // In the one-off mode only targets of weight 10 or less are pushed. With alwaysRepel the carrier
  // enters 技能時 instead, and Update takes over the attacks.
  if (!alwaysRepel) {
    if (t->Weight <= 10) StartRoutine(KnockBack(engine::Ref<Stetas>(t)));
  } else if (stetas->actionType != Stetas::ActionType::技能時) {
    stetas->actionType = Stetas::ActionType::技能時;
  }
}

void Repel::Update() {
  if (alwaysRepel && enabled() && stetas && stetas->actionType == Stetas::ActionType::技能時) RepeatAttack();
}

void Repel::RepeatAttack() {
  InvokedMove* m = player.get();
  if (!m) return;
  Stetas* first = FrontTarget(m->enemyList);
  // A dead front is only dropped: the monster behind it is held back in the same frame.
  if (!first && !m->enemyList.empty()) first = FrontTarget(m->enemyList);
  if (!first) {
    // Nothing left to hold back: the summon walks on from a standstill, its speed-up
    // counted from now.
    if (m->enemyList.empty() && stetas->actionType == Stetas::ActionType::移動) {
      m->ReSetSpeed();
      m->ResetSpeedSaveTime();
    }
    return;
  }
  // Tested after the front is picked, so the list is tidied and the return to walking is noticed
  // even while the attack cools down.
  if (!canAtk) return;
  canAtk = false;
  m->Attack();
  if (auto item = Item()) battle_util::PlaySE("Weapon_" + std::to_string(item->ItemNo) + "_attack");
  first->CantMoveCount = 0.05f;
  first->saveTime = Now();
  first->repelMax = Max;
  first->actionType = Stetas::ActionType::不能動作;
  // Damage comes before the knock-back is started, so the CheckIsAlive below leaves out a monster
  // this hit has killed.
  Deal(*first, static_cast<float>(NormalDamage()));
  StartRoutine(CoolDown());
  if (firstTarget && firstTarget->Weight <= 10 && first->CheckIsAlive())
    StartRoutine(KnockBack(engine::Ref<Stetas>(first)));
}

// ---- ComboHit ----

Stetas* ComboHit::FirstLiving() {
  InvokedMove* m = player.get();
  if (!m) return nullptr;
  for (auto& o : m->enemyList) {
    // Unlike FrontTarget this removes nothing and looks past the dead, so a combo can go on to the
    // monster behind within the same run of hits.
    if (!o || !o->activeInHierarchy()) continue;
    if (Stetas* st = o->GetComponent<Stetas>(); st && st->CheckIsAlive()) return st;
  }
  return nullptr;
}

void ComboHit::SkillEffect(engine::GameObject*) {
  // A further contact during 技能時 is ignored; otherwise each one would start another combo on top
  // of the running one.
  if (!stetas || stetas->actionType == Stetas::ActionType::技能時) return;
  if (auto* m = Summon()) player = engine::Ref<InvokedMove>(m);
  stetas->actionType = Stetas::ActionType::技能時;
  // The first combo starts right away, so Update has to wait a full Atk_wait from here before the
  // next.
  saveTime = Now();
  if (gameObject()->activeInHierarchy()) StartRoutine(Combo());
}

engine::Routine ComboHit::Combo() {
  for (int i = 0; i < comboHitMax; ++i) {
    if (!stetas || stetas->actionType == Stetas::ActionType::移動) co_return;
    // The target is chosen anew for each hit. With comboHitMax 3 the hits fall at about 0, 0.1 and
    // 0.2 s, and if the first kills, the second strikes the next living monster.
    Stetas* t = FirstLiving();
    if (!t) co_return;
    Deal(*t, static_cast<float>(NormalDamage()));
    co_await engine::WaitSeconds(0.1f);
  }
}

void ComboHit::Update() {
  if (!enabled() || !stetas || stetas->actionType != Stetas::ActionType::技能時) return;
  InvokedMove* m = player.get();
  if (!m) return;
  // The result is not used as the target, since Combo picks its own. The call tidies the list and
  // sends the carrier walking when nobody is left.
  if (!FrontTarget(m->enemyList)) return;
  auto item = Item();
  if (Now() - saveTime >= (item ? item->Atk_wait : 1.f)) {
    saveTime = Now();
    StartRoutine(Combo());
  }
}

// ---- FollowAttack ----

void FollowAttack::SkillEffect(engine::GameObject* target) {
  Stetas* t = target ? target->GetComponent<Stetas>() : nullptr;
  if (!t || !stetas) return;
  if (auto* w = Thrown()) player = engine::Ref<WeaponMove_Player>(w);
  stetas->actionType = Stetas::ActionType::技能時;
  saveTime = Now();
  targetobj = engine::Ref<engine::GameObject>(target);
  // Kept for the later ticks: Update goes on charging the first target's attack, even when another
  // monster has become the front.
  targetAtk = detail_iteam_skills::AtkOf(*t);
  // This is whole-number division: a normal damage of 57 deals 5, and anything below 10 deals 0.
  Deal(*t, static_cast<float>(NormalDamage() / 10));
  stetas->Hp -= targetAtk;
}

void FollowAttack::Update() {
  if (!enabled() || !stetas || stetas->actionType != Stetas::ActionType::技能時) return;
  WeaponMove_Player* w = player.get();
  if (!w) return;
  Stetas* first = FrontTarget(w->targetList);
  if (!first) return;
  engine::Vector3 at = first->transform()->position();
  engine::Vector3 me = transform()->position();
  // Only x follows the monster, so the carrier keeps its own height and depth while it sticks to
  // the target.
  transform()->SetPosition({at.x, me.y, me.z});
  // At most one tick falls in a frame, and the time past 0.1 s is not carried over. Each tick also
  // costs the carrier Hp, which limits how long it can hold on.
  if (Now() - saveTime >= 0.1f) {
    saveTime = Now();
    Deal(*first, static_cast<float>(NormalDamage() / 10));
    stetas->Hp -= targetAtk;
  }
}

// ---- one-hit behaviours ----

void FirstEnemyAttack::SkillEffect(engine::GameObject* target) {
  Stetas* t = target ? target->GetComponent<Stetas>() : nullptr;
  if (!t) return;
  // Only the part above one normal hit is dealt here: a multiple of 2 with damage 30 adds 30, and
  // a multiple of 1 adds nothing.
  Deal(*t, (DamageMultiple - 1.f) * static_cast<float>(NormalDamage()));
  // Later hits are plain ones: the behaviour leaves the object.
  if (stetas && stetas->Skill.get() == this) stetas->Skill = engine::Ref<IteamSkillBase>();
  SetEnabled(false);
  engine::Destroy(this);
}

void ExtraRandomAttack::SkillEffect(engine::GameObject* target) {
  Stetas* t = target ? target->GetComponent<Stetas>() : nullptr;
  if (!t) return;
  Deal(*t, static_cast<float>(NormalDamage()));
  // The lane is drawn without regard to the carrier's own, so the extra copy may follow in the
  // same lane.
  if (BuffManager* bm = BuffManager::instance; bm && Live()) bm->Fire(Item(), engine::Random::Range(0, 3), false);
  SetEnabled(false);
}

// ---- behaviours acting when fired ----

void ContinuousThrow::OnEnable() { SkillEffect(); }

void ContinuousThrow::SkillEffect() {
  if (ThrowMax <= 0 || !gameObject()->activeInHierarchy()) {
    SetEnabled(false);
    return;
  }
  StartRoutine(Throw());
}

engine::Routine ContinuousThrow::Throw() {
  auto item = Item();
  // Read once before the waits, so the whole series stays in one lane whatever happens to the
  // carrier meanwhile.
  const int lane = stetas ? stetas->roadNo : 1;
  for (int i = 0; i < ThrowMax && item; ++i) {
    // Speed sets the gap between throws: a Speed of 15 waits half a second.
    co_await engine::WaitSeconds(item->Speed / 30.f);
    GamePlayManager* gm = GamePlayManager::instance;
    // The battle can end during the wait, so the manager is fetched and checked again before it is
    // used.
    if (!gm || !Live()) co_return;
    engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Player.get(), item->IteamName);
    if (!pool) continue;
    // Stocks the pool before firing. With ThrowMax 2, a pool of two or fewer children gets two
    // more creation calls, and one of three is left as it is.
    if (ThrowMax >= pool->childCount())
      for (int k = 0; k < ThrowMax; ++k) gm->CreateIteamInit(*item, gm->iteamGround_Player.get());
    if (BuffManager* bm = BuffManager::instance) bm->Fire(item, lane, false);
  }
  SetEnabled(false);
}

void ThreeLinesofAttack::OnEnable() { SkillEffect(); }

void ThreeLinesofAttack::SkillEffect() {
  GamePlayManager* gm = GamePlayManager::instance;
  BuffManager* bm = BuffManager::instance;
  auto item = Item();
  if (gm && bm && item && Live()) {
    const int own = stetas ? stetas->roadNo : 1;
    for (int lane = 0; lane < 3; ++lane) {
      // The carrier already covers its own lane: from lane 1 the copies go to lanes 0 and 2.
      if (lane == own) continue;
      engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Player.get(), item->IteamName);
      if (!pool) break;
      if (pool->childCount() <= 3) gm->CreateIteamInit(*item, gm->iteamGround_Player.get());
      bm->Fire(item, lane, false);
    }
  }
  SetEnabled(false);
}

// ---- generation ----

void DeathGeneration::Awake() {
  // The base fills `stetas`, and OnDisable fires nothing without it.
  IteamSkillCommon::Awake();
  generation_ = detail_iteam_skills::LoadGeneration(SO_Generation);
  if (!generation_) return;
  battle_util::RegisterStageSound("Weapon_" + std::to_string(generation_->ItemNo) + "_attack");
  GamePlayManager* gm = GamePlayManager::instance;
  // An item that generates itself is not stocked here, since the new copies could run this same
  // Awake and create more without end.
  if (gm && generation_->IteamName != gameObject()->name)
    for (int i = 0; i < countMax; ++i) gm->CreateIteamInit(*generation_, gm->iteamGround_Player.get());
}

void DeathGeneration::OnDisable() {
  BuffManager* bm = BuffManager::instance;
  // Being disabled also happens when the object is destroyed or the battle goes away; nothing may
  // be fired then.
  if (isDestroying() || !generation_ || !bm || !Live() || !stetas) return;
  const int lane = stetas->roadNo;
  const float x = transform()->position().x;
  for (int i = 0; i < countMax; ++i) {
    if (engine::GameObject* o = bm->Fire(generation_, lane, false)) {
      engine::Vector3 p = o->transform()->position();
      // Only x comes from the carrier. The fired object keeps the height and depth that Fire gave
      // it for its lane.
      o->transform()->SetPosition({x, p.y, p.z});
    }
  }
}

void DuddyCall::Awake() {
  IteamSkillCommon::Awake();
  generation_ = detail_iteam_skills::LoadGeneration(SO_Generation);
  GamePlayManager* gm = GamePlayManager::instance;
  if (gm && generation_ && generation_->IteamName != gameObject()->name)
    for (int i = 0; i < countMax; ++i) gm->CreateIteamInit(*generation_, gm->iteamGround_Player.get());
}

void DuddyCall::OnEnable() { SkillEffect(); }

void DuddyCall::SkillEffect() {
  BuffManager* bm = BuffManager::instance;
  if (!generation_ || !bm || !Live() || !stetas) return;
  const engine::Vector3 at = transform()->localPosition;
  for (int i = 0; i < countMax; ++i) {
    // Companions stand 2 units apart, starting 1 below the carrier: two of them sit at -1 and +1,
    // and a third would be at +3.
    if (engine::GameObject* o = bm->Fire(generation_, stetas->roadNo, false))
      o->transform()->localPosition = {at.x, at.y + 2.f * i - 1.f, o->transform()->localPosition.z};
  }
}

// ---- shockwave areas ----

float CircleCheck::DamageFor(float characterAtk, int n, int mp) {
  // The divisor grows with the hit number and stops at the fifth: 15, 20, 25, 30, 35. With attack
  // 150 and mp 2 the first monster takes 20, the second 15, and the fifth and later about 8.6.
  const int k = std::min(n, 5);
  return std::max(characterAtk / static_cast<float>(k * 5 + 10) * static_cast<float>(mp), 1.f);
}

void CircleCheck::OnEnable() {
  // The list's size is the hit number used for the damage, so leftovers would weaken the first
  // hits.
  lists.clear();
  engine::Destroy(gameObject(), 1.3f);
}

void CircleCheck::OnTriggerEnter2D(engine::Collider2D& other) {
  Stetas* m = detail_iteam_skills::MonsterOf(other.gameObject());
  if (!m) return;
  lists.emplace_back(m->gameObject());
  // Counted after the insertion, so the first monster is number 1 as DamageFor expects.
  const int n = static_cast<int>(lists.size());
  m->TakeDamage2(DamageFor(detail_iteam_skills::CharacterAtk(), n, MP), takeDamageParticle, gameObject());
  // Max has two roles: the weight a monster must stay under to be pushed, and the push distance in
  // percent of the lane.
  if (m->Weight < Max && gameObject()->activeInHierarchy())
    StartRoutine(PushRoutine(engine::Ref<Stetas>(m), detail_iteam_skills::LaneLength() * Max / 100.f, 10, 0.01f, true));
}

void ReAliveAttack::OnEnable() { engine::Destroy(gameObject(), 3.f); }

void ReAliveAttack::OnTriggerEnter2D(engine::Collider2D& other) {
  Stetas* m = detail_iteam_skills::MonsterOf(other.gameObject());
  if (!m) return;
  // The weight limit is a fixed 200 here, and Max sets only the distance.
  if (m->Weight < 200 && gameObject()->activeInHierarchy())
    StartRoutine(PushRoutine(engine::Ref<Stetas>(m), detail_iteam_skills::LaneLength() * Max / 100.f, 10, 0.01f, true));
  // Half of the maximum Hp, not of what is left, so the blow is the same for a fresh and a wounded
  // monster.
  m->TakeDamage2(m->HpMax / 2.f, std::string(), gameObject());
}
