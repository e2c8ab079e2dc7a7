/*
 * Moves the player's thrown weapons, spells and summons along the lanes, plus a summon variant
 * measured by the canvas. The objects are pooled: OnEnable refills HP, works out the speed and
 * places the object, and ReSet or ReturnToPool deactivates it and hands it back. The item in
 * stetas must therefore be set before activation. Update retires whatever has no HP left and
 * otherwise acts on stetas->actionType, which the trigger callbacks switch to fighting. Weapons
 * and summons run from the player down to local x 0 of the lane's anchor, while the canvas variant
 * runs towards greater x.
 */
#include "battle/weapon_move_player.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_util.h"
#include "battle/enemy.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "engine/debug.h"
#include "engine/sprite.h"
#include "engine/ui/rect_transform.h"
#include "engine/engine.h"
#include "engine/random.h"

using battle_util::Now;
using engine::Debug;

namespace detail_wmp {

// Gives null for a lane out of range or before the director exists, so callers check the result.
engine::Transform* Anchor(int lane) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || lane < 0 || lane >= static_cast<int>(gm->EnemyPoints.size())) return nullptr;
  return gm->EnemyPoints[lane].get();
}

// Without a player object the first lane's start point stands in, and 0 is the last resort.
float PlayerX() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (gm && gm->player) return gm->player->transform()->position().x;
  if (gm && !gm->PlayerPoints.empty() && gm->PlayerPoints[0]) return gm->PlayerPoints[0]->position().x;
  return 0.f;
}

}  // namespace detail_wmp

// ---- thrown weapons, spells and summon projectiles ----

void WeaponMove_Player::Awake() {
  // A reference already set in the prefab is kept; the lookup just fills a gap.
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
  if (!coll)
    if (auto* c = gameObject()->GetComponent<engine::BoxCollider2D>()) coll = engine::Ref<engine::BoxCollider2D>(c);
}

void WeaponMove_Player::Start() {
  actionsReady = true;
}

// An enabled skill component replaces the plain hit. ReSet disables it, so a weapon taken from the
// pool starts without one.
bool WeaponMove_Player::SkillOn() const { return stetas && stetas->Skill && stetas->Skill->enabled(); }

void WeaponMove_Player::OnEnable() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !stetas || !stetas->iteam) return;
  roadNo = stetas->roadNo;
  engine::Transform* anchor = detail_wmp::Anchor(roadNo);
  if (!anchor) return;
  // Keeps the world position. From here on local x is the distance left to the anchor, which
  // Flight counts down.
  transform()->SetParent(anchor, true);
  // A summon's projectile has no projectile template of its own and keeps its muzzle position.
  const bool summonShot = stetas->iteam->BullotPerfab.empty() && gameObject()->GetComponent<Bullot>();
  if (!summonShot) {
    transform()->SetPosition({detail_wmp::PlayerX(), 0, 0});
    engine::Vector3 lp = transform()->localPosition;
    // The height varies from -0.25 to 1.0 around the lane, so that several throws do not lie on
    // one line.
    transform()->localPosition = {lp.x, engine::Random::Range(-0.5f, 2.f) * 0.5f, 0};
  }
  engine::Transform* pp = roadNo < static_cast<int>(gm->PlayerPoints.size()) ? gm->PlayerPoints[roadNo].get() : nullptr;
  // The item's Speed is the time for the whole lane: a lane 12 units long with Speed 3 gives 4
  // units per second, so a larger value is slower.
  speed = (pp ? engine::Vector3::Distance(pp->position(), anchor->position()) : gm->LaneLength()) /
          stetas->iteam->Speed;
  // HP is cut to a whole number, so 12.7 becomes 12. It must be set before HpBarInit below.
  stetas->Hp = stetas->HpMax = std::trunc(stetas->iteam->Hp);
  if (auto* sr = gameObject()->GetComponent<engine::SpriteRenderer>()) sr->SetEnabled(true);
  if (coll) coll->SetEnabled(true);
  stetas->actionType = Stetas::ActionType::移動;
  targetList.clear();
  stetas->HpBarInit();
}

void WeaponMove_Player::OnDisable() { targetList.clear(); }

