/*
 * Applies numbered passive skills through a table of handlers that take two parameters. FuncInit
 * fills the table and has to run before AddSkill, which looks up the kind and calls its handler.
 * Some handlers change the button items or the player at once, so those must already be in place.
 * Others register callbacks on the game manager's events and take effect when these are raised.
 * Items are picked by type or attribute, and the chance-based kinds compare y with a roll.
 */
#include "skills/player_skill_manager.h"

#include <set>

#include "battle/player.h"
#include "engine/random.h"
#include "persistence/save_manager.h"
#include "skills/buff_manager.h"

// Selector 0 accepts every item type; a value outside 0-3 matches nothing, so the skill then has
// no effect.
bool PlayerSkillManager::KindSelected(int x, ReadCsv::IteamType type) {
  switch (x) {
    case 0: return true;
    case 1: return type == ReadCsv::IteamType::武具;
    case 2: return type == ReadCsv::IteamType::魔法;
    case 3: return type == ReadCsv::IteamType::召喚;
    default: return false;
  }
}

// Selectors 1-6 name one attribute, and 7-12 cover the six possible pairs of 火, 雷, 風 and 水. Unlike
// KindSelected, 0 matches nothing here.
bool PlayerSkillManager::AttributeSelected(int x, ReadCsv::AttributesType a) {
  using A = ReadCsv::AttributesType;
  switch (x) {
    case 1: return a == A::刃;
    case 2: return a == A::打;
    case 3: return a == A::火;
    case 4: return a == A::雷;
    case 5: return a == A::風;
    case 6: return a == A::水;
    case 7: return a == A::雷 || a == A::火;
    case 8: return a == A::水 || a == A::風;
    case 9: return a == A::風 || a == A::雷;
    case 10: return a == A::火 || a == A::水;
    case 11: return a == A::雷 || a == A::水;
    case 12: return a == A::風 || a == A::火;
    default: return false;
  }
}

int PlayerSkillManager::Roll() { return roll ? roll() : engine::Random::Range(0, 100); }

// Hands over the live item behind each button, so a handler's change persists. Buttons without an
// item are skipped.
void PlayerSkillManager::ForEachItem(const std::function<void(SO_Iteam&, IteamUI&)>& fn) {
  for (auto& b : gm_.SkillButtonLists)
    if (b && b->iteamData) fn(*b->iteamData, *b);
}

void PlayerSkillManager::AddSkill(int number, int x, int y) {
  // An empty skill cell reads as 0: the character has no skill at that level.
  if (number == 0) return;
  // The result can be dropped because a failure has already been reported through FailSetup.
  AddPlayerSkill(number, x, y);
}

bool PlayerSkillManager::AddPlayerSkill(int SkillNo, int x, int y) {
  auto it = skillFunc.find(SkillNo);
  if (it == skillFunc.end()) {
    ReadCsv::ContentError e;
    e.table = "Csv/Charater";
    SaveManager* save = SaveManager::instance;
    if (save && !save->TargetCharater.empty()) ReadCsv::ParseIntText(save->TargetCharater[0], e.row);
    e.message = "passive skill kind " + std::to_string(SkillNo) + " is not one of 1-20";
    gm_.FailSetup(e);
    return false;
  }
  it->second(x, y);
  // Recorded only after the handler has run; a kind applied twice appears twice.
  UsedSkillNo.push_back(SkillNo);
  return true;
}

