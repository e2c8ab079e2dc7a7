/*
 * Runs one battle from set-up to result. Awake starts IEInit, which loads the stage, prepares
 * monsters, boss, buffs and player, and then starts the wave clock; a failed step leaves before
 * ready is set. The clock, TimeCountBody, counts seconds, advances Wave and starts either a boss
 * or up to three spawner routines from the current table row. Clock and spawners meet in
 * waveChangeIEList, which must be empty before the next row's spawners start. EndBattle stops time
 * and records the result, and IEMpNoCost can take a loss back.
 */
#include "battle/game_play_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "battle/battle_content.h"
#include "battle/battle_trace.h"
#include "battle/battle_util.h"
#include "battle/boss.h"
#include "battle/teach_manager.h"
#include "battle/enemy.h"
#include "battle/player.h"
#include "data/read_csv.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/render.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "persistence/save_manager.h"
#include "platform/record_point.h"
#include "ui/main_ui_manager.h"

using engine::Debug;

namespace detail_gpm {

// A row too short for the column and a cell that does not parse both give the fallback: column 8
// of an eight-cell row is missing. The column must not be negative, as just the upper end is
// checked.
int CellIntOr(const ReadCsv::Row& row, int col, int fallback) {
  int v = 0;
  if (col < static_cast<int>(row.size()) && ReadCsv::ParseIntText(row[col], v)) return v;
  return fallback;
}
float CellFloatOr(const ReadCsv::Row& row, int col, float fallback) {
  float v = 0;
  if (col < static_cast<int>(row.size()) && ReadCsv::ParseFloatText(row[col], v)) return v;
  return fallback;
}

// Stand-in until the buff catalogue arrives: hands the choice screen a hand of table rows.
class StubBuffShop : public BuffShop {
 public:
  explicit StubBuffShop(GamePlayManager& gm) : gm_(gm) {}
  void SetAllSkill(const ReadCsv::Table& t) override { table_ = t; }
  void Offer(int count) override {
    std::vector<std::string> names;
    const int rows = static_cast<int>(table_.size());
    // Draws start at index 1, so row 0 is never offered, and they are independent, so one name can
    // come up twice. With fewer than two rows the list stays empty.
    for (int i = 0; i < count && rows > 1; ++i) {
      const auto& row = table_[engine::Random::Range(1, rows)];
      names.push_back(row.size() > 1 ? row[1] : row.empty() ? std::string() : row[0]);
    }
    if (gm_.skillPanel) {
      if (auto* panel = gm_.skillPanel->GetComponent<BuffChoicePanel>()) panel->Show(names);
      else gm_.skillPanel->SetActive(true);
    }
  }

 private:
  GamePlayManager& gm_;
  ReadCsv::Table table_;
};

class StubPassiveSkills : public PassiveSkills {
 public:
  void AddSkill(int number, int level, int extra) override {
    if (number != 0)
      Debug::Log("passive skill " + std::to_string(number) + " level " + std::to_string(level) +
                 " extra " + std::to_string(extra));
  }
};

}  // namespace detail_gpm

// ---- lifecycle ----

void GamePlayManager::Awake() {
  // A second manager removes itself before it touches shared state or starts a set-up of its own.
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
  for (const auto& [field, path] : particleSet)
    if (field == "Hit_player_01") particles.Hit_player_01 = path;
  StartRoutine(IEInit());
}

void GamePlayManager::OnDisable() {
  StopRoutine(timeCountHandle);
  Wave = 1;
}

void GamePlayManager::OnDestroy() {
  // The comparison matters when a duplicate is destroyed: it must not clear the pointer to the
  // manager still running.
  if (instance == this) instance = nullptr;
}

void GamePlayManager::FailSetup(const ReadCsv::ContentError& error) {
  // The first error is the one reported; later calls neither log nor reach onSetupFailed.
  if (setupFailed) return;
  setupFailed = true;
  Debug::LogError(error.ToString());
  if (onSetupFailed) onSetupFailed(error);
}

