/*
 * Builds a stage's bosses and runs their fight. SetupStage calls Init for each boss row, which
 * makes an inactive boss and fills a pool per bullet entry; activating the boss later sets its HP
 * and starts two routines. Run loops through lane choice, attack and pause by way of stage_, while
 * Drain lowers HP. An attack pattern is a separate routine that takes shots from the pools, and
 * the flag attacking tells StageAttack when it has ended. Update notices HP at zero, and Die
 * reports to GamePlayManager.
 */
#include "battle/boss.h"

#include <cmath>
#include <cstdio>

#include "battle/battle_trace.h"
#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "battle/idle_manager.h"
#include "data/records.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/time.h"
#include "persistence/save_manager.h"

using engine::Debug;
using BossTable::AttackSlot;

namespace detail_boss {

ReadCsv::ContentError Error(const std::string& table, int row, int column, std::string msg) {
  ReadCsv::ContentError e;
  e.table = table;
  e.row = row;
  e.column = column;
  e.message = std::move(msg);
  return e;
}

bool Tutorial() { return SaveManager::instance && SaveManager::instance->saveData.ClearStage < 0; }

engine::Transform* MakePool(engine::GameObject* holder, const std::string& name) {
  if (auto* t = holder->transform()->Find(name)) return t;
  auto* obj = engine::GameObject::Create(name, holder->transform());
  return obj->transform();
}

// Fills pool `name` with `n` inactive copies of `tmpl`, each carrying `item` as a mover of `type`.
void FillPool(engine::GameObject* holder, const std::string& name, engine::GameObject* tmpl,
              const std::shared_ptr<SO_Iteam>& item, Stetas::Type type, int n) {
  engine::Transform* pool = MakePool(holder, name);
  for (int i = 0; i < n; ++i) {
    engine::GameObject* copy = engine::Instantiate(tmpl, pool);
    copy->SetActive(false);
    copy->name = item->IteamName;
    if (auto* st = copy->GetComponent<Stetas>()) {
      // All copies share one item object, so a change to it reaches the whole pool.
      st->iteam = item;
      st->type = type;
    }
  }
}

// Table waits are hundredths of a second: 150 gives 1.5 s, and a negative value becomes 0.
float Seconds(float hundredths) { return std::max(hundredths, 0.f) / 100.f; }

}  // namespace detail_boss

// ---- shots ----

bool BossBase::BullotFire(int entry) { return BullotFire(entry, 0); }

// Lane 0 stands for the boss's own lane at this moment. A bad entry, bad lane or missing pool
// returns false, and is logged only for own-lane shots.
bool BossBase::BullotFire(int entry, int lane) {
  const bool own = lane == 0;
  if (own) lane = Lane();
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || entry < 1 || entry > static_cast<int>(bullotList.size()) || lane < 1 || lane > 3 ||
      lane > static_cast<int>(gm->EnemyPoints.size()) || !gm->EnemyPoints[lane - 1]) {
    if (own) Debug::Log("子彈搜索失敗");
    return false;
  }
  const auto& item = bullotList[entry - 1];
  engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Enemy.get(), item->IteamName);
  if (!pool) {
    if (own) Debug::Log("子彈搜索失敗");
    return false;
  }
  if (pool->childCount() == 0) {
    // Every copy is on the field: this shot is skipped rather than taking one back.
    Debug::Log("沒子彈了: " + item->IteamName);
    return false;
  }
  engine::Transform* anchor = gm->EnemyPoints[lane - 1].get();
  // Moving the copy under the lane anchor is what takes it out of the pool, so the next shot finds
  // another first child.
  engine::GameObject* obj = pool->GetChild(0)->gameObject();
  obj->transform()->SetParent(anchor, false);
  // Local x is the boss's offset from the anchor, so the shot starts at the boss's x in whichever
  // lane it goes: boss at 8 and an unscaled anchor at 5 give 3.
  obj->transform()->localPosition = {transform()->position().x - anchor->position().x, 0.f, 0.f};
  if (auto* st = obj->GetComponent<Stetas>()) {
    st->iteam = item;
    // A shot's roadNo counts lanes from 0, while the boss's own counts from 1.
    st->roadNo = lane - 1;
  }
  // Activated last, once item and lane are set, so code that runs on enable finds both.
  obj->SetActive(true);
  BattleTrace::Write("boss_shot", {{"entry", entry}, {"lane", lane}});
  if (shotObserver) shotObserver(entry, lane);
  return true;
}