void PlayerSkillManager::FuncInit() {
  using ReadCsv::IteamType;
  skillFunc.clear();
  GamePlayManager* gmp = &gm_;
  // Looks the player up at each call, so callbacks that run later see the current player or null.
  auto player = [gmp]() -> Player* { return gmp->player ? gmp->player.get() : nullptr; };
  auto fire = [gmp](SO_Iteam* item, Player* p) {
    BuffManager* bm = BuffManager::instance;
    if (!bm || !item || !p) return;
    std::shared_ptr<SO_Iteam> shared;
    // Events pass a raw item pointer while Fire takes a shared one, so the owning button is
    // searched for. An item on no button is copied instead of giving the raw pointer a second
    // owner.
    for (auto& b : gmp->SkillButtonLists)
      if (b && b->iteamData.get() == item) shared = b->iteamData;
    if (!shared) shared = std::make_shared<SO_Iteam>(*item);
    bm->Fire(shared, p->Lane(), true);
  };

  skillFunc[1] = [this](int x, int y) {
    ForEachItem([&](SO_Iteam& it, IteamUI&) { if (KindSelected(x, it.type)) it.atkUp += y; });
  };
  skillFunc[2] = [this](int x, int y) {
    ForEachItem([&](SO_Iteam& it, IteamUI&) { if (AttributeSelected(x, it.attributesType)) it.atkUp += y; });
  };
  skillFunc[3] = [this](int x, int y) {
    ForEachItem([&](SO_Iteam& it, IteamUI& ui) {
      if (!KindSelected(x, it.type)) return;
      // Cuts a percentage of the current cost, so repeated skills compound: 100 with y = 10 gives
      // 90, then 81.
      it.Mp -= it.Mp * y / 100.f;
      ui.RefreshUI();
    });
  };
  skillFunc[4] = [this](int x, int y) {
    ForEachItem([&](SO_Iteam& it, IteamUI& ui) {
      if (!AttributeSelected(x, it.attributesType)) return;
      it.Mp -= it.Mp * y / 100.f;
      ui.RefreshUI();
    });
  };
  skillFunc[5] = [this, fire](int x, int y) {
    // The callback captures this, so the manager must stay alive for as long as the event can call
    // it.
    gm_.testAction.Add(
        [this, fire, x, y](Player* p, SO_Iteam* item) {
          // Equality passes: y = 30 succeeds on rolls 0 to 30. The roll comes last, so items that
          // don't match draw no number.
          if (item && KindSelected(x, item->type) && y >= Roll()) fire(item, p);
          return false;
        },
        this);
  };
  skillFunc[6] = [this, fire](int x, int y) {
    gm_.testAction.Add(
        [this, fire, x, y](Player* p, SO_Iteam* item) {
          if (item && AttributeSelected(x, item->attributesType) && y >= Roll()) fire(item, p);
          return false;
        },
        this);
  };
  skillFunc[7] = [gmp](int x, int) { gmp->GetBuffMax += x; };
  skillFunc[8] = [player](int x, int) {
    // The set counts distinct item types: two of one type and one of another with x = 5 add 10.
    std::set<int> kinds;
    if (SaveManager* save = SaveManager::instance)
      for (auto& it : save->skillIteams)
        if (it) kinds.insert(static_cast<int>(it->type));
    if (Player* p = player()) p->AtkUp += static_cast<float>(x * static_cast<int>(kinds.size()));
  };
  skillFunc[9] = [this](int x, int y) {
    gm_.IteamATKUp.Add(
        [this, x, y](SO_Iteam*, SO_Iteam* item, Stetas* st) {
          // Assigned, not added, so several successes still give 100.
          if (st && item && KindSelected(x, item->type) && y >= Roll()) st->BuffAtkUp = 100;
        },
        this);
  };
  skillFunc[10] = [this](int x, int y) {
    gm_.IteamATKUp.Add(
        [this, x, y](SO_Iteam*, SO_Iteam* item, Stetas* st) {
          if (st && item && AttributeSelected(x, item->attributesType) && y >= Roll()) st->BuffAtkUp = 100;
        },
        this);
  };
  skillFunc[11] = [gmp](int x, int y) {
    for (auto& b : gmp->SkillButtonLists)
      if (b && b->iteamData && b->tmpIteamData && b->tmpIteamData->Mp == static_cast<float>(x))
        b->iteamData->atkUp += y;
  };
  skillFunc[12] = [gmp](int x, int y) {
    for (auto& b : gmp->SkillButtonLists)
      if (b && b->iteamData && b->tmpIteamData && b->tmpIteamData->Mp <= static_cast<float>(x))
        b->iteamData->atkUp += y;
  };
  skillFunc[13] = [this, player](int x, int y) {
    gm_.IteamATKUp.Add(
        [player, x, y](SO_Iteam*, SO_Iteam*, Stetas* st) {
          Player* p = player();
          // Checked at each event against current MP: with mpMax 200 and x = 50, 100 or more
          // qualifies.
          if (st && p && p->mp >= p->mpMax * x / 100.f) st->temporaryAtkUp += y;
        },
        this);
  };
  skillFunc[14] = [this, player](int x, int y) {
    gm_.IteamATKUp.Add(
        [player, x, y](SO_Iteam*, SO_Iteam*, Stetas* st) {
          Player* p = player();
          if (st && p && p->mp <= p->mpMax * x / 100.f) st->temporaryAtkUp += y;
        },
        this);
  };
  skillFunc[15] = [player](int x, int) {
    Player* p = player();
    if (!p || !p->stetas) return;
    p->stetas->HpMax += p->stetas->HpMax * x / 100.f;
    // Must follow the raise so that HP fills to the new maximum: 200 with x = 10 gives 220.
    p->stetas->Hp = p->stetas->HpMax;
    if (p->stetas->player) p->stetas->player->Hp = p->stetas->HpMax;
  };
  skillFunc[16] = [player](int x, int) {
    if (Player* p = player()) p->mpMaxAdd += p->mpMax * x / 100.f;
  };
  skillFunc[17] = [player](int, int) {
    if (Player* p = player()) p->mpUp += 12;
  };
  skillFunc[18] = [this](int x, int) {
    gm_.CreatEnemy.Add([x](Stetas* st) { if (st) st->damageDown -= x; }, this);
  };
  skillFunc[19] = [this, player](int x, int) {
    gm_.WaveUpOver.Add(
        [player, x] {
          Player* p = player();
          if (!p || !p->stetas) return;
          // Heals a share of maximum HP, capped there: 190 of 200 with x = 10 ends at 200.
          p->stetas->Hp = std::min(p->stetas->Hp + p->stetas->HpMax * x / 100.f, p->stetas->HpMax);
          p->ResetPlayerHp();
        },
        this);
  };
  skillFunc[20] = [player](int x, int) {
    Player* p = player();
    if (!p) return;
    p->mp += p->mpMax * x / 100.f;
    p->ResetPlayerMp();
  };
}