// Lane 0 stands for all lanes, and 1 is returned when either end is missing. IEInit moves the
// monster ends to the screen edge, so a length taken earlier can differ from one taken later.
float GamePlayManager::LaneLength() const {
  if (EnemyPoints.empty() || PlayerPoints.empty() || !EnemyPoints[0] || !PlayerPoints[0]) return 1.f;
  return engine::Vector3::Distance(EnemyPoints[0]->position(), PlayerPoints[0]->position());
}

void GamePlayManager::ShowStageBackdrop() {
  // Screen shake on boss hits is a preference ("battle.screenShake": false turns it off).
  engine::ScreenShake::enabled = engine::Settings::GetBool("battle.screenShake", true);
  // Each map has its own backdrop with its lanes; the tutorial (map 0) plays on the first.
  engine::GameObject* bg = engine::GameObject::Find("Background");
  auto* sr = bg ? bg->GetComponent<engine::SpriteRenderer>() : nullptr;
  if (!sr) return;
  // The clamp keeps the number within 1 to 10: map 0 uses Stage_1 and map 12 would use Stage_10.
  // If the image does not exist, the present sprite stays.
  const std::string path = "Image/Battle/Stage_" + std::to_string(std::clamp(stageData.map, 1, 10));
  if (engine::Resources::Exists(path)) sr->sprite = engine::Resources::LoadSprite(path);
}

engine::Routine GamePlayManager::IEInit() {
  // Waiting out the frame lets values set on the manager right after Awake, such as requestedStage
  // or a factory, arrive before they are read below.
  co_await engine::WaitEndOfFrame();
  Debug::Log("Game_4_GamePlayStart");
  RecordPointManager::RecordNormalEvent("Game_4_GamePlayStart", {"GamePlayStart"}, {"GamePlayStart"});
  BattleTrace::ResetStats();

  stageNO = requestedStage;
  // Read before this battle adds its own result, so it still holds the earlier best when the
  // battle ends.
  bestBefore = BattleRecords::Best(RecordAccount(), stageNO);
  recorded = false;
  auto stages = LoadStageList();
  if (!stages) {
    FailSetup(stages.error());
    co_return;
  }
  // The stage number is a zero-based index: a list of 30 stages accepts 0 to 29.
  if (stageNO < 0 || stageNO >= static_cast<int>(stages->list.size())) {
    ReadCsv::ContentError e;
    e.table = "Csv/Steages";
    e.message = "no stage index " + std::to_string(stageNO) + " (the list has " +
                std::to_string(stages->list.size()) + ")";
    FailSetup(e);
    co_return;
  }
  stageData = stages->list[stageNO];
  stageFirstRow_ = stages->firstRows[stageNO];
  ShowStageBackdrop();

  if (!EnemyInit()) co_return;
  if (!ValidateStage()) co_return;

  // The stage's own sounds; the stage map registers them too when it starts a stage, and a
  // second registration changes nothing.
  for (const char* key : {"Stage_Default", "Stage_boss_SE1", "Stage_boss_SE2", "Stage_buff_button", "Stage_Get_buff",
                          "Stage_GameOver", "Stage_Claer"})
    battle_util::RegisterStageSound(key);
  battle_util::RegisterStageSound(stageData.Bgm);
  battle_util::RegisterStageSound(stageData.BBgm);
  battle_util::PlayMusic(stageData.Bgm);

  FuncInit();
  if (!EnemyGroundInit()) co_return;
  if (!BossInit::SetupStage(*this)) co_return;
  BuffInit();
  // BuffInit returns nothing, so a failure reported during it shows up just in this flag.
  if (setupFailed) co_return;
  playerSkillManager = passiveFactory ? passiveFactory(*this)
                                      : std::make_unique<detail_gpm::StubPassiveSkills>();
  playerSkillManager->Init();
  if (damageManager) damageManager->Init();

  buffCount = 0;
  BuffCostReSet();
  PlayerButtonInit();

  // Monsters enter at the left edge of the view.
  float left = ScreenLeftX();
  for (auto& p : EnemyPoints) {
    if (!p) continue;
    // Only x is replaced, so each lane keeps its height, while z becomes 0.
    engine::Vector3 pos = p->position();
    p->SetPosition({left, pos.y, 0.f});
  }

  SaveManager* save = SaveManager::instance;
  for (size_t i = 0; i < SkillButtonLists.size(); ++i) {
    if (!SkillButtonLists[i]) continue;
    // Without a save, or with more buttons than saved items, the button is still initialised, with
    // a null item.
    std::shared_ptr<SO_Iteam> item = save && i < save->skillIteams.size() ? save->skillIteams[i] : nullptr;
    if (!SkillButtonLists[i]->Init(item)) co_return;
    if (item) BattleTrace::SetSlot(static_cast<int>(i), item->IteamName, item->ItemNo, item->type == ReadCsv::IteamType::召喚);
  }
  if (!SkillButtonLists.empty() && SkillButtonLists[0]) SkillButtonLists[0]->SetFirst();

  // A missing player does not fail the set-up: the battle goes on, and the methods that need a
  // player return early.
  if (FindPlayer()) {
    if (!player->Init()) co_return;
    // Priced again now that the maximum MP is known; before it the first draw would be free.
    BuffCostReSet();
    player->ResetPlayerMp();
  }

  // The player sees the battle before it starts: the loading screen that brought them here
  // closes now that the stage is set, and the battle's clock waits until it has gone.
  if (MainUIManager* ui = MainUIManager::instance) {
    ui->Close_GamePlay();
    if (ui->LoadingShown()) {
      engine::Time::timeScale = 0.f;
      // The wait also ends if the UI manager itself goes away; otherwise time would stay stopped
      // with nothing left to release it.
      auto gone = engine::WaitUntil([] { return !MainUIManager::instance || !MainUIManager::instance->LoadingShown(); });
      co_await gone;
    }
  }
  engine::Time::timeScale = 1.f;
  mudekiFlag = false;
  ready = true;

  co_await engine::WaitSeconds(1.f);

  // No save counts as tutorial done. TeachManager::Begin is called in both cases, but the tutorial
  // clock starts only if the tutorial is not done and Begin returned false, so at most one clock
  // starts here.
  const bool tutorialDone = !save || save->saveData.ClearStage >= 0;
  // The tutorial manager comes with the tutorial; until then its stage runs the tutorial clock.
  if (tutorialDone) timeCountHandle = StartRoutine(TimeCount());
  if (!TeachManager::Begin(*this) && !tutorialDone) timeCountHandle = StartRoutine(TimeCount_Teach());
}

