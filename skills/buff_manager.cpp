/*
 * Turns the name of a chosen buff into lasting changes to the running battle. FuncInit fills
 * BuffFunc with closures keyed by name, SetAllSkill joins table rows to those closures, and
 * GetSkillLists draws an offer from the joined entries, so Awake has to run before SetAllSkill. A
 * closure raises the stored level through LevelUp and stops if that fails; otherwise it edits
 * items on the skill buttons, registers a callback on a GamePlayManager hook, or starts a timed
 * routine. Callbacks that need a level or a meter look it up by name when they run. Free casts,
 * meters and spirits shoot through Fire, which works on per-item pools.
 */
#include "skills/buff_manager.h"

#include "skills/iteam_skills.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_content.h"
#include "battle/battle_keys.h"
#include "battle/battle_util.h"
#include "battle/player.h"
#include "data/records.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/random.h"

using engine::Debug;

namespace detail_buff_manager {

GamePlayManager* Gm() { return GamePlayManager::instance; }

// Null stands for a missing manager as well as a missing player, so handlers need a single test.
Player* ThePlayer() {
  GamePlayManager* gm = Gm();
  return gm && gm->player ? gm->player.get() : nullptr;
}

// Whether the battle is still running, so objects going away at the scene's end fire nothing.
bool Live() {
  GamePlayManager* gm = Gm();
  return gm && !gm->ended && !gm->gameObject()->isDestroying() && gm->gameObject()->activeInHierarchy();
}


}  // namespace detail_buff_manager

// ---- catalogue and draw ----

void BuffManager::Awake() {
  // A second manager destroys its own object and returns before it can take over the instance or
  // the shortcut.
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
  // The weights add up to 100, and ClassOfRoll walks them in this insertion order, so reordering
  // the lines moves the class boundaries.
  weightDict.clear();
  weightDict[1] = 30;
  weightDict[2] = 10;
  weightDict[3] = 60;
  FuncInit();
  // Developer shortcut (K): the four spells and both slimes at once.
  BattleKeys::devBuffShortcut = [this] {
    // Only the handler table is tested here. LevelUp inside each handler copes with a name the
    // catalogue lacks, so before SetAllSkill has run the shortcut changes nothing.
    for (const char* name : {"創炎 - 火球", "生津 - 水矛", "狂嵐 - 風刃", "鍊雷 - 電矢", "召命 - 巨大史萊姆", "召命 - 史萊姆"})
      if (auto* fn = BuffFunc.Find(name)) (*fn)();
  };
}

void BuffManager::OnDestroy() {
  // A duplicate removed by Awake must not clear the registration of the manager that stays. The
  // shortcut captured this, so it has to go together with the instance.
  if (instance == this) {
    instance = nullptr;
    BattleKeys::devBuffShortcut = nullptr;
  }
}

// The upper bound is excluded in both branches: Roll(0, 3) yields lanes 0 to 2 and Chance yields 0
// to 99.
int BuffManager::Roll(int lo, int hiExclusive) {
  if (roll) return roll(lo, hiExclusive);
  return engine::Random::Range(lo, hiExclusive);
}

std::set<std::string> BuffManager::HandlerNames() const {
  std::set<std::string> out;
  for (const auto& [name, fn] : BuffFunc) out.insert(name);
  return out;
}

// Rebuilding drops the old entries first, and with them the levels reached so far and the targets
// of ISkill pointers handed out earlier.
std::optional<ReadCsv::ContentError> BuffManager::SetAllSkill(const ReadCsv::Table& rows) {
  buffLists = rows;
  BuffsDic.clear();
  auto data = BuildSkillData(rows, HandlerNames());
  if (!data) return data.error();
  for (auto& d : *data) {
    ISkill s;
    s.data = d;
    // The dereference needs a handler for each name that comes back, which is why the handler
    // names are passed to BuildSkillData above.
    s.action = *BuffFunc.Find(d.skillName);
    BuffsDic[d.skillName] = std::move(s);
  }
  return std::nullopt;
}

int BuffManager::GetTotalWeight() const {
  int sum = 0;
  for (const auto& [k, w] : weightDict) sum += w;
  return sum;
}