void WeaponMove_Player::Update() {
  if (!stetas) return;
  if (stetas->Hp <= 0) {
    ReSet();
    if (!gameObject()->activeInHierarchy()) return;
  }
  // Start sets actionsReady, so nothing flies before it has run. In any other action the weapon
  // stays where it is.
  if (actionsReady && stetas->actionType == Stetas::ActionType::移動) Flight();
}

void WeaponMove_Player::Flight() {
  engine::Vector3 p = transform()->localPosition;
  if (p.x > 0) {
    p.x -= speed * battle_util::Dt();
    transform()->localPosition = p;
  } else {
    // At the end of the lane the weapon goes back to the pool, whether it hit something or not.
    ReSet();
  }
}

void WeaponMove_Player::OnTriggerEnter2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag != "Enemy" || !stetas || !stetas->iteam) return;
  // Recorded before the checks below, so the contact is known even when no hit follows.
  targetList.emplace_back(o);
  const bool summonShot = stetas->iteam->BullotPerfab.empty() && gameObject()->GetComponent<Bullot>();
  // Item 7 plays "Weapon_7_attack", or "Weapon_7_Throw" when it is a summon's projectile.
  battle_util::PlaySE("Weapon_" + std::to_string(stetas->iteam->ItemNo) + (summonShot ? "_Throw" : "_attack"));
  if (stetas->actionType == Stetas::ActionType::技能時) return;
  // The walk runs over the contacts as they were when this one began: wearing out part-way
  // returns the weapon (which empties the live list) but every listed object is still struck.
  const auto listed = targetList;
  auto drop = [this](engine::GameObject* g) {
    std::erase_if(targetList, [g](const engine::Ref<engine::GameObject>& r) { return r.get() == g; });
  };
  // A new contact strikes whatever is still being touched, not just the newcomer: if A is in
  // contact and B enters, B is hit first and then A.
  for (int i = static_cast<int>(listed.size()) - 1; i >= 0; --i) {
    engine::GameObject* tobj = listed[i].get();
    Stetas* t = tobj ? tobj->GetComponent<Stetas>() : nullptr;
    if (!t) {
      // Also clears references whose object is gone, as those compare equal to null.
      drop(tobj);
      continue;
    }
    // Asked anew for each contact, because a ReSet part-way can switch the skill off.
    const bool skill = SkillOn();
    if (t->type == Stetas::Type::敵人) {
      if (skill) {
        stetas->Skill->SkillEffect(o);
      } else {
        t->TakeDamage(static_cast<float>(stetas->WeaponAtkChange(*stetas)), stetas->damageDown,
                      stetas->takeDamageParticle, gameObject());
        // The blow is mutual: the weapon takes the enemy's Atk in return, so its HP limits how
        // much it can strike.
        stetas->TakeDamage(t->enemy ? static_cast<float>(t->enemy->Atk) : 0.f, t->takeDamageParticle, tobj);
      }
    } else if (t->type == Stetas::Type::召喚 && skill) {
      Debug::Log(o->name);
      stetas->Skill->SkillEffect(o);
    } else {
      t->TakeDamage(static_cast<float>(stetas->WeaponAtkChange(*stetas)), stetas->damageDown,
                    stetas->takeDamageParticle, gameObject());
      stetas->TakeDamage(t->iteam ? t->iteam->Atk : 0.f, t->takeDamageParticle, tobj);
    }
    if (t->Hp <= 0) drop(tobj);
    // ReSet leaves the object inactive, so the activeSelf test keeps it from running twice within
    // one walk.
    if (stetas->Hp <= 0 && gameObject()->activeSelf()) ReSet();
  }
}

void WeaponMove_Player::OnTriggerExit2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag != "Enemy") return;
  std::erase_if(targetList, [&](const engine::Ref<engine::GameObject>& r) { return r.get() == o; });
}

