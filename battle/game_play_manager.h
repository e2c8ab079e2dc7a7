#pragma once
// GamePlayManager: directs one battle — stage loading and pools, the wave clock and spawners,
// bosses, the buff-draw sale, pause and settings, firing, and the battle hooks.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/battle_event.h"
#include "battle/battle_records.h"
#include "battle/rate_curves.h"
#include "battle/buff_choice_panel.h"
#include "battle/player.h"
#include "battle/stetas.h"
#include "data/content_error.h"
#include "data/records.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/game_object.h"
#include "engine/routine.h"
#include "engine/ui/selectable.h"
#include "engine/ui/graphic.h"

using ReadCsv::Steages;


class InfoPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> TimeText;
  engine::Ref<engine::Text> WaveText;
  engine::Ref<engine::Image> PlayerHpImage;
  engine::Ref<engine::Text> PlayerHpText;
  engine::Ref<engine::Image> PlayerMpImage;
  engine::Ref<engine::Text> PlayerMpText;
  engine::Ref<engine::Image> BossHpImage;
  engine::Ref<engine::Text> BossHpText;
};

class WaveView : public engine::Behaviour {
 public:
  enum class Type : int { wave = 0, boss = 1 };
  engine::Vector3 ViewPos;
  engine::Vector3 NoViewPos;
  engine::Ref<engine::Text> WaveViewText;
  engine::Ref<engine::GameObject> BossWave;
  std::vector<engine::Ref<engine::GameObject>> viewObjs;
  engine::RoutineHandle move;

  void SetWave(int no, Type type);

 private:
  engine::Routine IEMove();
};

class WaveManager : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> waveViewPerfab;
  void SetWave(int no, WaveView::Type type);
  // Takes down the banners on screen, so that none shows behind an end panel or a hint.
  void HideBanners();
};

// The buff catalogue and its choice screen come with the skills; the battle only needs to hand
// over the table, draw an offer and show it.
class BuffShop {
 public:
  virtual ~BuffShop() = default;
  virtual void SetAllSkill(const ReadCsv::Table& buffTable) = 0;
  // Offers `count` buffs and shows the choice screen; the screen resumes time when closed.
  virtual void Offer(int count) = 0;
};

// The characters' passive skills come with the skills; the battle hands over the cells.
class PassiveSkills {
 public:
  virtual ~PassiveSkills() = default;
  virtual void Init() {}
  virtual void AddSkill(int number, int level, int extra) = 0;
};

class GamePlayManager : public engine::Behaviour {
 public:
  static inline GamePlayManager* instance = nullptr;

  // Set by whoever opens the battle scene: the stage index in the stage list.
  static inline int requestedStage = 0;
  // Replace the buff shop and passive skills; the defaults are the stand-ins below.
  static inline std::function<std::unique_ptr<BuffShop>(GamePlayManager&)> buffShopFactory;
  static inline std::function<std::unique_ptr<PassiveSkills>(GamePlayManager&)> passiveFactory;
  // Called once when the battle set-up met a content error (after its one log line).
  static inline std::function<void(const ReadCsv::ContentError&)> onSetupFailed;
  // Called when the battle ends: "clear" or "lose".
  static inline std::function<void(const std::string&)> onBattleEnd;

  engine::Ref<engine::Transform> Rect;
  engine::Ref<InfoPanel> infoPanel;
  engine::Ref<engine::GameObject> skillPanel;
  engine::Ref<Player> player;
  Steages stageData;
  int stageNO = 0;
  std::vector<std::shared_ptr<SO_Enemy>> enemyTmpList;
  std::map<int, int> enemyNameDic;
  std::map<int, RateCurve> createEnemyTimeFunc;
  float enemyCreateFloat = 1.f;
  int Wave = 1;
  int timecount_sec = 0;
  int timecount_min = 0;
  int waveTimecount_sec = 0;
  bool waveCountFlag = false;
  bool testflag = true;
  engine::RoutineHandle timeCountHandle;
  engine::RoutineHandle waveStartHandle;
  std::vector<bool> waveChangeIEList;
  engine::Ref<engine::GameObject> TargetBoss;
  engine::Ref<engine::Transform> BossTran;
  engine::Ref<engine::GameObject> iteamGround_Player;
  engine::Ref<engine::GameObject> iteamGround_Enemy;
  engine::Ref<engine::GameObject> iteamGround_Boss;
  engine::Ref<engine::Transform> enemyPerfabTran;
  std::vector<engine::Ref<engine::Transform>> EnemyPoints;
  std::vector<engine::Ref<engine::Transform>> PlayerPoints;
  std::vector<engine::Ref<engine::Button>> PlayerButtons;
  std::vector<engine::Ref<engine::Image>> PlayerButtonImages;
  std::vector<engine::Ref<IteamUI>> SkillButtonLists;
  std::vector<engine::Ref<engine::GameObject>> wayPoint;
  std::vector<engine::Ref<engine::GameObject>> skillPoint;
  std::shared_ptr<SO_Iteam> Skill;
  std::shared_ptr<SO_Iteam> saveIteam;
  bool SkillNoCost = false;
  bool mudekiFlag = false;
  int buffCount = 0;
  float BuffCost = 0;
  int GetBuffMax = 3;
  ReadCsv::Table BuffList;
  engine::Ref<engine::Button> BuffButton;
  engine::Ref<engine::GameObject> BuffPanel;
  engine::Ref<engine::Text> BuffCostText;
  engine::Ref<engine::GameObject> BuffCostParticles;
  std::vector<engine::Ref<engine::Image>> BuffCostImage;
  std::vector<engine::Color> colors;
  std::unique_ptr<BuffShop> skillManager;
  std::unique_ptr<PassiveSkills> playerSkillManager;
  engine::Ref<DamageManager> damageManager;
  ReadCsv::SO_Particle particles;
  // Effect templates by SO_Particle field name, as the scene names them.
  std::map<std::string, std::string> particleSet;
  engine::Ref<WaveManager> waveManager;
  engine::Ref<engine::GameObject> GameOver;
  engine::Ref<engine::GameObject> GameClear;
  engine::Ref<engine::GameObject> SettingPanel;