// Adds up weights until the sum reaches r. With 30, 10 and 60, a roll of 30 gives class 1, 31
// gives class 2 and 41 gives class 3. A roll above the total falls to the last class, and an empty
// table gives 0.
int BuffManager::ClassOfRoll(int r) const {
  int sum = 0;
  int last = 0;
  for (const auto& [k, w] : weightDict) {
    sum += w;
    last = k;
    if (sum >= r) return k;
  }
  return last;
}

// The + 1 makes the total itself a possible roll, so with a total of 100 the range is 0 to 100.
int BuffManager::GetRanId() { return ClassOfRoll(Roll(0, GetTotalWeight() + 1)); }

int BuffManager::CountOfferable() const {
  int n = 0;
  for (const auto& [name, s] : BuffsDic) n += s.buffLevel < s.data.maxLevel ? 1 : 0;
  return n;
}

// Draws a class by weight first, then a buff evenly within that class, so a buff's chance also
// depends on how many others share its class. The pointers refer into BuffsDic and hold only until
// the catalogue is rebuilt.
std::vector<ISkill*> BuffManager::GetSkillLists(int Max) {
  std::vector<ISkill*> result;
  // Only as many as are left can be offered; the class draw would otherwise never end.
  const int target = std::min(Max, CountOfferable());
  // Classes found empty stay empty for the rest of this call, because levels do not change here
  // and picks are only added.
  std::set<int> emptyClasses;
  int misses = 0;
  while (static_cast<int>(result.size()) < target) {
    int cls = GetRanId();
    // The class is redrawn; a roll source that keeps landing on empty classes takes the
    // first class that still has buffs instead of spinning for ever.
    if (emptyClasses.count(cls) && ++misses > 1000)
      for (const auto& [k, w] : weightDict)
        if (!emptyClasses.count(k)) {
          cls = k;
          break;
        }
    std::vector<ISkill*> pick;
    for (auto& [name, s] : BuffsDic) {
      // Filters by class and remaining levels; the next test keeps a buff from appearing twice in
      // one offer.
      if (s.data.Weight != cls || s.buffLevel >= s.data.maxLevel) continue;
      if (std::find(result.begin(), result.end(), &s) != result.end()) continue;
      pick.push_back(&s);
    }
    if (pick.empty()) {
      emptyClasses.insert(cls);
      // CountOfferable also counts buffs whose Weight matches no class in weightDict. Such buffs
      // can never be drawn, so the loop has to end once every class has proved empty, even below
      // the target.
      if (emptyClasses.size() >= weightDict.size()) break;
      continue;
    }
    result.push_back(pick[Roll(0, static_cast<int>(pick.size()))]);
  }
  return result;
}

// ---- helpers ----

Dir* BuffManager::FindDir(const std::string& name) {
  // The result points into a vector that ChargeBuff appends to, so look it up again instead of
  // keeping it across a level-up or a wait.
  for (auto& d : MpCostBar)
    if (d.name == name) return &d;
  return nullptr;
}

void BuffManager::CreateParticle(const std::string& name, int lane) {
  GamePlayManager* gm = detail_buff_manager::Gm();
  if (!gm) return;
  std::string path = "Perfab/Skill/" + name;
  // An entry in particleSet replaces the default path built from the name.
  if (auto it = gm->particleSet.find(name); it != gm->particleSet.end()) path = it->second;
  engine::Transform* at = nullptr;
  // A lane that is out of range or has no point falls back to the player's own position; without a
  // player nothing is spawned.
  if (lane >= 0 && lane < static_cast<int>(gm->PlayerPoints.size()) && gm->PlayerPoints[lane])
    at = gm->PlayerPoints[lane].get();
  else if (gm->player)
    at = gm->player->transform();
  if (!at) return;
  battle_util::SpawnEffect(path, at, at->position());
}

// Finds the shared pointer that already owns a raw item: buttons first, then charge meters, then
// spirits. Sharing lets a fired object see later changes to that item. When no owner is found the
// result is a copy, which later changes to the original do not reach.
std::shared_ptr<SO_Iteam> BuffManager::SharedItem(SO_Iteam* item) {
  GamePlayManager* gm = detail_buff_manager::Gm();
  if (!gm || !item) return nullptr;
  for (auto& b : gm->SkillButtonLists)
    if (b && b->iteamData.get() == item) return b->iteamData;
  for (auto& [n, c] : charges_)
    if (c.item.get() == item) return c.item;
  for (auto& [n, s] : spirits_)
    if (s.item.get() == item) return s.item;
  return std::make_shared<SO_Iteam>(*item);
}