bool GamePlayManager::FindPlayer() {
  // The scene is searched only while the reference is empty; a player found once is reused.
  if (!player) {
    if (auto* p = engine::FindObjectOfType<Player>()) player = engine::Ref<Player>(p);
  }
  if (!player) {
    Debug::Log("還是找不到");
    return false;
  }
  return true;
}

// Without a camera the first lane's own x is used, so IEInit then lines the other lanes up with
// lane 0.
float GamePlayManager::ScreenLeftX() const {
  if (auto* cam = battle_util::MainCamera()) return cam->ScreenToWorldPoint({0.f, 0.f, 0.f}).x;
  return EnemyPoints.empty() || !EnemyPoints[0] ? 0.f : EnemyPoints[0]->position().x;
}

// ---- curves ----

void GamePlayManager::FuncInit() { createEnemyTimeFunc = BuildRateCurves(); }

void GamePlayManager::FuncGet() {
  const ReadCsv::Row* row = CurrentWaveRow();
  // A missing, short or empty entry leaves enemyCreateFloat at its last value, so the spawn rate
  // carries on unchanged.
  if (!row || row->size() <= 8 || (*row)[8].empty()) return;
  // A 0 in the cell asks for a random curve, while text that is not a number falls back to curve
  // 1.
  int c = detail_gpm::CellIntOr(*row, 8, 1);
  // A random pick never reaches the last two curves.
  int key = c != 0 ? c : engine::Random::Range(1, static_cast<int>(createEnemyTimeFunc.size()) - 1);
  auto it = createEnemyTimeFunc.find(key);
  if (it == createEnemyTimeFunc.end()) return;
  float x = static_cast<float>(std::floor(waveTimecount_sec / stageData.WaveSecond) * 10.0);
  enemyCreateFloat = it->second(x);
}

