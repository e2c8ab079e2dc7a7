// GamePlayManager: lanes and firing, stage loading and the object pools.
#include <cmath>

#include "battle/battle_trace.h"
#include "battle/battle_util.h"
#include "battle/enemy.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "data/read_csv.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/resources.h"
#include "persistence/save_manager.h"

using engine::Debug;

namespace detail_gpm_pools {

// Callers pass -1 as the row when the stage block's position in the table is not known.
ReadCsv::ContentError Error(const std::string& table, int row, int column, std::string msg) {
  ReadCsv::ContentError e;
  e.table = table;
  e.row = row;
  e.column = column;
  e.message = std::move(msg);
  return e;
}

// Without a SaveManager the mode is `nothing`, so PlayerButtonInit binds LaneA and still paints
// the button images white.
ControlleMode Mode() {
  return SaveManager::instance ? SaveManager::instance->saveData.controlleMode : ControlleMode::nothing;
}

bool Tutorial() {
  return SaveManager::instance && SaveManager::instance->saveData.ClearStage < 0;
}

}  // namespace detail_gpm_pools

// ---- lanes and firing ----

void GamePlayManager::PlayerButtonInit() {
  // The mode is read once, while the listeners are being bound. A change of mode afterwards has no
  // effect on buttons already bound.
  const ControlleMode mode = detail_gpm_pools::Mode();
  for (size_t k = 0; k < PlayerButtons.size(); ++k) {
    if (!PlayerButtons[k]) continue;
    // Each listener captures its own copy of the index, so button 2 keeps calling with 2 after the
    // loop has moved on.
    const int lane = static_cast<int>(k);
    if (mode == ControlleMode::modeB) PlayerButtons[k]->onClick.AddListener([this, lane] { LaneB(lane); });
    else PlayerButtons[k]->onClick.AddListener([this, lane] { LaneA(lane); });
  }
  if (mode != ControlleMode::modeA)
    for (auto& img : PlayerButtonImages)
      if (img) img->color = engine::Color{1, 1, 1, 1};
}

// Marks lane k by tinting the first child of its button image yellow and the others white, then
// moves the player by reparenting to PlayerPoints[k]. A k outside PlayerPoints leaves the player
// in place, though the marks are still repainted.
void GamePlayManager::LaneA(int k) {
  for (size_t i = 0; i < PlayerButtonImages.size(); ++i) {
    auto& img = PlayerButtonImages[i];
    if (!img || img->transform()->childCount() == 0) continue;
    if (auto* mark = img->transform()->GetChild(0)->gameObject()->GetComponent<engine::Image>())
      mark->color = static_cast<int>(i) == k ? engine::Color{1, 0.92156863f, 0.015686275f, 1}
                                             : engine::Color{1, 1, 1, 1};
  }
  if (player && k >= 0 && k < static_cast<int>(PlayerPoints.size()) && PlayerPoints[k]) {
    player->transform()->SetParent(PlayerPoints[k].get(), false);
    // The parent change keeps the local offset, so it is zeroed to put the player exactly on the
    // lane point.
    player->transform()->localPosition = {0, 0, 0};
  }
}

// The move has to come first: SetSkill asks the player for its lane when it places the shot.
void GamePlayManager::LaneB(int k) {
  LaneA(k);
  SetSkill();
}

void GamePlayManager::ResetAllIteamUI() {
  for (auto& b : SkillButtonLists)
    if (b) b->RefreshUI();
}