// Returns null for a missing item, a lane outside EnemyPoints or an item without a pool, so
// callers must test the result before they move the object.
engine::GameObject* BuffManager::Fire(const std::shared_ptr<SO_Iteam>& item, int lane, bool skillFlag) {
  GamePlayManager* gm = detail_buff_manager::Gm();
  if (!gm || !item || lane < 0 || lane >= static_cast<int>(gm->EnemyPoints.size())) return nullptr;
  engine::Transform* pool = GamePlayManager::FindPool(gm->iteamGround_Player.get(), item->IteamName);
  if (!pool) return nullptr;
  // Tops the pool up while one object is still left; the next line gives up if it is empty even
  // so.
  if (pool->childCount() <= 1) gm->CreateIteamInit(*item, gm->iteamGround_Player.get());
  if (pool->childCount() == 0) return nullptr;
  // A pooled object that was never fired carries no item yet; its mover needs one.
  if (auto* st = pool->GetChild(0)->gameObject()->GetComponent<Stetas>()) st->iteam = item;
  return gm->SetPlayerIteam(*item, lane, skillFlag);
}

// Prepares an item on first request and hands the same shared object to later callers, so buffs
// and generating behaviours that name one asset work on one item. A failed load is not remembered
// and is tried again next time.
std::shared_ptr<SO_Iteam> BuffManager::ItemInit(const std::string& assetPath) {
  GamePlayManager* gm = detail_buff_manager::Gm();
  const std::string prefix = "Iteam/PlayerItem/";
  // The full path and the bare name lead to one cache key: "Iteam/PlayerItem/火球" and "火球" both
  // become "火球".
  const std::string name = assetPath.rfind(prefix, 0) == 0 ? assetPath.substr(prefix.size()) : assetPath;
  if (auto it = prepared_.find(name); it != prepared_.end()) return it->second;
  auto loaded = LoadIteamAsset(name);
  if (!loaded || !gm) {
    Debug::Log("沒子彈了 " + assetPath);
    return nullptr;
  }
  // Works on its own copy, so the table values applied below are not written into the loaded
  // asset.
  auto item = std::make_shared<SO_Iteam>(**loaded);
  // Without the table or a matching row the item keeps its asset values, and no scaled template or
  // projectile item is made.
  if (auto table = ReadCsv::MyReadCSV::Read("Csv/Iteam")) {
    if (auto row = ReadCsv::FindIteamByNo(*table, item->ItemNo)) {
      ReadCsv::ApplyIteamRow(*row, *item);
      // One scaled template per item name. It must exist before the pool copies at the end of this
      // method are requested.
      if (!gm->itemTemplates.count(item->IteamName)) {
        if (engine::GameObject* tmpl = battle_util::Template(item->IteamPerfab)) {
          engine::GameObject* scaled = engine::Instantiate(
              tmpl, gm->iteamGround_Boss ? gm->iteamGround_Boss->transform() : nullptr);
          scaled->SetActive(false);
          scaled->transform()->localScale = scaled->transform()->localScale * row->size;
          // For 魔法 items the first child is scaled as well, in addition to what it inherits from
          // its parent.
          if (item->type == ReadCsv::IteamType::魔法 && scaled->transform()->childCount() > 0) {
            auto* c = scaled->transform()->GetChild(0);
            c->localScale = c->localScale * row->size;
          }
          gm->itemTemplates[item->IteamName] = engine::Ref<engine::GameObject>(scaled);
        }
      }
      // Builds the item that describes the projectile: Hp and Speed come from the row, Atk from
      // the weapon. It is stored under the weapon's name, while its pool carries the projectile's
      // own name.
      if (!item->BullotPerfab.empty() && !gm->bullotItems.count(item->IteamName)) {
        if (engine::GameObject* btmpl = battle_util::Template(item->BullotPerfab)) {
          auto b = std::make_shared<SO_Iteam>();
          b->Hp = row->bullotHp;
          b->Atk = item->Atk;
          b->Speed = row->bullotSpeed;
          b->ItemNo = item->ItemNo;
          b->IteamPerfab = item->BullotPerfab;
          b->IteamName = btmpl->name + "子彈";
          gm->bullotItems[item->IteamName] = b;
          engine::Transform* holder = gm->iteamGround_Player->transform();
          engine::Transform* pool = holder->Find(b->IteamName + "物件池");
          // An existing pool of that name is reused, so weapons with the same projectile template
          // share one holder.
          if (!pool) pool = engine::GameObject::Create(b->IteamName + "物件池", holder)->transform();
          battle_util::RegisterStageSound("Weapon_" + std::to_string(item->ItemNo) + "_Throw");
          for (int i = 0; i < 30; ++i) {
            engine::GameObject* copy = engine::Instantiate(btmpl, pool);
            copy->SetActive(false);
            copy->name = b->IteamName;
            // All thirty copies point to the same projectile item.
            if (auto* st = copy->GetComponent<Stetas>()) st->iteam = b;
          }
        }
      }
    }
  }
  battle_util::RegisterStageSound("Weapon_" + std::to_string(item->ItemNo) + "_Throw");
  battle_util::RegisterStageSound("Weapon_" + std::to_string(item->ItemNo) + "_attack");
  for (int i = 0; i < 10; ++i) gm->CreateIteamInit(*item, gm->iteamGround_Player.get());
  // Stored only when everything is ready. Later calls return near the top and do not add another
  // ten copies to the pool.
  prepared_[name] = item;
  return item;
}