const ReadCsv::Row* GamePlayManager::CurrentWaveRow() const {
  // Wave counts from 1 and rows from 0, so wave 1 reads row 0. Past either end the result is null,
  // which callers must check.
  int i = Wave - 1;
  if (i < 0 || i >= static_cast<int>(stageData.waveDate.size())) return nullptr;
  return &stageData.waveDate[i];
}

// ---- wave clock ----

void GamePlayManager::RefreshTime() {
  if (!infoPanel || !infoPanel->TimeText) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d : %02d", timecount_min, timecount_sec);
  infoPanel->TimeText->text = buf;
}

// Switches the parents of the text and the bar, so whatever is grouped with them appears and
// vanishes too. The wave counter and the boss bar take turns.
void GamePlayManager::ShowWavePanel(bool wave) {
  if (!infoPanel) return;
  if (infoPanel->WaveText && infoPanel->WaveText->transform()->parent())
    infoPanel->WaveText->transform()->parent()->gameObject()->SetActive(wave);
  if (infoPanel->BossHpImage && infoPanel->BossHpImage->transform()->parent())
    infoPanel->BossHpImage->transform()->parent()->gameObject()->SetActive(!wave);
}

engine::Routine GamePlayManager::TimeCount() { return TimeCountBody(false); }
engine::Routine GamePlayManager::TimeCount_Teach() { return TimeCountBody(true); }

// Shared body of both clocks. The tutorial one differs in using the tutorial spawners and in
// opening with the banner for wave 1.
engine::Routine GamePlayManager::TimeCountBody(bool teach) {
  timecount_sec = timecount_min = waveTimecount_sec = 0;
  const int rows = static_cast<int>(stageData.waveDate.size());
  if (infoPanel && infoPanel->WaveText)
    infoPanel->WaveText->text = std::to_string(Wave) + " / " + std::to_string(rows);
  RefreshTime();
  waveStartHandle = StartRoutine(teach ? IECreateEnemy_Teach() : IECreateEnemy());
  waveCountFlag = testflag = true;
  if (waveManager) waveManager->SetWave(teach ? 1 : Wave, WaveView::Type::wave);
  BattleTrace::stats.waves = Wave;
  BattleTrace::WaveStarted(engine::Time::time);
  BattleTrace::Write("wave", {{"wave", Wave}});

  const double waveSecond = stageData.WaveSecond;
  // An ended battle holds the clock without leaving it: a revive takes a lost battle back.
  while (gameObject()->activeInHierarchy()) {
    co_await engine::WaitSeconds(1.f);
    if (ended) continue;
    timecount_sec += 1;
    if (waveCountFlag) waveTimecount_sec += 1;
    if (timecount_sec == 60) {
      timecount_sec = 0;
      timecount_min += 1;
    }
    // WaveBossEnd lowers testflag. Zeroing the wave seconds here also makes the test below succeed
    // in this same tick, so the next wave follows at once if TargetBoss is empty.
    if (!testflag) {
      ShowWavePanel(true);
      waveTimecount_sec = 0;
      waveCountFlag = testflag = true;
    }
    if (!TargetBoss && std::fmod(static_cast<double>(waveTimecount_sec), waveSecond) == 0.0) {
      // The last row belongs to the end boss. With 10 rows, wave 8 goes to 9 through WaveUp, and
      // wave 9 goes to 10 in the other branch, where CreateBoss reads the tenth row.
      if (Wave < rows - 1) {
        WaveUp();
      } else {
        Wave += 1;
        BattleTrace::stats.waves = Wave;
        BattleTrace::WaveStarted(engine::Time::time);
        StartRoutine(CreateBoss(2));
      }
      // Zero is a multiple of the wave length, so the second test below passes in this tick and
      // starts the row just entered.
      waveTimecount_sec = 0;
    }
    if (ended) continue;
    if (std::fmod(static_cast<double>(waveTimecount_sec), waveSecond) == 0.0 && !TargetBoss) {
      const ReadCsv::Row* row = CurrentWaveRow();
      // A "B" in the first cell marks a road boss; other rows release monsters.
      if (row && !row->empty() && (*row)[0] == "B") {
        waveTimecount_sec = 0;
        StartRoutine(CreateBoss(1));
      } else if (row) {
        while (!waveChangeIEList.empty()) co_await engine::WaitEndOfFrame();
        // Reached once the spawners of the previous wave have taken out their entries. This
        // routine is the clock itself, so time spent waiting for them is not counted.
        waveTimecount_sec = 0;
        waveStartHandle = StartRoutine(teach ? IECreateEnemy_Teach() : IECreateEnemy());
      }
    }
    RefreshTime();
  }
}