// Fires the selected Skill: checks MP, lets testAction veto, takes the cost, then moves one pooled
// object to the player's lane. The object leaves the pool simply by being reparented, which is why
// the pool's child count serves as its stock.
void GamePlayManager::SetSkill() {
  if (!Skill || !player) return;
  if (player->mp < Skill->Mp) {
    battle_util::ShortOfMp("Battle_mp_short", Skill->Mp, player->mp);
    return;
  }
  // A local owner keeps the item alive and unchanged for the whole shot, even if a subscriber
  // below assigns a different Skill.
  std::shared_ptr<SO_Iteam> item = Skill;
  engine::Transform* pool = iteamGround_Player ? FindPool(iteamGround_Player.get(), item->IteamName) : nullptr;
  if (testAction.HasSubscribers()) {
    auto r = testAction.Invoke(player.get(), item.get());
    // A subscriber that returns true ends the shot here, before any MP is taken.
    if (r && *r) return;
  }
  const float before = player->mp;
  if (!SkillNoCost) player->mp -= item->Mp;
  player->ResetPlayerMp();
  if (!pool) return;
  // Tops up while one object is still left, because CreateIteamInit prefers to clone the pool's
  // first child. With 1 child it becomes 2, one is fired and one stays behind as the next source.
  if (pool->childCount() <= 1) CreateIteamInit(*item, iteamGround_Player.get());
  if (pool->childCount() == 0) return;
  if (player->animator) player->animator->SetTrigger("attack");
  engine::GameObject* obj = pool->GetChild(0)->gameObject();
  Stetas* st = obj->GetComponent<Stetas>();
  if (st) {
    st->iteam = item;
    // SetPlayerIteam draws from the same pools and sets this flag to true, so a manual shot must
    // clear it.
    st->firedByBuff = false;
  }
  // saveIteam still holds the previous item here, so subscribers can compare it with the current
  // one; it is null until something has set it. Moving the assignment below above this call would
  // pass the same item twice.
  if (st && IteamATKUp.HasSubscribers()) IteamATKUp.Invoke(saveIteam.get(), item.get(), st);
  if (st && CreatIteam_AddDeath.HasSubscribers()) CreatIteam_AddDeath.Invoke(st);
  saveIteam = item;
  const int lane = player->Lane();
  if (st) st->roadNo = lane;
  // Lane() must be a valid index into EnemyPoints.
  obj->transform()->SetParent(EnemyPoints[lane].get(), false);
  if (st && st->Skill) st->Skill->SetEnabled(true);
  // Activated last, once the item, lane and hook changes are in place, so the object never goes
  // live with values from an earlier use.
  obj->SetActive(true);
  battle_util::PlaySE("Weapon_" + std::to_string(saveIteam->ItemNo) + "_Throw");
  BattleTrace::stats.shots += 1;
  const int slot = BattleTrace::stats.SlotOf(item->ItemNo);
  // Records the MP that actually went down, clamped at 0 in case the player's MP ended up higher
  // than before.
  BattleTrace::CountCast(slot, std::max(0.0, static_cast<double>(before) - player->mp));
  BattleTrace::Write("shot", {{"item", item->ItemNo}, {"lane", lane}, {"mp_before", before},
                              {"mp_after", player->mp}, {"slot", slot + 1}});
}

// ---- stage loading ----

engine::Transform* GamePlayManager::FindPool(engine::GameObject* holder, const std::string& key) {
  // Pools are found by name alone: the key plus a fixed suffix. The code that creates pools builds
  // the same name, so the suffix has to change everywhere together.
  if (!holder) return nullptr;
  return holder->transform()->Find(key + "物件池");
}

namespace detail_gpm_pools {

// Returns an existing pool of that name before creating one, so repeated calls add to one pool
// instead of making twins.
engine::Transform* MakePool(engine::GameObject* holder, const std::string& name) {
  if (auto* t = holder->transform()->Find(name)) return t;
  auto* obj = engine::GameObject::Create(name);
  obj->transform()->SetParent(holder->transform(), false);
  return obj->transform();
}

}  // namespace detail_gpm_pools

