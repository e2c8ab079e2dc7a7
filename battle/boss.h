#pragma once
// Bosses: BossInit builds a stage's bosses at set-up from "Csv/Boss" (with their portraits and
// bullet pools); a Boss jumps between lanes, fires one of its three attack patterns, pauses, and
// loses HP by itself over time. A road boss stops the waves while it lives; the end boss clears
// the stage.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/boss_table.h"
#include "battle/stetas.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/render.h"
#include "engine/routine.h"

class GamePlayManager;

class BossBase : public engine::Behaviour {
 public:
  enum class Stage : int { 隨機路線 = 0, 攻擊 = 1, CD = 2 };
  using StageRoutine = engine::Routine (BossBase::*)();
  using AttackRoutine = engine::Routine (BossBase::*)(BossTable::AttackSlot, int);

  engine::Ref<Stetas> stetas;
  std::map<Stage, StageRoutine> StageFunc;
  std::map<int, AttackRoutine> IEAttackTypeDic;
  std::vector<std::shared_ptr<SO_Iteam>> bullotList;
  bool attacking = false;
  int repeatTimes = 0;

  // Fires entry `entry` (1-based) in the boss's own lane / in lane 1-3. False when nothing went.
  bool BullotFire(int entry);
  bool BullotFire(int entry, int lane);
  int Lane() const { return stetas ? stetas->roadNo : 1; }

  // Told of every shot (entry, lane 1-3): for traces and tests.
  static inline std::function<void(int, int)> shotObserver;

 protected:
  void RegisterAttackTypes();
  engine::Routine Attack1(BossTable::AttackSlot a, int entry);
  engine::Routine Attack2(BossTable::AttackSlot a, int entry);
  engine::Routine Attack3(BossTable::AttackSlot a, int entry);
  engine::Routine Attack4(BossTable::AttackSlot a, int entry);
  engine::Routine Attack5(BossTable::AttackSlot a, int entry);
  engine::Routine Attack6(BossTable::AttackSlot a, int entry);
  engine::Routine Attack7(BossTable::AttackSlot a, int entry);
  engine::Routine Attack8(BossTable::AttackSlot a, int entry);
  engine::Routine Attack9(BossTable::AttackSlot a, int entry);

 private:
  // Volleys with a pause between them (types 1-6) or after each (types 7-9), then the salvo pause.
  bool FireIn(int entry, const std::vector<int>& lanes);
};

class Boss : public BossBase {
 public:
  BossTable::BossRow bossData;
  bool EndBoss = false;
  float sec = 1.f;
  std::shared_ptr<SO_Iteam> bullot;

  // Bosses defeated in this battle (for the run summary).
  static inline int defeated = 0;

  void Init(const BossTable::BossRow& row, std::vector<std::shared_ptr<SO_Iteam>> entries);
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;

  // The max HP the boss takes when it enters at wave `wave` of a stage with base HP `baseHp`.
  static double MaxHp(double baseHp, double hpPercent, int wave, bool endBoss);
  // Fraction of the max HP drained each second.
  static double DrainStep(bool endBoss) { return endBoss ? 0.005 : 0.01; }
  void RefreshBar();
  Stage stage() const { return stage_; }

 private:
  engine::Routine Run();
  engine::Routine StageRandomLane();
  engine::Routine StageAttack();
  engine::Routine StageCD();
  engine::Routine Drain();
  void Die();
  Stage stage_ = Stage::隨機路線;
  bool dead_ = false;
};

class BossInit : public engine::Behaviour {
 public:
  static inline BossInit* instance = nullptr;

  engine::Ref<engine::Transform> BossCreateTran;
  int count = 1;
  std::shared_ptr<engine::RenderTexture> renderTexture;
  engine::Ref<engine::GameObject> tmpCamera;
  std::map<std::string, std::shared_ptr<engine::RenderTexture>> texTure;
  std::map<int, engine::Ref<engine::GameObject>> bossDic;
  engine::Ref<engine::Transform> bossTran;
  engine::Ref<engine::GameObject> bossPerfab;

  void Awake() override;
  void OnDestroy() override;

  // Builds boss `BossNO`; nothing (true) when the table has no such row; false on a content error.
  bool Init(int BossNO);

  // Finds or makes the battle's boss set-up and builds every boss of the stage's "B" rows in
  // row order. False (after the error is handed to the director) on a content error.
  static bool SetupStage(GamePlayManager& gm);

 private:
  bool LoadTable();
  ReadCsv::Table table_;
  ReadCsv::Table enemyTable_;
  bool loaded_ = false;
};

REGISTER_COMPONENT(Boss, "Boss", stetas, EndBoss, sec)
REGISTER_COMPONENT(BossInit, "BossInit", BossCreateTran, renderTexture, tmpCamera, bossTran, bossPerfab)