engine::Routine GamePlayManager::IECreateEnemy() { return IECreateEnemyBody(false); }
engine::Routine GamePlayManager::IECreateEnemy_Teach() { return IECreateEnemyBody(true); }

engine::Routine GamePlayManager::IECreateEnemyBody(bool teach) {
  const ReadCsv::Row* row = CurrentWaveRow();
  // Only a 0 in cell 1 starts spawners; a missing or unreadable cell becomes -1 and starts none.
  // The three slots take their monster from cells 2, 4 and 6 and their rate from 3, 5 and 7.
  if (row && detail_gpm::CellIntOr(*row, 1, -1) == 0) {
    waveChangeIEList.clear();
    for (int s = 0; s < 3; ++s) {
      int m = detail_gpm::CellIntOr(*row, 2 + 2 * s, 0);
      if (m == 0) continue;
      auto it = enemyNameDic.find(m);
      if (it == enemyNameDic.end()) continue;  // refused at set-up already
      float rate = detail_gpm::CellFloatOr(*row, 3 + 2 * s, 0.f);
      // Must come before StartRoutine: a spawner that ends at once removes an entry, and one added
      // afterwards would remain and hold the clock forever.
      waveChangeIEList.push_back(true);
      StartRoutine(teach ? CreateEnemy_Teach(it->second, rate, s) : CreateEnemy(it->second, rate, s));
    }
  }
  // A co_await is what makes this body a coroutine; without it the function would have to build
  // and return a Routine itself.
  co_await engine::NextFrame();
}

engine::Routine GamePlayManager::CreateEnemy(int enemyNo, float rate, int no) {
  return CreateEnemyBody(enemyNo, rate, no, false);
}
engine::Routine GamePlayManager::CreateEnemy_Teach(int enemyNo, float rate, int no) {
  return CreateEnemyBody(enemyNo, rate, no, true);
}