// Turns each allMonster entry into an SO_Enemy record, a hidden configured template and, for
// monsters with a projectile, a filled projectile pool. The first error goes to FailSetup and ends
// the load, leaving earlier entries in the lists. It has to run before ValidateStage, which looks
// monsters up in enemyNameDic, and before EnemyGroundInit, which clones enemyPerfabs.
bool GamePlayManager::EnemyInit() {
  const std::string table = "Csv/Enemy";
  auto rows = ReadCsv::MyReadCSV::Read(table);
  if (!rows) {
    FailSetup(rows.error());
    return false;
  }
  enemyTmpList.clear();
  enemyNameDic.clear();
  enemyPerfabs.clear();
  // Table row of the allMonster line, used for error messages: a block starting at row 20 gives
  // 29.
  const int allRow = stageFirstRow_ >= 0 ? stageFirstRow_ + 9 : -1;
  for (size_t i = 0; i < stageData.allMonster.size(); ++i) {
    int no = 0;
    if (!ReadCsv::ParseIntText(stageData.allMonster[i], no)) {
      FailSetup(detail_gpm_pools::Error("Csv/Steages", allRow, 1,
                                        "allMonster entry \"" + stageData.allMonster[i] +
                                            "\" is not a monster number"));
      return false;
    }
    auto row = ReadCsv::ReadEnemyRow(*rows, no, table);
    if (!row) {
      FailSetup(row.error());
      return false;
    }
    auto rec = std::make_shared<SO_Enemy>();
    rec->enemyNo = no;
    rec->name = row->name;
    rec->generationRate = row->generationRate;
    rec->hp = row->hp;
    rec->speed = row->speed;
    rec->Atk = row->Atk;
    rec->Atk_wait = row->Atk_wait;
    const std::string enemyPath = "Perfab/Enemy/Enemy_" + std::to_string(no);
    if (row->hasBullot) {
      auto b = std::make_shared<SO_Iteam>();
      b->Hp = row->bullotHp;
      b->Atk = row->bullotAtk;
      b->Speed = row->bullotSpeed;
      b->repel = row->bullotRepel;
      b->ItemNo = no;
      b->IteamPerfab = "Perfab/Enemy/Bullot/Enemy_" + std::to_string(no);
      // The added suffix keeps the projectile pool apart from the monster's own pool, which is
      // named after rec->name.
      b->IteamName = rec->name + "子彈";
      engine::GameObject* tmpl = battle_util::Template(b->IteamPerfab);
      if (!tmpl) {
        FailSetup(detail_gpm_pools::Error(table, no, 13, "missing projectile template " + b->IteamPerfab));
        return false;
      }
      rec->bullotData = b;
      engine::Transform* pool = detail_gpm_pools::MakePool(iteamGround_Enemy.get(), b->IteamName + "物件池");
      for (int c = 0; c < 10; ++c) {
        engine::GameObject* copy = engine::Instantiate(tmpl, pool);
        copy->SetActive(false);
        copy->name = b->IteamName;
        if (auto* st = copy->GetComponent<Stetas>()) {
          // All ten copies point to one shared record, so a change to it reaches every projectile
          // of this monster.
          st->iteam = b;
          st->type = Stetas::Type::道具;
        }
      }
    }
    engine::GameObject* tmpl = battle_util::Template(enemyPath);
    if (!tmpl) {
      FailSetup(detail_gpm_pools::Error(table, no, 1, "missing monster template " + enemyPath));
      return false;
    }
    // Stage values are written to a copy, which leaves the loaded template untouched.
    engine::GameObject* conf = engine::Instantiate(tmpl, enemyPerfabTran.get());
    conf->SetActive(false);
    conf->name = rec->name;
    if (auto* st = conf->GetComponent<Stetas>()) {
      st->enemy = rec;
      st->Weight = row->weight;
      st->Repel = row->repel;
    }
    // The table gives scale in percent: 150 makes the monster 1.5 times its template size.
    conf->transform()->localScale = conf->transform()->localScale * (row->scale / 100.f);
    enemyPerfabs.emplace_back(conf);
    rec->enemyPerfab = conf;
    enemyTmpList.push_back(rec);
    // Every pass either returns or appends to both lists, so i is also the position in
    // enemyTmpList and enemyPerfabs. Monsters 3 and 7 give 3→0 and 7→1; a number listed twice maps
    // to its later position.
    enemyNameDic[no] = static_cast<int>(i);
    battle_util::RegisterStageSound("Monster_" + std::to_string(no) + "_Attack");
  }
  return true;
}