void WeaponMove_Player::ReSet() {
  GamePlayManager* gm = GamePlayManager::instance;
  // Has to come before the skill is disabled below, or SkillOn would already be false. OnEnable
  // turns the collider on again.
  if (SkillOn() && stetas->Skill->needWait && coll) coll->SetEnabled(false);
  gameObject()->SetActive(false);
  if (!gm || !stetas || !stetas->iteam) return;
  engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Player.get(), stetas->iteam->IteamName);
  // Without a pool for the item the object stays inactive under its lane, and the bonuses below
  // are not cleared.
  if (!pool) return;
  transform()->SetParent(pool, false);
  // The bonuses belong to one throw; left in place they would carry over to the next use of this
  // object.
  stetas->BuffAtkUp = stetas->damageDown = stetas->temporaryAtkUp = 0;
  if (stetas->Skill) stetas->Skill->SetEnabled(false);
  // Full HP means that nothing has worn the spell down on its way. The exact comparison works
  // because OnEnable gives both the same value.
  if (stetas->Hp == stetas->HpMax && stetas->iteam->type == ReadCsv::IteamType::魔法)
    gm->MagicResetAction(gameObject());
}

// ---- summons ----

void InvokedMove::Awake() {
  AnimationController::Awake();
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
}

void InvokedMove::Start() {
  actionsReady = true;
}

// Ranged means that the item names a projectile template; such a summon shoots from FireRoutine
// and does not strike in Fight.
bool InvokedMove::Ranged() const { return stetas && stetas->iteam && !stetas->iteam->BullotPerfab.empty(); }
bool InvokedMove::SkillOn() const { return stetas && stetas->Skill && stetas->Skill->enabled(); }

void InvokedMove::OnEnable() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !stetas || !stetas->iteam) return;
  if (Ranged()) {
    // The second child, if there is one, is where shots leave; otherwise FireRoutine uses the
    // summon's own position.
    if (transform()->childCount() > 1) point = engine::Ref<engine::Transform>(transform()->GetChild(1));
    // The routine begins with a wait of half a second, so the rest of this method is done before
    // its first shot.
    bullotAttack = StartRoutine(FireRoutine());
  }
  if (!coll)
    if (auto* c = gameObject()->GetComponent<engine::BoxCollider2D>()) coll = engine::Ref<engine::BoxCollider2D>(c);
  const int lane = stetas->roadNo;
  engine::Transform* anchor = detail_wmp::Anchor(lane);
  if (anchor) transform()->SetParent(anchor, true);
  float py = lane < static_cast<int>(gm->PlayerPoints.size()) && gm->PlayerPoints[lane]
                 ? gm->PlayerPoints[lane]->position().y
                 : 0.f;
  // Starts at the player's x, up to 0.75 above the lane's start point.
  transform()->SetPosition({detail_wmp::PlayerX(), py + engine::Random::Range(0.f, 1.5f) * 0.5f, 0});
  speed = 0;
  // As with weapons, Speed is the time for the lane at full pace; the run-up in Walk adds to it.
  speedMax = speedUp = gm->LaneLength() / stetas->iteam->Speed;
  speedSaveTime = Now();
  stetas->actionType = Stetas::ActionType::移動;
  stetas->Hp = stetas->HpMax = std::trunc(stetas->iteam->Hp);
  canAttack = true;
  stetas->HpBarInit();
  if (coll) coll->SetEnabled(true);
}

void InvokedMove::OnDisable() { enemyList.clear(); }

void InvokedMove::Update() {
  if (!stetas) return;
  if (stetas->Hp <= 0) {
    ReSet();
    return;
  }
  if (!actionsReady) return;
  // While casting or shooting no step runs here; the routine that set the action also ends it.
  StepAction<&InvokedMove::Walk, &InvokedMove::Fight, &InvokedMove::Stunned>(*this, stetas->actionType);
}

void InvokedMove::Walk() {
  // Contact goes before movement, so a summon that touches something does not take another step.
  if (!enemyList.empty()) {
    FindFightEnemy();
    saveTime = Now();
    stetas->actionType = Stetas::ActionType::攻擊;
    return;
  }
  if (transform()->localPosition.x <= 0) {
    ReSet();
    return;
  }
  if (speed < speedMax) {
    if (Now() - speedSaveTime > 0.2f) {
      // Gains a fifth of the top speed at intervals of just over 0.2 s: a maximum of 10 goes 2, 4,
      // 6, 8, 10 in about a second. The else branch trims a rounding overshoot.
      speed += speedUp / 5.f;
      speedSaveTime = Now();
    }
  } else {
    speed = speedMax;
  }
  Speed(std::fabs(speed));
  engine::Vector3 p = transform()->localPosition;
  p.x -= speed * battle_util::Dt();
  transform()->localPosition = p;
  // Walking readies the next blow, so the first one after a meeting needs no cooldown.
  canAttack = true;
}