engine::Routine GamePlayManager::CreateEnemyBody(int enemyNo, float rate, int no, bool teach) {
  const double start = battle_util::NowExact();
  // One step more every five waves: waves 1 to 5 give 1, waves 6 to 10 give 2. It scales the rate,
  // not the number released per turn.
  const int count = static_cast<int>((Wave - 1) * 0.2 + 1.0);
  // at() throws for an unknown number, so enemyNo has to be a key of enemyTmpList.
  std::shared_ptr<SO_Enemy> rec = enemyTmpList.at(enemyNo);
  const float waveSecond = stageData.WaveSecond;
  // The halved rate matters for the first end test alone. A spawner starts at wave second 0, so
  // the block in the loop replaces the interval before the first release. With generationRate 1,
  // rate 0.5, count 1 and curve 1, it goes from 4 seconds to 2.
  float p = rec->generationRate * 0.5f * rate * count;
  FuncGet();
  float interval = 1.f / (p * enemyCreateFloat);
  while (true) {
    // A zero rate would never release anything and never end; it ends at once instead.
    if (!std::isfinite(interval) || interval <= 0.f ||
        static_cast<int>(battle_util::NowExact() - start) >= static_cast<int>(waveSecond - interval)) {
      // Spawning stops one interval before the wave is over: with a 60-second wave and an interval
      // of 2.5, from second 57 on. The entry must be given back on each way out, or the clock
      // would wait for it forever.
      SpawnerEnded();
      co_return;
    }
    // The curve is read again at sixths of the wave, seconds 0, 10, 20 and so on for 60. A pass
    // that falls between them keeps the old interval.
    if (std::fmod(static_cast<float>(waveTimecount_sec), waveSecond / 6.f) == 0.f) {
      FuncGet();
      interval = 1.f / (rec->generationRate * rate * count * enemyCreateFloat);
      if (!teach)
        Debug::Log("wave " + std::to_string(waveTimecount_sec) + "/" + std::to_string(waveSecond) +
                   " curve " + std::to_string(enemyCreateFloat) + " rate " + std::to_string(rate) +
                   " interval " + std::to_string(interval));
      // The new curve value can be zero, which makes the interval infinite, so the check is
      // repeated before the wait.
      if (!std::isfinite(interval) || interval <= 0.f) {
        SpawnerEnded();
        co_return;
      }
    }
    engine::Transform* pool = iteamGround_Enemy ? FindPool(iteamGround_Enemy.get(), rec->name) : nullptr;
    // Idle monsters are the children of their pool, so taking one means moving it to a lane. If
    // none is free, this turn releases nothing and the loop tries again an interval later.
    if (pool && pool->childCount() > 0) {
      engine::GameObject* obj = pool->GetChild(0)->gameObject();
      // The upper bound is exclusive, giving lanes 0 to 2, so EnemyPoints needs at least three
      // entries. The tutorial keeps to lane 1.
      int r = teach ? 1 : engine::Random::Range(0, 3);
      obj->transform()->SetParent(EnemyPoints[r].get(), false);
      // Activated after the move, so code that runs on enabling already finds the monster under
      // its lane.
      obj->SetActive(true);
      BattleTrace::Write("spawn", {{"monster", rec->enemyNo}, {"lane", r}, {"slot", no},
                                   {"interval", interval}});
      if (CreatEnemy.HasSubscribers())
        if (auto* st = obj->GetComponent<Stetas>()) CreatEnemy.Invoke(st);
    }
    co_await engine::WaitSeconds(interval);
  }
}

void GamePlayManager::SpawnerEnded() {
  // Entries carry no identity and just their number counts, so removing the first is right
  // whichever spawner has ended.
  if (!waveChangeIEList.empty()) waveChangeIEList.erase(waveChangeIEList.begin());
}

// The argument is the kind, 1 for a road boss and 2 for the end boss; which boss it is comes from
// cell 2 of the row.
engine::Routine GamePlayManager::CreateBoss(int no) {
  const ReadCsv::Row* row = CurrentWaveRow();
  int bossNo = row ? detail_gpm::CellIntOr(*row, 2, 0) : 0;
  if (waveManager) waveManager->SetWave(bossNo, WaveView::Type::boss);
  if (WaveUpOver.HasSubscribers()) WaveUpOver.Invoke();
  // With nothing under BossTran the target is cleared. A road boss then amounts to its banner and
  // sound, and the clock counts on to the next wave.
  TargetBoss = BossTran && BossTran->childCount() > 0
                   ? engine::Ref<engine::GameObject>(BossTran->GetChild(0)->gameObject())
                   : engine::Ref<engine::GameObject>();
  battle_util::PlaySE("Stage_boss_SE" + std::to_string(no));
  // Marked while the boss is still waiting to be activated, so it knows its role when it is
  // switched on below.
  if (no == 2 && TargetBoss)
    if (auto* b = TargetBoss->GetComponent<Boss>()) b->EndBoss = true;
  BattleTrace::Write("boss", {{"boss", bossNo}, {"kind", no == 2 ? "end" : "road"}});
  co_await engine::WaitEndOfFrame();
  if (TargetBoss) {
    TargetBoss->SetActive(true);
    ShowWavePanel(false);
    if (no == 2) battle_util::PlayMusic(stageData.BBgm);
  } else if (no == 2) {
    // The bosses come later: reaching the end boss ends the stage as cleared.
    battle_util::PlaySE("Stage_Claer");
    EndBattle("clear");
  }
}