// Null means either an unknown name or a level that BuffLevelUp refused to raise; handlers take
// both as a reason to apply nothing.
ISkill* BuffManager::LevelUp(const std::string& name) {
  ISkill* s = BuffsDic.Find(name);
  if (!s || !s->BuffLevelUp()) return nullptr;
  return s;
}

// Reaches items through the skill buttons only. An item held just by a charge meter or a spirit is
// not visited.
void BuffManager::ForEachItem(const std::function<void(SO_Iteam&, IteamUI&)>& fn) {
  GamePlayManager* gm = detail_buff_manager::Gm();
  if (!gm) return;
  for (auto& b : gm->SkillButtonLists)
    if (b && b->iteamData) fn(*b->iteamData, *b);
}

// The closure passes the level after the raise, and fn runs once per button on each level-up.
// Whatever fn adds therefore comes on top of what earlier levels left in the item.
void BuffManager::StatBuff(const std::string& name, const std::function<void(SO_Iteam&, IteamUI&, int)>& fn) {
  BuffFunc[name] = [this, name, fn] {
    ISkill* s = LevelUp(name);
    if (!s) return;
    const int L = s->buffLevel;
    ForEachItem([&](SO_Iteam& it, IteamUI& ui) { fn(it, ui, L); });
  };
}

// ---- charge meters ----

void BuffManager::ChargeBuff(const std::string& name, int baseCost, const std::string& asset, bool spell) {
  // The first level creates the meter and its item; further levels lower the cost and renew the
  // callback, while the collected count is kept.
  BuffFunc[name] = [this, name, baseCost, asset, spell] {
    ISkill* s = LevelUp(name);
    if (!s) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    const int L = s->buffLevel;
    Charge& c = charges_[name];
    if (L == 1 || !FindDir(name)) {
      MpCostBar.push_back({name, baseCost, 0});
      c.item = ItemInit(asset);
      c.spell = spell;
    }
    // The cost is always taken from the base, not from the previous cost: 500 becomes 250 at level
    // 2 and 167 at level 3.
    FindDir(name)->cost = static_cast<int>(std::round(static_cast<double>(baseCost) / L));
    // The previous callback must go before a new one is added, or each event would feed the meter
    // twice. The spell flag selects the hook on which the token was issued.
    if (c.token) {
      if (spell) gm->damageCountAction.Remove(c.token);
      else gm->testAction.Remove(c.token);
    }
    if (spell) {
      c.token = gm->damageCountAction.Add(
          [this, name](float damage) {
            // Spell meters collect damage, the others the Mp of the item passed in. Fractions are
            // cut off at each event: 12.9 counts as 12.
            if (Dir* d = FindDir(name)) d->count += static_cast<int>(damage);
            StartRoutine(SpawnRoutine(name));
            return false;
          },
          this);
    } else {
      c.token = gm->testAction.Add(
          [this, name](Player*, SO_Iteam* item) {
            if (Dir* d = FindDir(name); d && item) d->count += static_cast<int>(item->Mp);
            StartRoutine(SpawnRoutine(name));
            return false;
          },
          this);
    }
  };
}