void InvokedMove::Fight() {
  if (TargetStetas) {
    speed = 0;
    Speed(0);
    // A dead target is replaced by the lane's new front if contacts remain; with none left the
    // summon walks on.
    if (!TargetStetas->CheckIsAlive()) {
      if (enemyList.empty()) {
        stetas->actionType = Stetas::ActionType::移動;
        speedSaveTime = Now();
      } else {
        TargetStetas.reset();
        FindFightEnemy();
      }
    }
    if (canAttack) {
      if (TargetStetas && TargetStetas->gameObject()->activeInHierarchy()) {
        if (SkillOn()) {
          // An active skill takes the place of the blow but shares its cooldown.
          stetas->Skill->SkillEffect(TargetStetas->gameObject());
          saveTime = Now();
          canAttack = false;
          return;
        }
        if (!Ranged()) StartRoutine(Strike());
      }
      // The cooldown counts from the start of the swing, not from the hit. With Atk_wait 1.5 a
      // swing at 10.0 s is ready again at 11.5 s and the next follows one frame later.
      saveTime = Now();
      canAttack = false;
    } else if (Now() - saveTime >= stetas->iteam->Atk_wait) {
      canAttack = true;
    }
  } else if (!FindFightEnemy()) {
    // If contacts remain but none is the front, Walk sends the summon back here without moving it,
    // so it waits in place.
    stetas->actionType = Stetas::ActionType::移動;
  }
}

engine::Routine InvokedMove::Strike() {
  Attack();
  co_await engine::WaitEndOfFrame();
  // The hit lands 0.35 s before the end of the animation state: after 0.65 s for a state of 1 s,
  // and at once for one shorter than 0.35 s.
  co_await engine::WaitSeconds(std::max(StateLength() - 0.35f, 0.f));
  const std::string key = "Weapon_" + std::to_string(stetas->iteam->ItemNo) + "_attack";
  battle_util::PlaySE(key);
  Debug::Log(key);
  // The target is read after the wait, so the blow goes to whoever is the target by now, or to
  // nobody.
  if (TargetStetas)
    TargetStetas->TakeDamage(static_cast<float>(stetas->WeaponAtkChange(*stetas)), stetas->damageDown,
                             stetas->takeDamageParticle, gameObject());
}

void InvokedMove::Stunned() {
  // Uses the stun's start time in stetas, not the summon's own saveTime, which times its blows.
  if (Now() - stetas->saveTime >= stetas->CantMoveCount) {
    speed = 0;
    stetas->actionType = Stetas::ActionType::移動;
  }
}

engine::Routine InvokedMove::FireRoutine() {
  co_await engine::WaitSeconds(0.5f);
  // One round is a short pause, the shot, a pause of 0.3 s and then Atk_wait, during which the
  // summon can walk or fight.
  while (gameObject()->activeInHierarchy()) {
    co_await engine::WaitSeconds(0.2f);
    // Stops StepAction from moving the summon while it draws and shoots.
    stetas->actionType = Stetas::ActionType::射弓;
    speed = 0;
    Speed(0);
    if (animator) animator->SetTrigger("bowAttack");
    co_await engine::WaitEndOfFrame();
    co_await engine::WaitSeconds(std::max(StateLength() - 0.35f, 0.f));
    GamePlayManager* gm = GamePlayManager::instance;
    std::shared_ptr<SO_Iteam> shot;
    if (gm) {
      auto it = gm->bullotItems.find(stetas->iteam->IteamName);
      if (it != gm->bullotItems.end()) shot = it->second;
    }
    // Cuts the ending 子彈 off the projectile's name to get the name passed on. Both lengths are in
    // bytes, so this is right as long as the name has that ending.
    if (shot) BullotFire(shot, shot->IteamName.substr(0, shot->IteamName.size() - std::string("子彈").size()),
                         point ? point.get() : transform());
    co_await engine::WaitSeconds(0.3f);
    speed = 0;
    Speed(0);
    stetas->actionType = Stetas::ActionType::移動;
    co_await engine::WaitSeconds(stetas->iteam->Atk_wait);
  }
}