// Moves the number, label and banner on but starts no monsters; the clock does that later in the
// same tick.
void GamePlayManager::WaveUp() {
  Wave += 1;
  BattleTrace::stats.waves = Wave;
  if (infoPanel && infoPanel->WaveText)
    infoPanel->WaveText->text =
        std::to_string(Wave) + " / " + std::to_string(stageData.waveDate.size());
  if (WaveUpOver.HasSubscribers()) WaveUpOver.Invoke();
  if (waveManager) waveManager->SetWave(Wave, WaveView::Type::wave);
  BattleTrace::WaveStarted(engine::Time::time);
  BattleTrace::Write("wave", {{"wave", Wave}});
}

// The clock picks this up on its next tick and does the switch back itself, so the panel changes
// up to a second later.
void GamePlayManager::WaveBossEnd() { testflag = false; }

void GamePlayManager::EndBattle(const std::string& result) {
  // The first result stands: a loss reported after a clear changes nothing.
  if (ended) return;
  ended = true;
  endResult = result;
  engine::Time::timeScale = 0.f;
  BattleTrace::stats.result = result;
  BattleTrace::WavesUpTo(engine::Time::time);
  // exchange hands over the old flag and raises it, so Add gets false for the first ending and
  // true for another one after a revive. The stats must be complete by now, hence the WavesUpTo
  // call before it.
  BattleRecords::Add(RecordAccount(), stageNO, BattleTrace::stats, std::exchange(recorded, true));
  if (result == "clear" && GameClear) GameClear->SetActive(true);
  if (result == "lose" && GameOver) GameOver->SetActive(true);
  BattleTrace::Write("end", {{"result", result}});
  // Called last, so the listener finds the result, records and screens already in place.
  if (onBattleEnd) onBattleEnd(result);
}

std::string GamePlayManager::RecordAccount() { return SaveManager::instance ? SaveManager::instance->account : std::string(); }

// ---- buff draw sale ----

void GamePlayManager::BuffInit() {
  auto table = ReadCsv::MyReadCSV::Read("Csv/Buff");
  // A missing table is just a warning; the battle continues with whatever BuffList holds.
  if (table) BuffList = std::move(*table);
  else Debug::LogWarning(table.error().ToString());
  skillManager = buffShopFactory ? buffShopFactory(*this)
                                 : std::make_unique<detail_gpm::StubBuffShop>(*this);
  skillManager->SetAllSkill(BuffList);
  if (BuffButton) BuffButton->onClick.AddListener([this] { BuyBuff(); });
}

void GamePlayManager::BuffCostReSet() {
  float mpMax = player ? player->mpMax : 0.f;
  // The share of maximum MP starts at about 56%, is about 80% after one purchase, and reaches the
  // cap of 100% from the second on, where the formula gives 104%. Without a player the price is 0.
  BuffCost = std::floor(mpMax * std::min(((buffCount - 1) * 0.3f + 1.f) * 0.8f, 1.f));
  if (BuffCostText) BuffCostText->text = std::to_string(static_cast<int>(BuffCost));
}

void GamePlayManager::BuyBuff() {
  if (!player || !player->stetas || player->stetas->Hp <= 0) return;
  if (player->mp < BuffCost) {
    battle_util::ShortOfMp("Battle_buff_short", BuffCost, player->mp);
    return;
  }
  const float before = player->mp;
  // The offer is filled in before the panel is switched on, so the screen opens with its choices
  // ready. Time stays stopped until a choice sets it running.
  skillManager->Offer(GetBuffMax);
  player->mp -= BuffCost;
  player->ResetPlayerMp();
  if (skillPanel) skillPanel->SetActive(true);
  engine::Time::timeScale = 0.f;
  BattleTrace::stats.buffs_bought += 1;
  BattleTrace::stats.mp_buffs += before - player->mp;
  // Logged before BuffUp and the new price, hence the count plus one and the price actually paid.
  BattleTrace::Write("buff_buy", {{"price", BuffCost}, {"mp", before}, {"mp_max", player->mpMax},
                                  {"count", buffCount + 1}});
  // Has to precede BuffCostReSet, which works out the next price from buffCount.
  BuffUp();
  BuffCostReSet();
}