// Takes the name by value because the coroutine needs its own copy. At most three shots leave per
// call: with a cost of 100 and a count of 450, three are fired and 150 stays for the next event.
// All of them happen before the single wait at the end.
engine::Routine BuffManager::SpawnRoutine(std::string name) {
  for (int i = 0; i < 3; ++i) {
    Dir* d = FindDir(name);
    // The zero test matters when the cost is 0; without it an empty meter would still pay out.
    if (!d || d->count == 0 || d->count < d->cost) break;
    d->count -= d->cost;
    const int lane = Roll(0, 3);
    auto it = charges_.find(name);
    if (it != charges_.end()) Fire(it->second.item, lane, true);
    CreateParticle("Effect_Buff_30_37", lane);
  }
  co_await engine::WaitEndOfFrame();
}

// ---- weapon spirits ----

void BuffManager::SpiritBuff(const std::string& name, int baseInterval, const std::string& asset) {
  BuffFunc[name] = [this, name, baseInterval, asset] {
    ISkill* s = LevelUp(name);
    if (!s) return;
    const int L = s->buffLevel;
    Spirit& sp = spirits_[name];
    // The item is prepared again if an earlier attempt gave none.
    if (L == 1 || !sp.item) sp.item = ItemInit(asset);
    // The old loop has to stop first, otherwise the spirit would fire at both the old and the new
    // interval.
    StopRoutine(sp.routine);
    // Rounded up to whole seconds from the base: 15 gives 15, 8, 5 and 4 at levels 1 to 4. For a
    // positive base the wait never drops below 1.
    const float interval = static_cast<float>(std::ceil(static_cast<double>(baseInterval) / L));
    if (gameObject()->activeInHierarchy()) sp.routine = StartRoutine(SpiritRoutine(name, interval));
  };
}

// Fires before its first wait, so a level-up is followed by a shot without delay. The spirit is
// looked up in each pass, and the loop ends once the manager's object is inactive.
engine::Routine BuffManager::SpiritRoutine(std::string name, float interval) {
  while (true) {
    if (!gameObject()->activeInHierarchy()) co_return;
    const int lane = Roll(0, 3);
    auto it = spirits_.find(name);
    if (it != spirits_.end()) Fire(it->second.item, lane, true);
    CreateParticle("Effect_Buff_30_37", lane);
    co_await engine::WaitSeconds(interval);
  }
}

// ---- hook handlers ----

void BuffManager::SubscribeFreeCast(const std::string& name, ReadCsv::IteamType kind) {
  BuffFunc[name] = [this, name, kind] {
    if (!LevelUp(name)) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    gm->testAction.Add(
        [this, name, kind](Player* player, SO_Iteam* item) {
          if (!item || item->type != kind) return false;
          ISkill* s = BuffsDic.Find(name);
          // The level is read when the item is used, so a callback added at level 1 follows later
          // raises. Level 2 lets rolls 0 to 20 pass.
          const int L = s ? s->buffLevel : 0;
          if (Chance() > L * 10) return false;
          // Without a player the free shot goes to lane 1.
          const int lane = player ? player->Lane() : 1;
          Fire(SharedItem(item), lane, true);
          GamePlayManager* g = detail_buff_manager::Gm();
          if (g && player)
            battle_util::SpawnEffect("Perfab/Skill/Effect_buff_22_23_24", player->transform(),
                                     player->transform()->position());
          CreateParticle("Effect_Buff_21_23", lane);
          return true;
        },
        this);
  };
}