void InvokedMove::ReSet() {
  GamePlayManager* gm = GamePlayManager::instance;
  gameObject()->SetActive(false);
  if (gm && stetas && stetas->iteam)
    if (engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Player.get(), stetas->iteam->IteamName))
      transform()->SetParent(pool, false);
  // Otherwise the next use of this object would begin with the target of the last one.
  TargetStetas.reset();
  enemyList.clear();
  if (stetas) stetas->BuffAtkUp = stetas->damageDown = 0;
}

// The target is the first child of the holder, which is the anchor's first child, and it counts
// only when this summon touches it. Inactive contacts are dropped first.
bool InvokedMove::FindFightEnemy() {
  std::erase_if(enemyList, [](const engine::Ref<engine::GameObject>& o) { return !o || !o->activeInHierarchy(); });
  if (enemyList.empty()) TargetStetas.reset();
  engine::Transform* anchor = detail_wmp::Anchor(stetas ? stetas->roadNo : 0);
  if (!anchor || anchor->childCount() == 0) return false;
  engine::Transform* holder = anchor->GetChild(0);
  if (holder->childCount() == 0) return false;
  engine::GameObject* front = holder->GetChild(0)->gameObject();
  for (auto& e : enemyList)
    if (e.get() == front) {
      TargetStetas = engine::Ref<Stetas>(front->GetComponent<Stetas>());
      return true;
    }
  // A miss with contacts remaining leaves the old TargetStetas in place; callers that want it gone
  // reset it first.
  return false;
}

void InvokedMove::ResetSpeedSaveTime() { speedSaveTime = Now(); }
void InvokedMove::ReSetSpeed() { speed = 0; }

void InvokedMove::OnTriggerEnter2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag != "Enemy" || !stetas) return;
  if (auto* st = o->GetComponent<Stetas>()) {
    if ((st->type == Stetas::Type::敵人 || st->type == Stetas::Type::召喚) &&
        st->actionType == Stetas::ActionType::移動) {
      engine::Transform* anchor = detail_wmp::Anchor(stetas->roadNo);
      // The enemy joins the holder before FindFightEnemy looks there, or it could not be found as
      // the front.
      if (anchor && anchor->childCount() > 0) o->transform()->SetParent(anchor->GetChild(0), true);
      // The enemy is stopped from this side too, so both stand and fight from the same contact.
      st->actionType = Stetas::ActionType::攻擊;
      Debug::Log("TEST 2");
    }
  }
  enemyList.emplace_back(o);
  FindFightEnemy();
  stetas->actionType = Stetas::ActionType::攻擊;
  saveTime = Now();
}

void InvokedMove::OnTriggerExit2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag != "Enemy") return;
  std::erase_if(enemyList, [&](const engine::Ref<engine::GameObject>& r) { return r.get() == o; });
  // With no front enemy in contact, the summon makes sure that it hangs directly under its lane's
  // anchor again.
  if (!FindFightEnemy())
    if (engine::Transform* anchor = detail_wmp::Anchor(stetas ? stetas->roadNo : 0))
      if (transform()->parent() != anchor) transform()->SetParent(anchor, true);
}

// ---- canvas summon variant ----

void InvokedMove_Boss::Awake() {
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
  if (!coll)
    if (auto* c = gameObject()->GetComponent<engine::BoxCollider2D>()) coll = engine::Ref<engine::BoxCollider2D>(c);
}

void InvokedMove_Boss::Start() { actionsReady = true; }

void InvokedMove_Boss::Walk() {
  const float w = CanvasWidth();
  engine::Vector3 p = transform()->localPosition;
  // Local x runs from -w/2 to w/2, the opposite direction to the summons above.
  if (p.x < w / 2) {
    p.x += speed * battle_util::Dt();
    transform()->localPosition = p;
  } else {
    ReturnToPool();
  }
}