void GamePlayManager::BuffUp() {
  battle_util::PlaySE("Stage_buff_button");
  buffCount += 1;
  if (BuffPanel) {
    if (BuffPanel->transform()->childCount() > 0)
      if (auto* t = BuffPanel->transform()->GetChild(0)->gameObject()->GetComponent<engine::Text>())
        t->text = "+" + std::to_string(buffCount);
    BuffPanel->SetActive(true);
  }
}

// A draw without a price: MP, buffCount and the purchase statistics stay as they are.
void GamePlayManager::ResetBuffList() {
  skillManager->Offer(GetBuffMax);
  if (skillPanel) skillPanel->SetActive(true);
  engine::Time::timeScale = 0.f;
}

// ---- pause, settings, revive ----

void GamePlayManager::Pause() { engine::Time::timeScale = 0.f; }
void GamePlayManager::Resume() { engine::Time::timeScale = 1.f; }

void GamePlayManager::OpenSetting(engine::GameObject* panel) {
  engine::Time::timeScale = 0.f;
  if (!panel) return;
  // The pause screen opens on its first page.
  if (engine::Transform* page = panel->transform()->Find("StatsPage")) page->gameObject()->SetActive(false);
  panel->SetActive(true);
}

void GamePlayManager::CloseSetting(engine::GameObject* panel) {
  battle_util::PlaySE("Home_page_button_Close");
  engine::Time::timeScale = 1.f;
  if (panel) panel->SetActive(false);
}

engine::Routine GamePlayManager::IEMpNoCost() {
  Debug::Log("死亡測試");
  // The revive takes the battle back from its loss: the clock runs on and a later loss ends it again.
  if (ended && endResult == "lose") {
    // Only a loss can be undone. The recorded flag stays raised, so the next ending is passed on
    // as a repeat of this battle, and timeScale, which EndBattle set to 0, is not changed here.
    ended = false;
    endResult.clear();
    BattleTrace::stats.result.clear();
  }
  // Both flags hold for the five seconds of the wait below and are then lowered together.
  SkillNoCost = mudekiFlag = true;
  // The revive shockwave of the buff catalogue; a battle without its template goes without.
  if (engine::GameObject* wave = battle_util::Template("Perfab/Skill/ReAliveAttack")) {
    engine::GameObject* copy = engine::Instantiate(wave, transform());
    copy->SetActive(true);
  }
  co_await engine::WaitSeconds(5.f);
  SkillNoCost = mudekiFlag = false;
}

// ---- hooks raised for others ----

void GamePlayManager::DamageCount(float damage) {
  if (damageCountAction.HasSubscribers()) damageCountAction.Invoke(damage);
}
void GamePlayManager::DamageInvoked(engine::GameObject* source) {
  if (damageInvokedAction.HasSubscribers()) damageInvokedAction.Invoke(source);
}
void GamePlayManager::MagicResetAction(engine::GameObject* obj) {
  if (magicAction.HasSubscribers()) magicAction.Invoke(obj);
}

void GamePlayManager::EAttack(float atk) {
  if (!player || !player->stetas) return;
  // Hp can drop below zero here; BuyBuff counts that as dead too, since it tests for zero or less.
  player->stetas->Hp -= atk;
  player->ResetPlayerHp();
}

void GamePlayManager::PAttackInit(SO_Iteam* item) {
  // Spending the last MP is allowed: a cost of 20 with 20 MP passes and leaves 0.
  if (!player || !item || player->mp < item->Mp) return;
  player->mp -= item->Mp;
  player->ResetPlayerMp();
  engine::Transform* pool = iteamGround_Player ? FindPool(iteamGround_Player.get(), item->IteamName) : nullptr;
  if (!pool || pool->childCount() == 0) return;
  engine::GameObject* obj = pool->GetChild(0)->gameObject();
  // The object becomes a sibling of the player, not a child, so it does not follow the player's
  // own movement.
  obj->transform()->SetParent(player->transform()->parent(), false);
  obj->SetActive(true);
}