// Starts from an empty table, so a second call does not mix old and new handlers. The keys must
// match the skill names in the table rows. The small factories below capture by value because
// their closures outlive this method.
void BuffManager::FuncInit() {
  using ReadCsv::AttributesType;
  using ReadCsv::IteamType;
  BuffFunc.clear();
  auto hp = [](float f) {
    // Works on the current Hp and therefore compounds: with f = 0.1, 100 becomes 110 at level 1,
    // and level 2 adds 0.2 x 110 to reach 132.
    return [f](SO_Iteam& it, IteamUI&, int L) { it.Hp += L * f * it.Hp; };
  };
  auto hpKind = [](float f, IteamType k) {
    return [f, k](SO_Iteam& it, IteamUI&, int L) {
      if (it.type == k) it.Hp += L * f * it.Hp;
    };
  };
  auto hpAttr = [](float f, AttributesType a) {
    return [f, a](SO_Iteam& it, IteamUI&, int L) {
      if (it.attributesType == a) it.Hp += L * f * it.Hp;
    };
  };
  auto atkKind = [](float v, IteamType k) {
    // Ignores the level: each raise adds the same amount, so 12 has become 36 after three.
    return [v, k](SO_Iteam& it, IteamUI&, int) {
      if (it.type == k) it.atkUp += v;
    };
  };
  auto atkAttr = [](float v, AttributesType a, bool perLevel) {
    // With perLevel the steps grow: 18, then 36, then 54, which makes 108 after three levels.
    // Without it each level adds v.
    return [v, a, perLevel](SO_Iteam& it, IteamUI&, int L) {
      if (it.attributesType == a) it.atkUp += perLevel ? L * v : v;
    };
  };
  auto mpAttr = [](AttributesType a) {
    return [a](SO_Iteam& it, IteamUI& ui, int L) {
      if (it.attributesType != a) return;
      // Also compounds: 50 drops to 41 at level 1, then by 0.36 x 41 to 26.24 at level 2.
      it.Mp -= L * 0.18f * it.Mp;
      ui.RefreshUI();
    };
  };

  BuffFunc["攻擊力提升"] = [this] {
    if (!LevelUp("攻擊力提升")) return;
    if (Player* p = detail_buff_manager::ThePlayer()) p->AtkUp += 10;
  };
  StatBuff("耐久度提升", hp(0.1f));
  StatBuff("堅硬武具", hpKind(0.12f, IteamType::武具));
  StatBuff("穩固魔力", hpKind(0.12f, IteamType::魔法));
  StatBuff("強健生物", hpKind(0.12f, IteamType::召喚));
  StatBuff("武具強化", atkKind(12, IteamType::武具));
  StatBuff("魔力強化", atkKind(12, IteamType::魔法));
  StatBuff("召靈強化", atkKind(12, IteamType::召喚));
  StatBuff("銳化刀刃", atkAttr(15, AttributesType::刃, false));
  StatBuff("堅刃", hpAttr(0.15f, AttributesType::刃));
  StatBuff("強化衝擊", atkAttr(15, AttributesType::打, false));
  StatBuff("硬化", hpAttr(0.15f, AttributesType::打));
  StatBuff("烈炎", atkAttr(18, AttributesType::火, false));
  StatBuff("召炎", mpAttr(AttributesType::火));
  StatBuff("止水", atkAttr(18, AttributesType::水, false));
  StatBuff("引水", mpAttr(AttributesType::水));
  StatBuff("狂風", atkAttr(18, AttributesType::風, true));
  StatBuff("呼風", mpAttr(AttributesType::風));
  StatBuff("響雷", atkAttr(18, AttributesType::雷, true));
  StatBuff("喚雷", mpAttr(AttributesType::雷));
  SubscribeFreeCast("雙重施法", IteamType::魔法);
  SubscribeFreeCast("雙重投擲", IteamType::武具);
  SubscribeFreeCast("雙重召喚", IteamType::召喚);

  BuffFunc["千變"] = [this] {
    if (!LevelUp("千變")) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    gm->IteamATKUp.Add(
        [this](SO_Iteam* previous, SO_Iteam* item, Stetas* stats) {
          // Using the same item twice in a row leaves BuffAtkUp as it is. Otherwise the value is
          // assigned, not added: level 3 sets 60 however often the hook runs.
          if (!stats || item == previous) return;
          ISkill* s = BuffsDic.Find("千變");
          stats->BuffAtkUp = static_cast<float>((s ? s->buffLevel : 0) * 20);
          if (Player* p = detail_buff_manager::ThePlayer())
            battle_util::SpawnEffect("Perfab/Skill/Effect_buff_25", p->transform(), p->transform()->position());
        },
        this);
  };
  BuffFunc["魔力回收"] = [this] {
    if (!LevelUp("魔力回收")) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    gm->testAction.Add(
        [this](Player* player, SO_Iteam* item) {
          if (!player) return false;
          // Rolls 0 to 20 give back half of the item's Mp, 15 for an item of 30. ResetPlayerMp
          // follows on every call with a player, whether or not anything was returned.
          if (item && Chance() <= 20) {
            player->mp += item->Mp / 2.f;
            battle_util::SpawnEffect("Perfab/Skill/Effect_buff_26", player->transform(),
                                     player->transform()->position());
          }
          player->ResetPlayerMp();
          return false;
        },
        this);
  };
  // Level 3 with Mp 15 cuts 4.5, rounded to 4, and leaves 11. Level 1 with Mp 35 cuts 3.5, also
  // rounded to 4, and leaves 31.
  StatBuff("魔力節約", [](SO_Iteam& it, IteamUI& ui, int L) {
    // A tenth of L x MP, so a cut of exactly x.5 stays a half and goes to even: L x 0.1 would
    // make 3 x 0.1 x 15 = 4.500...01 and round it up.
    it.Mp -= static_cast<float>(std::nearbyint(L * static_cast<double>(it.Mp) / 10.0));
    ui.RefreshUI();
  });
  BuffFunc["破滅衝擊"] = [this] {
    if (!LevelUp("破滅衝擊")) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    gm->CreatIteam_AddDeath.Add(
        [](Stetas* stats) {
          if (!stats || stats->type != Stetas::Type::道具 || !stats->iteam ||
              stats->iteam->type != ReadCsv::IteamType::武具)
            return;
          // The component removes itself in its OnDisable, so a pooled weapon has to receive it
          // anew for each shot.
          stats->gameObject()->AddComponent<ShatteringShock>();
        },
        this);
  };
  BuffFunc["再生"] = [this] {
    if (!LevelUp("再生")) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    gm->CreatIteam_AddDeath.Add(
        [this](Stetas* stats) {
          if (!stats || stats->type != Stetas::Type::召喚 || !stats->iteam) return;
          const std::string& n = stats->iteam->IteamName;
          // These three summons are excluded by name before the roll; for the rest, rolls 0 to 10
          // attach the component.
          if (n == "巨大史萊姆" || n == "貓又" || n == "鳳凰") return;
          if (Chance() <= 10) stats->gameObject()->AddComponent<Regeneration>();
        },
        this);
  };
  StatBuff("凝縮魔力", [](SO_Iteam& it, IteamUI&, int) { it.atkUp += 18; });
  {
    // The MP regeneration share of the buff above is the player's, once per level-up.
    auto items = BuffFunc["凝縮魔力"];
    // Wraps the item handler, of which items holds a copy, since this assignment replaces the
    // stored one. That handler returns nothing, so the level before and after shows whether the
    // raise took place; at the maximum mpUp stays unchanged.
    BuffFunc["凝縮魔力"] = [this, items] {
      ISkill* s = BuffsDic.Find("凝縮魔力");
      const int before = s ? s->buffLevel : 0;
      items();
      if (s && s->buffLevel > before)
        if (Player* p = detail_buff_manager::ThePlayer()) p->mpUp -= 5;
    };
  }
  ChargeBuff("召命 - 史萊姆", 50, "Iteam/PlayerItem/史萊姆", false);
  ChargeBuff("召命 - 巨大史萊姆", 500, "Iteam/PlayerItem/巨大史萊姆", false);
  SpiritBuff("武靈 - 箭矢", 3, "Iteam/PlayerItem/箭矢");
  SpiritBuff("武靈 - 長槍", 15, "Iteam/PlayerItem/長槍");
  ChargeBuff("創炎 - 火球", 700, "Iteam/PlayerItem/火球", true);
  ChargeBuff("生津 - 水矛", 1000, "Iteam/PlayerItem/水矛", true);
  ChargeBuff("狂嵐 - 風刃", 1500, "Iteam/PlayerItem/風刃", true);
  ChargeBuff("鍊雷 - 電矢", 1800, "Iteam/PlayerItem/電矢", true);
  BuffFunc["魔源回歸"] = [this] {
    if (!LevelUp("魔源回歸")) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    gm->magicAction.Add(
        [this](engine::GameObject* obj) {
          GamePlayManager* g = detail_buff_manager::Gm();
          // Rolls 0 to 74 go on, which is 75 in 100. Nothing is brought back once the battle is no
          // longer live.
          if (!obj || !g || Chance() > 74 || !detail_buff_manager::Live()) return false;
          const int lane = Roll(0, 3);
          if (lane >= static_cast<int>(g->EnemyPoints.size()) || !g->EnemyPoints[lane]) return false;
          obj->transform()->SetParent(g->EnemyPoints[lane].get(), false);
          // The lane number is set before the object is activated, because behaviours such as
          // ThreeLinesofAttack read roadNo in OnEnable.
          if (auto* st = obj->GetComponent<Stetas>()) st->roadNo = lane;
          obj->SetActive(true);
          CreateParticle("Effect_Buff_30_37", lane);
          return false;
        },
        this);
  };
  BuffFunc["召靈附能 - 轉命"] = [this] {
    if (!LevelUp("召靈附能 - 轉命")) return;
    GamePlayManager* gm = detail_buff_manager::Gm();
    if (!gm) return;
    gm->damageInvokedAction.Add(
        [this](engine::GameObject* dealer) {
          Stetas* st = dealer ? dealer->GetComponent<Stetas>() : nullptr;
          if (!st) return false;
          ISkill* s = BuffsDic.Find("召靈附能 - 轉命");
          const int L = s ? s->buffLevel : 0;
          // Adds 5 percent of HpMax per level, capped at HpMax: with 200 at level 2 that is 20 per
          // call.
          st->Hp = std::min(st->Hp + st->HpMax * L * 0.05f, st->HpMax);
          st->HPUpdate();
          return false;
        },
        this);
  };
  StatBuff("召靈附能 - 發勁", [](SO_Iteam& it, IteamUI&, int) { it.repel += 1; });
}