bool BossBase::FireIn(int entry, const std::vector<int>& lanes) {
  bool any = false;
  // The call stands left of ||: the other way round, the first successful shot would skip the
  // remaining lanes.
  for (int l : lanes) any = BullotFire(entry, l) || any;
  return any;
}

// ---- the nine attack patterns ----

void BossBase::RegisterAttackTypes() {
  // StageAttack looks up the table's type number here; a number without an entry makes it skip the
  // attack.
  IEAttackTypeDic = {{1, &BossBase::Attack1}, {2, &BossBase::Attack2}, {3, &BossBase::Attack3},
                     {4, &BossBase::Attack4}, {5, &BossBase::Attack5}, {6, &BossBase::Attack6},
                     {7, &BossBase::Attack7}, {8, &BossBase::Attack8}, {9, &BossBase::Attack9}};
}

engine::Routine BossBase::Attack1(AttackSlot a, int entry) {
  for (int c = 0; c < a.count; ++c) {
    for (int v = 0; v < a.bullotCnt; ++v) {
      BullotFire(entry);
      if (v + 1 < a.bullotCnt) co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack2(AttackSlot a, int entry) {
  // Chosen once, so every volley of this attack uses the same lanes.
  const auto lanes = BossTable::Type2Lanes(static_cast<int>(a.parameter));
  for (int c = 0; c < a.count; ++c) {
    for (int v = 0; v < a.bullotCnt; ++v) {
      FireIn(entry, lanes);
      if (v + 1 < a.bullotCnt) co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack3(AttackSlot a, int entry) {
  const int n = static_cast<int>(a.parameter);
  if (n > 3) Debug::Log("type 3 asks for " + std::to_string(n) + " lanes; 3 used");
  for (int c = 0; c < a.count; ++c) {
    for (int v = 0; v < a.bullotCnt; ++v) {
      // Drawn anew for each volley, unlike type 2.
      FireIn(entry, BossTable::RandomLanes(n));
      if (v + 1 < a.bullotCnt) co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack4(AttackSlot a, int entry) {
  int other = static_cast<int>(a.parameter);
  if (other < 1 || other > static_cast<int>(bullotList.size())) {
    Debug::Log("type 4 names entry " + std::to_string(other) + ", which is empty; those shots are skipped");
    // 0 turns off the side lanes only; the boss's own lane still fires.
    other = 0;
  }
  for (int c = 0; c < a.count; ++c) {
    for (int v = 0; v < a.bullotCnt; ++v) {
      const int own = Lane();
      BullotFire(entry);
      if (other)
        for (int l = 1; l <= 3; ++l)
          if (l != own) BullotFire(other, l);
      if (v + 1 < a.bullotCnt) co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack5(AttackSlot a, int entry) {
  for (int c = 0; c < a.count; ++c) {
    for (int v = 0; v < a.bullotCnt; ++v) {
      const int own = Lane();
      BullotFire(entry);
      // Own lane first, side lanes one bullotWait later. With bullotCnt 2 and bullotWait 50,
      // own-lane shots go at about 0 and 1 s, side shots at 0.5 and 1.5 s.
      co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
      for (int l = 1; l <= 3; ++l)
        if (l != own) BullotFire(entry, l);
      if (v + 1 < a.bullotCnt) co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack6(AttackSlot a, int entry) {
  for (int c = 0; c < a.count; ++c) {
    for (int v = 0; v < a.bullotCnt; ++v) {
      const int own = Lane();
      BullotFire(entry);
      // The first volleys, as many as parameter says, stay in the own lane; later ones cover all
      // three. With parameter 2 and bullotCnt 4, volleys 0 and 1 are single, 2 and 3 are full.
      if (v >= static_cast<int>(a.parameter))
        for (int l = 1; l <= 3; ++l)
          if (l != own) BullotFire(entry, l);
      if (v + 1 < a.bullotCnt) co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack7(AttackSlot a, int entry) {
  for (int c = 0; c < a.count; ++c) {
    const auto lanes = BossTable::Type7Lanes(Lane(), a.bullotCnt);
    for (int l : lanes) {
      BullotFire(entry, l);
      // Also waits after the last shot, so the pause before the next salvo is bullotWait plus
      // groundWait: 50 and 100 give 1.5 s.
      co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack8(AttackSlot a, int entry) {
  for (int c = 0; c < a.count; ++c) {
    const auto lanes = BossTable::Type8Lanes(Lane(), static_cast<int>(a.parameter), a.bullotCnt);
    for (int l : lanes) {
      BullotFire(entry, l);
      co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

engine::Routine BossBase::Attack9(AttackSlot a, int entry) {
  const int shots = static_cast<int>(a.parameter);
  // A volley holds one shot per lane at most, so bullotCnt 2 has room for 6. Asking for 7 is only
  // logged here; the number goes to SpreadShots unchanged.
  if (shots > 3 * a.bullotCnt)
    Debug::Log("type 9 asks for " + std::to_string(shots) + " shots; " + std::to_string(3 * a.bullotCnt) +
               " fit");
  for (int c = 0; c < a.count; ++c) {
    const auto per = BossTable::SpreadShots(shots, a.bullotCnt);
    for (int n : per) {
      FireIn(entry, BossTable::RandomLanes(n));
      co_await engine::WaitSeconds(detail_boss::Seconds(a.bullotWait));
    }
    co_await engine::WaitSeconds(detail_boss::Seconds(a.groundWait));
  }
  attacking = false;
}

// ---- the boss ----

void Boss::Init(const BossTable::BossRow& row, std::vector<std::shared_ptr<SO_Iteam>> entries) {
  // Must be set before the boss is activated: OnEnable does nothing while bossData.no is 0.
  bossData = row;
  bullotList = std::move(entries);
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
  StageFunc = {{Stage::隨機路線, static_cast<StageRoutine>(&Boss::StageRandomLane)},
               {Stage::攻擊, static_cast<StageRoutine>(&Boss::StageAttack)},
               {Stage::CD, static_cast<StageRoutine>(&Boss::StageCD)}};
  RegisterAttackTypes();
}

// Grows by a quarter of the scaled base for each wave after the first; a road boss gets a fifth.
// Base 1000, 200 percent, wave 5: (4 * 0.25 + 1) * 2000 = 4000 for the end boss, 800 for a road
// boss. The result is rounded to a whole number.
double Boss::MaxHp(double baseHp, double hpPercent, int wave, bool endBoss) {
  double hp = ((wave - 1) * 0.25 + 1.0) * (baseHp * hpPercent / 100.0);
  if (!endBoss) hp /= 5.0;
  return std::nearbyint(hp);
}

void Boss::OnEnable() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (bossData.no == 0 || dead_ || !gm || !stetas) return;
  gm->waveCountFlag = false;
  const double max = MaxHp(gm->stageData.BaseHp, bossData.hp, gm->Wave, EndBoss);
  stetas->Hp = stetas->HpMax = static_cast<float>(max);
  stetas->type = Stetas::Type::敵人;
  RefreshBar();
  BattleTrace::Write("boss_enter", {{"boss", bossData.no}, {"hp", max}, {"end", EndBoss}});
  stage_ = Stage::隨機路線;
  // The two run side by side, so HP drains during attacks and pauses too.
  StartRoutine(Run());
  StartRoutine(Drain());
}

void Boss::OnDisable() { attacking = false; }

void Boss::RefreshBar() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !gm->infoPanel || !stetas) return;
  const float hp = std::max(stetas->Hp, 0.f);
  if (gm->infoPanel->BossHpImage) gm->infoPanel->BossHpImage->fillAmount = stetas->HpMax > 0 ? hp / stetas->HpMax : 0.f;
  if (gm->infoPanel->BossHpText)
    gm->infoPanel->BossHpText->text = std::to_string(static_cast<long long>(std::nearbyint(hp))) + " / " +
                                      std::to_string(static_cast<long long>(std::nearbyint(stetas->HpMax)));
}

engine::Routine Boss::Drain() {
  while (!dead_ && stetas) {
    // Lowers HP before waiting, and by a share of HpMax rather than of what is left, so the fall
    // is linear. With sec at 1, a road boss left alone lasts about 100 s and the end boss about
    // 200 s.
    stetas->Hp -= static_cast<float>(DrainStep(EndBoss) * stetas->HpMax);
    RefreshBar();
    co_await engine::WaitSeconds(sec);
  }
}

engine::Routine Boss::Run() {
  while (!dead_) {
    // Each stage method sets stage_ to its successor before it ends, and that is what moves the
    // loop on; a stage missing from StageFunc ends the routine.
    auto it = StageFunc.find(stage_);
    if (it == StageFunc.end()) co_return;
    co_await (this->*(it->second))();
  }
}

engine::Routine Boss::StageRandomLane() {
  GamePlayManager* gm = GamePlayManager::instance;
  // The upper bound is exclusive, giving 0 to 2 as an index into EnemyPoints; roadNo and the trace
  // hold 1 to 3.
  const int lane = engine::Random::Range(0, 3);
  if (gm && lane < static_cast<int>(gm->EnemyPoints.size()) && gm->EnemyPoints[lane]) {
    transform()->SetParent(gm->EnemyPoints[lane].get(), false);
    transform()->localPosition = {2.f, 0.f, 0.f};
  }
  if (stetas) stetas->roadNo = lane + 1;
  BattleTrace::Write("boss_lane", {{"boss", bossData.no}, {"lane", lane + 1}});
  stage_ = Stage::攻擊;
  co_return;
}

engine::Routine Boss::StageAttack() {
  const int s = engine::Random::Range(0, BossTable::kAttackSlots);
  const AttackSlot a = bossData.attacks[s];
  const int filled = static_cast<int>(bullotList.size());
  int entry = 0;
  if (filled > 0) {
    const auto choices = BossTable::ChoiceEntries(a.bullotChoice);
    entry = choices[engine::Random::Range(0, static_cast<int>(choices.size()))];
    // An entry past the filled ones falls back to the last: entry 3 with two filled fires entry 2.
    if (entry > filled) {
      Debug::Log("bullet choice " + std::to_string(a.bullotChoice) + " names entry " + std::to_string(entry) +
                 "; entry " + std::to_string(filled) + " used");
      entry = filled;
    }
  }
  auto fn = IEAttackTypeDic.find(a.type);
  // Set before StartRoutine: a pattern with count 0 has nothing to wait for and clears it straight
  // away, and setting it afterwards could undo that.
  attacking = true;
  repeatTimes += 1;
  if (entry == 0 || fn == IEAttackTypeDic.end()) {
    Debug::Log("boss " + std::to_string(bossData.no) + ": attack slot " + std::to_string(s) + " skipped");
    attacking = false;
  } else {
    BattleTrace::Write("boss_attack", {{"boss", bossData.no}, {"slot", s}, {"type", a.type}, {"entry", entry}});
    StartRoutine((this->*(fn->second))(a, entry));
  }
  // Waits at least once, so a skipped attack still takes sec seconds; the end of a pattern is
  // noticed at the next such step.
  do {
    co_await engine::WaitSeconds(sec);
  } while (attacking && !dead_);
  stage_ = Stage::CD;
}

engine::Routine Boss::StageCD() {
  co_await engine::WaitSeconds(2.f);
  stage_ = Stage::隨機路線;
}

void Boss::Update() {
  // Death is decided here, whatever lowered the HP. A boss without its row, with bossData.no 0, is
  // left alone even at zero HP.
  if (!dead_ && stetas && bossData.no != 0 && stetas->Hp <= 0) Die();
}

void Boss::Die() {
  // Set first: it blocks a second Die from Update and a restart from OnEnable.
  dead_ = true;
  attacking = false;
  StopAllRoutines();
  GamePlayManager* gm = GamePlayManager::instance;
  ++defeated;
  BattleTrace::Write("boss_dead", {{"boss", bossData.no}, {"end", EndBoss}});
  if (gm && gm->TargetBoss.get() == gameObject()) gm->TargetBoss.reset();
  gameObject()->SetActive(false);
  engine::Destroy(gameObject());
  // The manager is told last, when this boss is already inactive and no longer its target.
  if (!gm) return;
  if (EndBoss) {
    battle_util::PlaySE("Stage_Claer");
    gm->EndBattle("clear");
  } else {
    gm->WaveBossEnd();
  }
}

void Boss::OnTriggerEnter2D(engine::Collider2D& other) {
  if (other.gameObject()->tag != "Player" || !stetas) return;
  GamePlayManager* gm = GamePlayManager::instance;
  const int lane = stetas->roadNo - 1;
  if (!gm || lane < 0 || lane >= static_cast<int>(gm->EnemyPoints.size()) || !gm->EnemyPoints[lane]) return;
  engine::Transform* anchor = gm->EnemyPoints[lane].get();
  if (anchor->childCount() == 0) return;
  engine::Transform* holder = anchor->GetChild(0);
  // A first child that is this boss or carries a Stetas is not taken as a parent, so the boss
  // stays where it is.
  if (holder == transform() || holder->gameObject()->GetComponent<Stetas>()) return;
  transform()->SetParent(holder, true);
}

// ---- set-up ----

void BossInit::Awake() {
  if (instance && instance != this) {
    engine::Destroy(this);
    return;
  }
  instance = this;
}

void BossInit::OnDestroy() {
  // A rejected duplicate is destroyed too and must not clear the pointer to the kept one.
  if (instance == this) instance = nullptr;
}

bool BossInit::LoadTable() {
  if (loaded_) return true;
  auto t = ReadCsv::MyReadCSV::Read("Csv/Boss");
  GamePlayManager* gm = GamePlayManager::instance;
  if (!t) {
    if (gm) gm->FailSetup(t.error());
    return false;
  }
  auto e = ReadCsv::MyReadCSV::Read("Csv/Enemy");
  if (!e) {
    if (gm) gm->FailSetup(e.error());
    return false;
  }
  // Stored only when both files were read, so a failure leaves loaded_ false and the next call
  // tries again.
  table_ = std::move(*t);
  enemyTable_ = std::move(*e);
  loaded_ = true;
  return true;
}

bool BossInit::Init(int BossNO) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!LoadTable()) return false;
  const int r = BossTable::FindBossRow(table_, BossNO);
  // An unknown boss number does not stop set-up: the boss is left out and count stays as it is.
  if (r < 0) {
    Debug::Log("boss " + std::to_string(BossNO) + " is not in Csv/Boss");
    return true;
  }
  auto row = BossTable::ReadBossRow(table_, r);
  if (!row) {
    if (gm) gm->FailSetup(row.error());
    return false;
  }
  for (const auto& p : BossTable::CheckLimits(*row))
    Debug::LogWarning("Csv/Boss row " + std::to_string(r) + " column " + std::to_string(p.column) + ": " +
                      p.message);

  // Portrait.
  const bool tutorial = detail_boss::Tutorial();
  const int key = tutorial ? 1000 : BossNO;
  if (texTure.count(std::to_string(key))) {
    Debug::LogWarning("boss " + std::to_string(key) + " has a portrait already");
  } else if (bossTran) {
    // Portrait models stand 2 units apart by number: 1001 at 0, 1003 at 4, the tutorial one at -2.
    const float x = tutorial ? -2.f : 2.f * static_cast<float>(BossNO - 1001);
    auto built = portrait::Build("RenderTexture/Idle/Boss/" + std::to_string(key), bossTran.get(), {x, 0.f, 0.f},
                                 tmpCamera.get(), renderTexture);
    if (!built.model) {
      Debug::Log("Idle Obj為空");
    } else {
      bossDic[key] = engine::Ref<engine::GameObject>(built.model);
      texTure[std::to_string(key)] = built.texture;
    }
  }

  // The boss.
  auto stats = std::make_shared<SO_Enemy>();
  stats->enemyNo = row->no;
  stats->name = row->name;
  stats->hp = row->hp;
  stats->Atk = row->atk;
  stats->Atk_wait = static_cast<float>(row->atkWait);
  const std::string path = "Perfab/Enemy/Boss/" + std::to_string(BossNO);
  engine::GameObject* tmpl = bossPerfab ? bossPerfab.get() : battle_util::Template(path);
  if (!tmpl) {
    if (gm) gm->FailSetup(detail_boss::Error("Csv/Boss", r, 0, "missing boss template " + path));
    return false;
  }
  engine::GameObject* obj = engine::Instantiate(tmpl, BossCreateTran ? BossCreateTran.get() : nullptr);
  // Stays inactive after set-up, since enabling an initialised boss starts its fight.
  obj->SetActive(false);
  obj->name = "Boss_" + std::to_string(BossNO);
  obj->transform()->localScale = obj->transform()->localScale * row->scale;
  Stetas* st = obj->GetComponent<Stetas>();
  Boss* boss = obj->GetComponent<Boss>();
  if (!st || !boss) {
    if (gm) gm->FailSetup(detail_boss::Error("Csv/Boss", r, 0, path + " needs Stetas and Boss"));
    return false;
  }
  st->enemy = stats;
  st->type = Stetas::Type::敵人;
  st->BossHpBarFlag = true;
  boss->stetas = engine::Ref<Stetas>(st);

  // Bullet entries and their pools.
  std::vector<std::shared_ptr<SO_Iteam>> entries;
  engine::GameObject* ground = gm ? gm->iteamGround_Enemy.get() : nullptr;
  // Empty slots leave no gap in entries, but names keep the slot number: with slots 1 and 3
  // filled, entry 2 is the item whose name ends in 3.
  for (int k = 0; k < BossTable::kBullotSlots; ++k) {
    const auto& slot = row->bullots[k];
    if (slot.kind == BossTable::BullotSlot::Kind::none) continue;
    auto item = std::make_shared<SO_Iteam>();
    // count sets the bosses of a stage apart, so the same slot of two bosses gets separate pools.
    // Slot 1 of the first boss is Boss1_子彈1, and its pool adds 物件池 to that.
    item->IteamName = "Boss" + std::to_string(count) + "_子彈" + std::to_string(k + 1);
    Stetas::Type type = Stetas::Type::道具;
    if (slot.kind == BossTable::BullotSlot::Kind::bullet) {
      item->Hp = slot.hp;
      item->Atk = static_cast<float>(slot.atk);
      item->Speed = slot.speed;
      char digits[8];
      std::snprintf(digits, sizeof digits, "%02d", k + 1);
      item->IteamPerfab = "Perfab/Enemy/Bullot/BossBullot_" + std::to_string(BossNO) + "_" + digits;
    } else {
      const int m = slot.monsterNo;
      auto er = ReadCsv::ReadEnemyRow(enemyTable_, m);
      if (!er) {
        if (gm) gm->FailSetup(er.error());
        return false;
      }
      item->ItemNo = m;
      item->Hp = er->hp;
      item->Speed = er->speed;
      item->Atk = static_cast<float>(er->Atk);
      item->Atk_wait = er->Atk_wait;
      // A summoned monster may have a projectile, which gets its own item and pool, filled before
      // the monster's.
      if (er->hasBullot) {
        auto b = std::make_shared<SO_Iteam>();
        b->Hp = er->bullotHp;
        b->Atk = er->bullotAtk;
        b->Speed = er->bullotSpeed;
        b->repel = er->bullotRepel;
        b->ItemNo = m;
        b->IteamPerfab = "Perfab/Enemy/Bullot/Enemy_" + std::to_string(m);
        b->IteamName = item->IteamName + "子彈";
        item->bullotData = b;
        engine::GameObject* bt = battle_util::Template(b->IteamPerfab);
        if (!bt) {
          if (gm) gm->FailSetup(detail_boss::Error("Csv/Enemy", m, 13, "missing projectile template " + b->IteamPerfab));
          return false;
        }
        if (ground) detail_boss::FillPool(ground, b->IteamName + "物件池", bt, b, Stetas::Type::道具, BossTable::kPoolSize);
      }
      item->IteamPerfab = "Perfab/Enemy/Boss_Weapon/Enemy_" + std::to_string(m);
      type = Stetas::Type::召喚;
    }
    engine::GameObject* et = battle_util::Template(item->IteamPerfab);
    if (!et) {
      if (gm) gm->FailSetup(detail_boss::Error("Csv/Boss", r, BossTable::BullotColumn(k),
                                               "missing template " + item->IteamPerfab));
      return false;
    }
    // Without a manager there is no holder and no pool, but the templates above are still checked.
    if (ground) detail_boss::FillPool(ground, item->IteamName + "物件池", et, item, type, BossTable::kPoolSize);
    entries.push_back(item);
  }
  boss->Init(*row, std::move(entries));
  count += 1;
  return true;
}

bool BossInit::SetupStage(GamePlayManager& gm) {
  BossInit* bi = instance;
  if (!bi) bi = gm.gameObject()->AddComponent<BossInit>();
  if (!bi->BossCreateTran) bi->BossCreateTran = gm.BossTran;
  if (!bi->bossTran) {
    // Portraits stand far off the field, where only their own cameras see them.
    engine::GameObject* holder = engine::GameObject::Create("BossPortraits", gm.transform());
    holder->transform()->SetPosition({-8000.f, -8000.f, 0.f});
    bi->bossTran = engine::Ref<engine::Transform>(holder->transform());
  }
  // Both restart at each battle set-up; defeated is static and would otherwise carry over from the
  // last battle.
  bi->count = 1;
  Boss::defeated = 0;
  for (const auto& row : gm.stageData.waveDate) {
    if (row.empty() || row[0] != "B") continue;
    int no = 0;
    if (row.size() < 3 || !ReadCsv::ParseIntText(row[2], no)) continue;  // refused by the stage check
    if (!bi->Init(no)) return false;
  }
  return true;
}