// Checks every wave row during set-up and reports the first bad cell with its table row and
// column. The lambdas call FailSetup themselves, so a caller only has to return false.
bool GamePlayManager::ValidateStage() {
  const std::string table = "Csv/Steages";
  const auto& waves = stageData.waveDate;
  // Wave rows start 13 rows into the block: for a block at row 20, wave index 2 is reported as row
  // 35.
  const int first = stageFirstRow_ >= 0 ? stageFirstRow_ + 13 : -1;
  auto rowOf = [&](size_t w) { return first >= 0 ? first + static_cast<int>(w) : -1; };
  if (waves.empty()) {
    FailSetup(detail_gpm_pools::Error(table, stageFirstRow_, 0, "the stage has no wave rows"));
    return false;
  }
  if (stageData.WaveSecond <= 0) {
    FailSetup(detail_gpm_pools::Error(table, stageFirstRow_ >= 0 ? stageFirstRow_ + 1 : -1, 1,
                                      "wave length must be above 0"));
    return false;
  }
  for (size_t w = 0; w < waves.size(); ++w) {
    const auto& row = waves[w];
    auto need = [&](int col) {
      if (col < static_cast<int>(row.size())) return true;
      FailSetup(detail_gpm_pools::Error(table, rowOf(w), col, "missing column"));
      return false;
    };
    auto intAt = [&](int col, int& out) {
      if (!need(col)) return false;
      if (ReadCsv::ParseIntText(row[col], out)) return true;
      FailSetup(detail_gpm_pools::Error(table, rowOf(w), col, "not a whole number: \"" + row[col] + "\""));
      return false;
    };
    // Must precede the row[0] test below, which needs at least one cell.
    if (row.empty()) {
      FailSetup(detail_gpm_pools::Error(table, rowOf(w), 0, "empty wave row"));
      return false;
    }
    int v = 0;
    // A "B" row needs only a whole number in column 2; the monster pairs and the curve key are not
    // checked for it.
    if (row[0] == "B") {
      if (!intAt(2, v)) return false;
      continue;
    }
    if (!intAt(1, v)) return false;
    // Only a 0 in column 1 brings in the three monster and rate pairs, held in columns 2 and 3, 4
    // and 5, 6 and 7.
    if (v == 0) {
      for (int s = 0; s < 3; ++s) {
        int m = 0;
        if (!intAt(2 + 2 * s, m)) return false;
        // Monster 0 marks an unused slot, so its rate cell may be blank or absent.
        if (m == 0) continue;
        if (!enemyNameDic.count(m)) {
          FailSetup(detail_gpm_pools::Error(table, rowOf(w), 2 + 2 * s,
                                            "monster " + std::to_string(m) + " is not in allMonster"));
          return false;
        }
        float rate = 0;
        if (!need(3 + 2 * s)) return false;
        if (!ReadCsv::ParseFloatText(row[3 + 2 * s], rate)) {
          FailSetup(detail_gpm_pools::Error(table, rowOf(w), 3 + 2 * s,
                                            "not a number: \"" + row[3 + 2 * s] + "\""));
          return false;
        }
      }
    }
    // The curve key is optional: a short row or a blank cell passes.
    if (row.size() > 8 && !row[8].empty()) {
      int key = 0;
      if (!intAt(8, key)) return false;
      if (key < 0 || key > 15) {
        FailSetup(detail_gpm_pools::Error(table, rowOf(w), 8, "curve key must be 0-15"));
        return false;
      }
    }
  }
  return true;
}