  BattleEvent<bool(Player*, SO_Iteam*)> testAction;
  BattleEvent<bool(float)> damageCountAction;
  BattleEvent<bool(engine::GameObject*)> damageInvokedAction;
  BattleEvent<bool(engine::GameObject*)> magicAction;
  BattleEvent<void(SO_Iteam*, SO_Iteam*, Stetas*)> IteamATKUp;
  BattleEvent<void(Stetas*)> CreatIteam_AddDeath;
  BattleEvent<void(Stetas*)> CreatEnemy;
  BattleEvent<void()> WaveUpOver;

  // Set-up state: false until the start-up routine has finished; `setupFailed` after a content error.
  bool ready = false;
  bool setupFailed = false;
  bool ended = false;
  // How the battle ended ("clear" or "lose"); empty while it runs.
  std::string endResult;
  // The best of the player's earlier battles on this stage, read as the battle starts.
  std::optional<StageBest> bestBefore;
  // The battle is in the records (a revived battle that ends again only raises its figures).
  bool recorded = false;
  // The account the records are kept under ("" without a login).
  static std::string RecordAccount();
  // Scaled item templates by item name (the free-standing copies the skill buttons make).
  std::map<std::string, engine::Ref<engine::GameObject>> itemTemplates;

  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;

  void FuncInit();
  void FuncGet();
  engine::Routine TimeCount();
  engine::Routine IECreateEnemy();
  engine::Routine CreateEnemy(int enemyNo, float rate, int no);
  engine::Routine CreateBoss(int no);
  engine::Routine TimeCount_Teach();
  engine::Routine IECreateEnemy_Teach();
  engine::Routine CreateEnemy_Teach(int enemyNo, float rate, int no);
  void WaveUp();
  void WaveBossEnd();
  void BuffInit();
  void BuffCostReSet();
  void BuyBuff();
  void BuffUp();
  void ResetBuffList();
  void Pause();
  void Resume();
  void OpenSetting(engine::GameObject* panel);
  void CloseSetting(engine::GameObject* panel);
  engine::Routine IEMpNoCost();
  bool FindPlayer();
  void DamageCount(float damage);
  void DamageInvoked(engine::GameObject* source);
  void MagicResetAction(engine::GameObject* obj);
  void EAttack(float atk);
  void PAttackInit(SO_Iteam* item);

  // Lanes and firing.
  void PlayerButtonInit();
  void LaneA(int k);
  void LaneB(int k);
  void SetSkill();
  void ResetAllIteamUI();

  // Pools and stage loading.
  bool EnemyInit();
  bool EnemyGroundInit();
  void CreateIteamInit(const SO_Iteam& iteam, engine::GameObject* IteamGround);
  void CreateIteamInit(const SO_Iteam& iteam, engine::GameObject* obj, engine::GameObject* IteamGround);
  engine::GameObject* SetPlayerIteam(SO_Iteam& iteam, int no, bool skillFlag);
  engine::GameObject* SetEnemyIteam(SO_Iteam& iteam, int no, bool skillFlag);
  static engine::Transform* FindPool(engine::GameObject* holder, const std::string& key);

  // The battle is over: shows the end panel, stops time and tells the listener once.
  void EndBattle(const std::string& result);
  // Logs the content error once, stops the set-up and hands it to onSetupFailed.
  void FailSetup(const ReadCsv::ContentError& error);

  float LaneLength() const;
  float ScreenLeftX() const;
  // Configured monster templates, in enemyTmpList order.
  std::vector<engine::Ref<engine::GameObject>> enemyPerfabs;
  // Projectile data of ranged summons, by the summon's item name.
  std::map<std::string, std::shared_ptr<SO_Iteam>> bullotItems;

 private:
  engine::Routine IEInit();
  void ShowStageBackdrop();
  engine::Routine TimeCountBody(bool teach);
  engine::Routine CreateEnemyBody(int enemyNo, float rate, int no, bool teach);
  engine::Routine IECreateEnemyBody(bool teach);
  const ReadCsv::Row* CurrentWaveRow() const;
  void SpawnerEnded();
  void ShowWavePanel(bool wave);
  void RefreshTime();
  bool ValidateStage();
  int stageFirstRow_ = -1;  // table row of the stage block, for error messages
};

REGISTER_COMPONENT(InfoPanel, "InfoPanel", TimeText, WaveText, PlayerHpImage, PlayerHpText, PlayerMpImage,
                   PlayerMpText, BossHpImage, BossHpText)
REGISTER_COMPONENT(WaveView, "WaveView", WaveViewText, BossWave, viewObjs)
REGISTER_COMPONENT(WaveManager, "WaveManager", waveViewPerfab)
REGISTER_COMPONENT(GamePlayManager, "GamePlayManager", Rect, infoPanel, skillPanel, player, enemyCreateFloat,
                   BossTran, iteamGround_Player, iteamGround_Enemy, iteamGround_Boss, enemyPerfabTran,
                   EnemyPoints, PlayerPoints, PlayerButtons, PlayerButtonImages, SkillButtonLists, wayPoint,
                   skillPoint, GetBuffMax, BuffButton, BuffPanel, BuffCostText, BuffCostParticles, BuffCostImage,
                   colors, damageManager, particleSet, waveManager, GameOver, GameClear, SettingPanel)