// ---- components buffs attach ----

void ShatteringShock::OnEnable() {
  if (auto* st = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(st);
}

// Only a weapon that goes with Hp at 0 or below leaves a circle; one that is switched off for
// another reason does not. The first test stops a second run when the component itself is being
// destroyed.
void ShatteringShock::OnDisable() {
  if (isDestroying()) return;
  BuffManager* bm = BuffManager::instance;
  if (stetas && stetas->Hp <= 0 && bm && detail_buff_manager::Live()) {
    engine::GameObject* tmpl = battle_util::Template(bm->CheckCircle);
    engine::Transform* parent = transform()->parent();
    if (tmpl && parent) {
      engine::GameObject* circle = engine::Instantiate(tmpl, parent);
      engine::Vector3 lp = tmpl->transform()->localPosition;
      // The circle takes x from the weapon but keeps the template's height and depth.
      circle->transform()->localPosition = {transform()->localPosition.x, lp.y, lp.z};
      if (auto* c = circle->GetComponent<CircleCheck>(); c && stetas->iteam)
        c->MP = static_cast<int>(stetas->iteam->Mp);
      // Activated last, so that MP is already filled in when the first monster touches the circle.
      circle->SetActive(true);
    }
  }
  // Runs on every path past the first test, so the pooled weapon does not carry the effect into
  // its next shot.
  engine::Destroy(this);
}

void Regeneration::OnEnable() {
  if (auto* st = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(st);
}

// Fires the same item into the same lane and moves the new object to the x where this one ended.
// Unlike ShatteringShock it does not look at Hp.
void Regeneration::OnDisable() {
  if (isDestroying()) return;
  BuffManager* bm = BuffManager::instance;
  if (stetas && stetas->iteam && bm && detail_buff_manager::Live()) {
    battle_util::SpawnEffect("Perfab/Skill/Effect_buff_29", transform(), transform()->position());
    const float x = transform()->localPosition.x;
    // Keeps its own reference, because Fire writes the iteam field of pooled objects.
    auto item = stetas->iteam;
    if (engine::GameObject* again = bm->Fire(item, stetas->roadNo, false)) {
      engine::Vector3 lp = again->transform()->localPosition;
      again->transform()->localPosition = {x, lp.y, lp.z};
    }
  }
  engine::Destroy(this);
}