void InvokedMove_Boss::Fight() {
  if (!TargetEnemy) {
    stetas->actionType = Stetas::ActionType::移動;
    return;
  }
  if (!TargetEnemy->stetas || !TargetEnemy->stetas->CheckIsAlive()) {
    if (enemyList.empty()) {
      stetas->actionType = Stetas::ActionType::移動;
      return;
    }
    // Reset first, because PickFront leaves the old target in place when the lane's holder is
    // empty.
    TargetEnemy.reset();
    PickFront();
    if (!TargetEnemy) {
      stetas->actionType = Stetas::ActionType::移動;
      return;
    }
  }
  if (canAttack && TargetEnemy) {
    // Damage falls at once, with no wait for an animation as in Strike.
    TargetEnemy->stetas->TakeDamage(static_cast<float>(stetas->WeaponAtkChange(*stetas)), stetas->damageDown,
                                    stetas->takeDamageParticle, gameObject());
    saveTime = Now();
    canAttack = false;
  } else if (Now() - saveTime >= stetas->iteam->Atk_wait) {
    canAttack = true;
  }
}

float InvokedMove_Boss::CanvasWidth() const {
  GamePlayManager* gm = GamePlayManager::instance;
  if (gm && gm->Rect)
    if (auto* rt = gm->Rect->gameObject()->GetComponent<engine::RectTransform>()) return rt->sizeDelta.x;
  return 1280.f;
}

void InvokedMove_Boss::OnEnable() {
  if (!stetas || !stetas->iteam) return;
  const float w = CanvasWidth();
  transform()->localPosition = {-w / 2, static_cast<float>(engine::Random::Range(-20, 20)), 0};
  // Speed is again the time for the whole way: a canvas of 1280 with Speed 8 gives 160 units per
  // second.
  speed = w / stetas->iteam->Speed;
  // Lanes count from 1 here, taken from the parent's place among its siblings, hence the roadNo -
  // 1 wherever Anchor is called. The parent must be set before activation.
  roadNo = transform()->parent() ? transform()->parent()->GetSiblingIndex() + 1 : 1;
  stetas->actionType = Stetas::ActionType::移動;
  stetas->Hp = stetas->HpMax = std::trunc(stetas->iteam->Hp);
  canAttack = true;
}

void InvokedMove_Boss::Update() {
  if (!stetas) return;
  if (stetas->Hp <= 0) {
    ReturnToPool();
    return;
  }
  if (!actionsReady) return;
  // No step is given for 不能動作, so in that state it stands until something else changes the action.
  StepAction<&InvokedMove_Boss::Walk, &InvokedMove_Boss::Fight>(*this, stetas->actionType);
}

void InvokedMove_Boss::ReturnToPool() {
  GamePlayManager* gm = GamePlayManager::instance;
  gameObject()->SetActive(false);
  if (gm && stetas && stetas->iteam)
    if (engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Enemy.get(), stetas->iteam->IteamName))
      transform()->SetParent(pool, false);
}

void InvokedMove_Boss::PickFront() {
  engine::Transform* anchor = detail_wmp::Anchor(roadNo - 1);
  if (!anchor || anchor->childCount() == 0 || anchor->GetChild(0)->childCount() == 0) return;
  // Takes the front of the lane without asking whether it is in contact, unlike FindFightEnemy.
  TargetEnemy = engine::Ref<Enemy>(anchor->GetChild(0)->GetChild(0)->gameObject()->GetComponent<Enemy>());
}

void InvokedMove_Boss::OnTriggerEnter2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  if (o->tag != "Enemy" || !stetas) return;
  if (auto* st = o->GetComponent<Stetas>(); st && st->actionType == Stetas::ActionType::移動) {
    engine::Transform* anchor = detail_wmp::Anchor(roadNo - 1);
    if (anchor && anchor->childCount() > 0) o->transform()->SetParent(anchor->GetChild(0), true);
    st->actionType = Stetas::ActionType::攻擊;
  }
  enemyList.emplace_back(o);
  stetas->actionType = Stetas::ActionType::攻擊;
  saveTime = Now();
  // Runs after the enemy was moved into the holder, so that the newcomer can be picked when it
  // stands alone.
  PickFront();
}

void InvokedMove_Boss::OnTriggerExit2D(engine::Collider2D& other) {
  engine::GameObject* o = other.gameObject();
  std::erase_if(enemyList, [&](const engine::Ref<engine::GameObject>& r) { return r.get() == o; });
  // Walks on when the last contact is gone; with others left it keeps fighting.
  if (enemyList.empty() && stetas) stetas->actionType = Stetas::ActionType::移動;
}