// Puts 30 clones of each configured template into a pool named after the monster. Entries that
// share a name share a pool, so two of them make 60.
bool GamePlayManager::EnemyGroundInit() {
  for (size_t i = 0; i < enemyTmpList.size(); ++i) {
    engine::Transform* pool =
        detail_gpm_pools::MakePool(iteamGround_Enemy.get(), enemyTmpList[i]->name + "物件池");
    for (int c = 0; c < 30; ++c) {
      engine::GameObject* copy = engine::Instantiate(enemyPerfabs[i].get(), pool);
      copy->name = enemyTmpList[i]->name;
    }
  }
  return true;
}

// Adds one hidden copy to the item's pool. The source is the pool's first child, then the scaled
// template under the item's name, then the template at its path. If none exists, the pool is still
// created but stays empty, so callers check the child count again.
void GamePlayManager::CreateIteamInit(const SO_Iteam& iteam, engine::GameObject* IteamGround) {
  if (!IteamGround) return;
  engine::Transform* pool = detail_gpm_pools::MakePool(IteamGround, iteam.IteamName + "物件池");
  engine::GameObject* src = nullptr;
  if (pool->childCount() > 0) src = pool->GetChild(0)->gameObject();
  else if (auto it = itemTemplates.find(iteam.IteamName); it != itemTemplates.end() && it->second)
    src = it->second.get();
  else src = battle_util::Template(iteam.IteamPerfab);
  if (!src) return;
  engine::GameObject* copy = engine::Instantiate(src, pool);
  copy->SetActive(false);
  copy->name = iteam.IteamName;
}

// Clones the given object instead of searching for a source, one copy per call.
void GamePlayManager::CreateIteamInit(const SO_Iteam& iteam, engine::GameObject* obj,
                                      engine::GameObject* IteamGround) {
  if (!IteamGround || !obj) return;
  engine::Transform* pool = detail_gpm_pools::MakePool(IteamGround, iteam.IteamName + "物件池");
  engine::GameObject* copy = engine::Instantiate(obj, pool);
  copy->SetActive(false);
}

// Places a player item in lane `no` without the MP cost, hooks or trace of SetSkill. The pool must
// already exist, since a missing one returns null before any refill; `no` must be a valid index
// into EnemyPoints.
engine::GameObject* GamePlayManager::SetPlayerIteam(SO_Iteam& iteam, int no, bool skillFlag) {
  engine::Transform* pool = FindPool(iteamGround_Player.get(), iteam.IteamName);
  if (!pool) return nullptr;
  if (pool->childCount() <= 1) CreateIteamInit(iteam, iteamGround_Player.get());
  if (pool->childCount() == 0) return nullptr;
  engine::GameObject* obj = pool->GetChild(0)->gameObject();
  obj->transform()->SetParent(EnemyPoints[no].get(), false);
  if (auto* st = obj->GetComponent<Stetas>()) {
    // The lane number comes from the lane object's position among its siblings, so that order has
    // to match EnemyPoints.
    st->roadNo = obj->transform()->parent()->GetSiblingIndex();
    st->firedByBuff = true;
    if (st->Skill) st->Skill->SetEnabled(skillFlag);
  }
  obj->SetActive(true);
  return obj;
}

engine::GameObject* GamePlayManager::SetEnemyIteam(SO_Iteam& iteam, int no, bool skillFlag) {
  engine::Transform* pool = FindPool(iteamGround_Enemy.get(), iteam.IteamName);
  if (!pool) return nullptr;
  // Refills only when empty, unlike the player pools, so the last copy is handed out as it is. The
  // next call then builds one from the item's template.
  if (pool->childCount() == 0) CreateIteamInit(iteam, iteamGround_Enemy.get());
  if (pool->childCount() == 0) return nullptr;
  engine::GameObject* obj = pool->GetChild(0)->gameObject();
  obj->transform()->SetParent(EnemyPoints[no].get(), false);
  if (auto* st = obj->GetComponent<Stetas>()) {
    st->roadNo = obj->transform()->parent()->GetSiblingIndex();
    if (st->Skill) st->Skill->SetEnabled(skillFlag);
  }
  obj->SetActive(true);
  return obj;
}
