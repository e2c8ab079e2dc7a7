// Passive skills and special attack behaviours against their rules, in the real battle scene
// with the shipped item table and the battle fixture's quiet stage.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_util.h"
#include "battle/player.h"
#include "battle/weapon_move_player.h"
#include "engine/physics.h"
#include "skills/buff_manager.h"
#include "skills/iteam_skills.h"
#include "skills/player_skill_manager.h"
#include "tests/battle/battle_fixture.h"

namespace {

// Shared tools for the tests below. StartWith opens a battle, Fire sends a slot's item down a
// lane, and Monster makes a target that the tests hand to behaviours and contact callbacks
// themselves, so hits come when a test asks for them.
class Rules : public battle_test::BattleFixture {
 protected:
  // The fixture's quiet stage (no monster is released by itself) with the shipped items.
  bool StartWith(std::vector<std::string> items) {
    battle_test::BattleSetup s;
    s.stage = 2;
    s.items = std::move(items);
    // Erasing this entry from the setup is what brings in the shipped item table.
    s.tables.erase("Csv/Iteam");
    return Start(s);
  }
  PlayerSkillManager& psm() { return *dynamic_cast<PlayerSkillManager*>(gm()->playerSkillManager.get()); }
  SO_Iteam& slot(int i) { return *gm()->SkillButtonLists[i]->iteamData; }

  // Fires slot `i` into lane `lane` as the player does and gives the fired object.
  engine::GameObject* Fire(int i, int lane) {
    PressLane(lane);
    // Plenty of mana, so the item's cost does not stand in the way of the shot.
    player().mp = 10000;
    auto item = gm()->SkillButtonLists[i]->iteamData;
    engine::Transform* pool = Pool(gm()->iteamGround_Player.get(), item->IteamName);
    if (!pool || pool->childCount() == 0) return nullptr;
    // The object has to be picked before SetSkill, which fires the first one waiting in the pool.
    // An absent or empty pool gives null, so callers assert on the result.
    engine::GameObject* obj = pool->GetChild(0)->gameObject();
    // SetSkill takes no argument; the item must already be in Skill when it runs.
    gm()->Skill = item;
    gm()->SetSkill();
    return obj;
  }
  // A monster without a mover, far beyond the lane's entry edge so nothing touches it.
  Stetas* Monster(int lane, float hp, float weight = 1, int atk = 7) {
    engine::GameObject* o = engine::GameObject::Create("木樁", gm()->EnemyPoints[lane].get());
    o->tag = "Enemy";
    o->transform()->localPosition = {-30.f, 0, 0};
    Stetas* st = o->AddComponent<Stetas>();
    st->type = Stetas::Type::敵人;
    // Starting at full health lets the tests read damage taken as HpMax - Hp.
    st->Hp = st->HpMax = hp;
    st->Weight = weight;
    st->enemy = std::make_shared<SO_Enemy>();
    // The monster's attack is what a hit costs the shot or summon in durability, so tests choose
    // values such as 9 or 11 to recognise it.
    st->enemy->Atk = atk;
    auto* c = o->AddComponent<engine::BoxCollider2D>();
    c->SetEnabled(false);  // only handed to contact callbacks by hand
    return st;
  }
  static float X(Stetas* s) { return s->transform()->position().x; }
};

// ---- passive skills ----

TEST_F(Rules, PassiveKindsOnTheSlotsAndThePlayer) {
  // 風刃 wind magic (cost 18 in the table), 電矢 thunder magic, 箭矢 blade weapon.
  ASSERT_TRUE(StartWith({"風刃", "電矢", "箭矢"}));
  Player& p = player();

  // The slots' own bonuses are saved first, so the checks measure only what the skill adds.
  const float wind = slot(0).atkUp, thunder = slot(1).atkUp, blade = slot(2).atkUp;
  ASSERT_TRUE(psm().AddPlayerSkill(2, 9, 15));  // wind or thunder
  EXPECT_FLOAT_EQ(slot(0).atkUp, wind + 15);
  EXPECT_FLOAT_EQ(slot(1).atkUp, thunder + 15);
  EXPECT_FLOAT_EQ(slot(2).atkUp, blade);

  // The table cost decides, not the cost the slot has now.
  const float base0 = gm()->SkillButtonLists[0]->tmpIteamData->Mp;
  // tmpIteamData holds the table cost. Both slots' current costs then drop to 1, so a rule that
  // looked at them would raise both slots alike.
  const float base2 = gm()->SkillButtonLists[2]->tmpIteamData->Mp;
  slot(0).Mp = 1;
  slot(2).Mp = 1;
  // Read again here because slot 0 already carries the 15 from the first skill.
  const float a0 = slot(0).atkUp, a2 = slot(2).atkUp;
  // The limit is the lower of the two table costs, so the cheaper slot gains 7 and the dearer one
  // nothing; with equal costs both gain.
  ASSERT_TRUE(psm().AddPlayerSkill(12, static_cast<int>(std::min(base0, base2)), 7));
  EXPECT_FLOAT_EQ(slot(0).atkUp, a0 + (base0 <= base2 ? 7 : 0));
  EXPECT_FLOAT_EQ(slot(2).atkUp, a2 + (base2 <= base0 ? 7 : 0));

  // HP back on a new wave, capped; MP may go beyond the maximum.
  ASSERT_TRUE(psm().AddPlayerSkill(19, 30, 0));
  // Half health plus 30 percent gives 0.8 of the maximum. The second wave would reach 1.1 and is
  // held at 1.
  p.stetas->Hp = p.stetas->HpMax * 0.5f;
  gm()->WaveUpOver.Invoke();
  EXPECT_FLOAT_EQ(p.stetas->Hp, p.stetas->HpMax * 0.8f);
  gm()->WaveUpOver.Invoke();
  EXPECT_FLOAT_EQ(p.stetas->Hp, p.stetas->HpMax);
  // Mana starts full and no wave follows, so the extra half has to come at the moment the skill is
  // added.
  p.mp = p.mpMax;
  ASSERT_TRUE(psm().AddPlayerSkill(20, 50, 0));
  EXPECT_FLOAT_EQ(p.mp, p.mpMax * 1.5f);

  ASSERT_TRUE(psm().AddPlayerSkill(18, 25, 0));
  Stetas* m = Monster(0, 100);
  // The skill acts when CreatEnemy announces a monster: 10 - 25 leaves -15.
  m->damageDown = 10;
  gm()->CreatEnemy.Invoke(m);
  EXPECT_FLOAT_EQ(m->damageDown, -15.f);
}

TEST_F(Rules, PassiveAmounts) {
  // Two weapons and a spell: two different kinds in the loadout.
  ASSERT_TRUE(StartWith({"箭矢", "火球", "飛刀"}));
  Player& p = player();
  // The rows run in one battle and their effects pile up, so want works from the value just before
  // its own row. Kind 8 gives 5 for each of the two kinds held, hence 10. The kind 3 skill runs
  // twice and halves the spell's cost both times, but the weapon in slot 0 keeps its cost.
  // nearbyint sends halves to the even number under the default rounding: a cost of 5 would become
  // 2, and 7 would become 4.
  struct Case {
    int kind, x, y;
    std::function<float()> read;
    std::function<float(float)> want;  // from the value before
  } cases[] = {
      {8, 5, 0, [&] { return p.AtkUp; }, [](float v) { return v + 10; }},
      {15, 20, 0, [&] { return p.stetas->HpMax; }, [](float v) { return v * 1.2f; }},
      {15, 0, 0, [&] { return p.stetas->Hp; }, [&](float) { return p.stetas->HpMax; }},
      {16, 10, 0, [&] { return p.mpMaxAdd; }, [&](float v) { return v + p.mpMax * 0.1f; }},
      {17, -4, 9, [&] { return p.mpUp; }, [](float v) { return v + 12; }},
      {7, 2, 0, [&] { return static_cast<float>(gm()->GetBuffMax); }, [](float v) { return v + 2; }},
      {3, 2, 50, [&] { return slot(1).Mp; }, [](float v) { return std::nearbyint(v / 2); }},
      {3, 2, 50, [&] { return slot(0).Mp; }, [](float v) { return v; }},
      {4, 3, 50, [&] { return slot(1).Mp; }, [](float v) { return std::nearbyint(v / 2); }},
  };
  for (const auto& c : cases) {
    // Health is lowered first; otherwise the row that expects a refill would pass without the
    // skill doing anything.
    if (c.kind == 15) p.stetas->Hp = p.stetas->HpMax / 3;
    const float before = c.read();
    // Worked out before the skill runs. The refill row may read HpMax this early because its x of
    // 0 leaves the maximum as it is.
    const float want = c.want(before);
    ASSERT_TRUE(psm().AddPlayerSkill(c.kind, c.x, c.y));
    EXPECT_FLOAT_EQ(c.read(), want) << "kind " << c.kind << " x " << c.x;
  }
}

TEST_F(Rules, ExtraCopyChanceCountsTheRollZero) {
  ASSERT_TRUE(StartWith({"箭矢"}));
  ASSERT_TRUE(psm().AddPlayerSkill(5, 1, 0));
  engine::Transform* pool = Pool(gm()->iteamGround_Player.get(), "箭矢");
  // With a chance of 1, a roll of 0 makes a copy and a roll of 1 does not, so the roll must be
  // below the chance.
  struct Case {
    int roll;
    int copies;
  } cases[] = {{1, 0}, {0, 1}};
  for (const auto& c : cases) {
    psm().roll = [c] { return c.roll; };
    // Counting before and after leaves only what the handler adds, since the event is raised here
    // without the normal use that would follow it.
    const int before = static_cast<int>(ActiveInLane("箭矢", 1).size());
    auto r = gm()->testAction.Invoke(&player(), &slot(0));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << "the normal use goes on";
    EXPECT_EQ(static_cast<int>(ActiveInLane("箭矢", 1).size()) - before, c.copies) << "roll " << c.roll;
  }
  ASSERT_NE(pool, nullptr);
}

// ---- behaviours acting on a hit ----

TEST_F(Rules, FirstHitMultiplierThenPlainHits) {
  ASSERT_TRUE(StartWith({"長槍"}));
  engine::GameObject* shot = Fire(0, 1);
  ASSERT_TRUE(shot);
  auto* first = shot->GetComponent<FirstEnemyAttack>();
  ASSERT_TRUE(first && first->enabled());
  // A multiple of 1 makes the first hit worth a single point. The check that a normal hit is above
  // 1 keeps the two kinds of hit apart.
  first->DamageMultiple = 1;
  WeaponMove_Player* mover = shot->GetComponent<WeaponMove_Player>();
  Stetas* st = shot->GetComponent<Stetas>();
  st->Hp = st->HpMax = 1000;
  const int normal = st->WeaponAtkChange(*st);
  ASSERT_GT(normal, 1);

  Stetas* m = Monster(1, 10000);
  mover->OnTriggerEnter2D(*m->GetComponent<engine::BoxCollider2D>());
  EXPECT_FLOAT_EQ(m->HpMax - m->Hp, 1.f);
  EXPECT_FLOAT_EQ(st->Hp, 1000.f) << "the behaviour's hit costs no durability";
  // Contact is ended and a frame passed, so the second enter counts as a new hit on the same
  // monster.
  mover->OnTriggerExit2D(*m->GetComponent<engine::BoxCollider2D>());
  Frames(1);

  // Refilled so that the next difference holds the second hit alone.
  m->Hp = m->HpMax;
  mover->OnTriggerEnter2D(*m->GetComponent<engine::BoxCollider2D>());
  EXPECT_FLOAT_EQ(m->HpMax - m->Hp, static_cast<float>(normal));
  // The plain hit costs durability: 7 is the attack Monster gives by default.
  EXPECT_FLOAT_EQ(st->Hp, 1000.f - 7.f);
}

TEST_F(Rules, FollowHitsATenthEveryTenthOfASecond) {
  ASSERT_TRUE(StartWith({"迴旋鏢"}));
  engine::GameObject* shot = Fire(0, 1);
  ASSERT_TRUE(shot);
  Stetas* st = shot->GetComponent<Stetas>();
  auto* follow = shot->GetComponent<FollowAttack>();
  ASSERT_TRUE(follow && follow->enabled());
  st->Hp = st->HpMax = 1000;
  player().stetas->player->Atk = 333;  // a normal damage that is not a multiple of 10
  // Whole-number division drops the remainder: a damage of 333 would give 33, not 33.3.
  const int tenth = st->WeaponAtkChange(*st) / 10;
  ASSERT_GT(tenth, 0);

  Stetas* m = Monster(1, 100000, 1, 9);
  // The monster must be on the mover's target list before the skill starts, because an empty list
  // ends the follow, as the last step shows.
  shot->GetComponent<WeaponMove_Player>()->targetList.emplace_back(m->gameObject());
  follow->SkillEffect(m->gameObject());
  EXPECT_EQ(st->actionType, Stetas::ActionType::技能時);
  EXPECT_FLOAT_EQ(m->HpMax - m->Hp, static_cast<float>(tenth));
  EXPECT_FLOAT_EQ(st->Hp, 1000.f - 9.f);
  Seconds(0.25);
  // One hit lands at once and two more at 0.1 and 0.2 s, so 0.25 s holds three. Each costs the
  // shot 9, which makes 27.
  EXPECT_FLOAT_EQ(m->HpMax - m->Hp, 3.f * tenth);
  EXPECT_FLOAT_EQ(st->Hp, 1000.f - 27.f);
  EXPECT_NEAR(X(st), X(m), 1e-3) << "the shot rides on the monster";

  shot->GetComponent<WeaponMove_Player>()->targetList.clear();
  Frames(1);
  EXPECT_EQ(st->actionType, Stetas::ActionType::移動);
}

TEST_F(Rules, ExtraRandomCopyThenPlainHits) {
  ASSERT_TRUE(StartWith({"手裡劍"}));
  engine::GameObject* shot = Fire(0, 1);
  ASSERT_TRUE(shot);
  Stetas* st = shot->GetComponent<Stetas>();
  auto* extra = shot->GetComponent<ExtraRandomAttack>();
  ASSERT_TRUE(extra && extra->enabled());
  Stetas* m = Monster(1, 100000);
  // The copy's lane is random, so all three lanes are counted together.
  auto count = [&] {
    size_t n = 0;
    for (int k = 0; k < 3; ++k) n += ActiveInLane("手裡劍", k).size();
    return n;
  };
  ASSERT_EQ(count(), 1u);
  extra->SkillEffect(m->gameObject());
  EXPECT_FLOAT_EQ(m->HpMax - m->Hp, static_cast<float>(st->WeaponAtkChange(*st)));
  EXPECT_EQ(count(), 2u);
  // The behaviour switches itself off after one copy, which leaves later hits plain.
  EXPECT_FALSE(extra->enabled());
}

TEST_F(Rules, ComboMovesOnWhenItsMonsterDies) {
  ASSERT_TRUE(StartWith({"狼"}));
  engine::GameObject* wolf = Fire(0, 1);
  ASSERT_TRUE(wolf);
  Stetas* st = wolf->GetComponent<Stetas>();
  auto* combo = wolf->GetComponent<ComboHit>();
  ASSERT_TRUE(combo && combo->enabled());
  combo->comboHitMax = 3;
  const float d = static_cast<float>(st->WeaponAtkChange(*st));
  struct Case {
    bool second;  // a second monster in the list
    float hitsOnFirst, hitsOnSecond;
  } cases[] = {{true, 2, 1}, {false, 2, 0}};
  for (const auto& c : cases) {
    st->actionType = Stetas::ActionType::移動;
    InvokedMove* mover = wolf->GetComponent<InvokedMove>();
    // One and a half hits of health: the first hit leaves half a hit, the second kills. Health
    // runs below zero, so the damage read is two full hits, and the third of the combo is left for
    // whoever is next on the list.
    Stetas* a = Monster(1, d * 1.5f);
    Stetas* b = Monster(1, 100000);
    mover->enemyList = {engine::Ref<engine::GameObject>(a->gameObject())};
    // The second monster stands in the lane in both cases; only its place on the list decides
    // whether it is struck.
    if (c.second) mover->enemyList.emplace_back(b->gameObject());
    combo->SkillEffect(a->gameObject());
    EXPECT_EQ(st->actionType, Stetas::ActionType::技能時);
    Seconds(0.5);
    EXPECT_FLOAT_EQ(a->HpMax - a->Hp, c.hitsOnFirst * d) << c.second;
    EXPECT_FLOAT_EQ(b->HpMax - b->Hp, c.hitsOnSecond * d) << c.second;
    mover->enemyList.clear();
    Frames(1);
    EXPECT_EQ(st->actionType, Stetas::ActionType::移動) << "an empty list hands the summon back";
  }

  // A monster that outlasts the combo gets the next one once the item's interval has passed.
  InvokedMove* mover = wolf->GetComponent<InvokedMove>();
  Stetas* big = Monster(1, 100000);
  mover->enemyList = {engine::Ref<engine::GameObject>(big->gameObject())};
  combo->SkillEffect(big->gameObject());
  const double wait = st->iteam->Atk_wait;
  // Just short of the interval only the first three hits may have landed. The next step ends 0.35
  // s past it, time enough for three more.
  Seconds(wait - 0.1);
  EXPECT_FLOAT_EQ(big->HpMax - big->Hp, 3 * d);
  Seconds(0.45);
  EXPECT_FLOAT_EQ(big->HpMax - big->Hp, 6 * d);
}

// ---- Repel ----

class RepelRules : public Rules {
 protected:
  engine::GameObject* gargoyle = nullptr;
  Stetas* st = nullptr;
  Repel* repel = nullptr;
  InvokedMove* mover = nullptr;
  float normal = 0;

  // Starts the battle and fires the gargoyle into the middle lane, filling the fields the tests
  // use. It returns false instead of asserting, because a failed assertion here would not end the
  // test that calls it.
  bool Summon() {
    if (!StartWith({"石像鬼"})) return false;
    gargoyle = Fire(0, 1);
    if (!gargoyle) return false;
    st = gargoyle->GetComponent<Stetas>();
    repel = gargoyle->GetComponent<Repel>();
    mover = gargoyle->GetComponent<InvokedMove>();
    // Enough health to outlast all the monsters' attacks in these tests.
    st->Hp = st->HpMax = 100000;
    normal = static_cast<float>(st->WeaponAtkChange(*st));
    return repel && repel->enabled() && mover && normal > 1;
  }
};

TEST_F(RepelRules, PushesEachMonsterOncePerObject) {
  ASSERT_TRUE(Summon());
  ASSERT_FALSE(repel->alwaysRepel);
  // Max is a percentage of the lane: at 10, a push covers a tenth of its length.
  const float push = gm()->LaneLength() * repel->Max / 100.f;
  // A weight of exactly 10 is still pushed; 10.5 is already too heavy.
  struct Case {
    float weight;
    bool pushed;
  } cases[] = {{10, true}, {10.5f, false}};
  for (const auto& c : cases) {
    Stetas* m = Monster(1, 100000, c.weight, 11);
    const float x = X(m), hp = st->Hp;
    repel->SkillEffect(m->gameObject());
    EXPECT_FLOAT_EQ(hp - st->Hp, 11.f) << "the carrier takes the monster's attack";
    Seconds(1.5);
    // The strike, and for a pushed monster the push's own strike.
    EXPECT_FLOAT_EQ(m->HpMax - m->Hp, (c.pushed ? 2 : 1) * normal) << c.weight;
    // A push moves the monster towards smaller x, so the old position minus the new one is
    // positive.
    EXPECT_NEAR(x - X(m), c.pushed ? push : 0.f, 1e-3) << c.weight;

    // The same Repel object meets the same monster again. The strike still lands, but there is no
    // second push and so no second push damage.
    const float x2 = X(m), taken = m->HpMax - m->Hp;
    repel->SkillEffect(m->gameObject());
    Seconds(1.5);
    EXPECT_NEAR(X(m), x2, 1e-3) << "pushed again: " << c.weight;
    EXPECT_FLOAT_EQ(m->HpMax - m->Hp - taken, normal) << c.weight;
  }
}

TEST_F(RepelRules, HoldingBackGoesOnPastADeadFrontAndWalksOnFromRest) {
  ASSERT_TRUE(Summon());
  repel->alwaysRepel = true;
  Stetas* dead = Monster(1, 100);
  dead->Hp = 0;
  Stetas* next = Monster(1, 100000, 5);
  // The holding state is set up by hand, as if the gargoyle were already in the middle of it. The
  // living monster is its first target, yet the dead one stands in front on the list.
  repel->firstTarget = engine::Ref<Stetas>(next);
  repel->canAtk = true;
  mover->enemyList = {engine::Ref<engine::GameObject>(dead->gameObject()),
                      engine::Ref<engine::GameObject>(next->gameObject())};
  st->actionType = Stetas::ActionType::技能時;
  Frames(1);
  EXPECT_FLOAT_EQ(next->HpMax - next->Hp, normal) << "the monster behind the dead one waits a frame";
  EXPECT_FLOAT_EQ(dead->Hp, 0.f);
  EXPECT_EQ(next->actionType, Stetas::ActionType::不能動作);
  EXPECT_FLOAT_EQ(next->repelMax, repel->Max);
  // The dead monster has been taken off the list, which leaves the living one.
  ASSERT_EQ(mover->enemyList.size(), 1u);

  // Nothing left: back to walking, from standstill, the speed-up counted from now.
  Seconds(1);
  mover->enemyList.clear();
  // Values that standstill cannot have, so the checks below see that both were really reset.
  mover->speed = 3;
  mover->speedSaveTime = -100;
  Frames(1);
  EXPECT_EQ(st->actionType, Stetas::ActionType::移動);
  EXPECT_FLOAT_EQ(mover->speed, 0.f);
  EXPECT_NEAR(mover->speedSaveTime, battle_util::Now(), 0.02);
}

}  // namespace

namespace {

// Adds nothing to Rules; it gives the tests on fired objects a suite name of their own.
class FiredRules : public Rules {};

TEST_F(FiredRules, ContinuousThrowSendsItsCopiesDownTheSameLane) {
  ASSERT_TRUE(StartWith({"飛刀"}));  // Speed 2: a copy every 2/30 s
  engine::GameObject* shot = Fire(0, 2);
  ASSERT_TRUE(shot);
  auto* cont = shot->GetComponent<ContinuousThrow>();
  ASSERT_TRUE(cont);
  ASSERT_EQ(cont->ThrowMax, 2);
  EXPECT_EQ(ActiveInLane("飛刀", 2).size(), 1u);
  // The copies are due at about 0.067 and 0.133 s, so the checks at 0.05, 0.1 and 0.2 s find one,
  // two and three knives. ThrowMax counts the copies without the first shot.
  Seconds(0.05);
  EXPECT_EQ(ActiveInLane("飛刀", 2).size(), 1u);
  Seconds(0.05);
  EXPECT_EQ(ActiveInLane("飛刀", 2).size(), 2u);
  Seconds(0.1);
  auto all = ActiveInLane("飛刀", 2);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(ActiveInLane("飛刀", 0).empty());
  EXPECT_TRUE(ActiveInLane("飛刀", 1).empty());
  EXPECT_FALSE(cont->enabled());
  for (auto* o : all)
    if (o != shot) {
      EXPECT_FALSE(o->GetComponent<ContinuousThrow>()->enabled()) << "a copy threw again";
    }
}

TEST_F(FiredRules, DeathGenerationOnlyFromAnEnabledCarrier) {
  struct Case {
    bool skill;
    size_t spawned;
  } cases[] = {{true, 2}, {false, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(StartWith({"巨大史萊姆"}));
    auto item = gm()->SkillButtonLists[0]->iteamData;
    // Fired through BuffManager with false, the carrier comes out with its special behaviour off,
    // so its death must leave nothing behind.
    engine::GameObject* carrier = c.skill ? Fire(0, 0) : BuffManager::instance->Fire(item, 0, false);
    ASSERT_TRUE(carrier);
    // The carrier needs time to walk away from its start. Otherwise slimes that appeared at the
    // lane's entry would pass the position check too.
    Seconds(1);
    const float x = carrier->transform()->position().x;
    ASSERT_TRUE(ActiveInLane("史萊姆", 0).empty());
    carrier->GetComponent<Stetas>()->Hp = 0;
    Frames(1);
    EXPECT_FALSE(carrier->activeSelf());
    auto slimes = ActiveInLane("史萊姆", 0);
    EXPECT_EQ(slimes.size(), c.spawned) << c.skill;
    for (auto* s : slimes) {
      EXPECT_NEAR(s->transform()->position().x, x, 0.1) << "spawned away from the carrier";
      EXPECT_FALSE(s->GetComponent<Stetas>()->Skill && s->GetComponent<Stetas>()->Skill->enabled());
    }
    // Ends this battle so the next case starts a fresh one. The test framework calls TearDown
    // again after the body, so it has to bear being run twice.
    TearDown();
  }
}

TEST_F(FiredRules, ShockwavesPushByWeightAndLastTheirTime) {
  ASSERT_TRUE(StartWith({"箭矢"}));
  player().stetas->player->Atk = 70;
  const float lane = gm()->LaneLength();

  engine::GameObject* circle = engine::GameObject::Create("圈", gm()->EnemyPoints[1].get());
  auto* cc = circle->AddComponent<CircleCheck>();
  cc->MP = 20;
  cc->Max = 10;
  engine::GameObject* revive = engine::GameObject::Create("復活", gm()->EnemyPoints[1].get());
  auto* ra = revive->AddComponent<ReAliveAttack>();
  ra->Max = 20;
  // The waves destroy themselves, and these references turn false when that happens. A raw pointer
  // could not be asked.
  engine::Ref<engine::GameObject> circleRef(circle), reviveRef(revive);

  // Order matters for the first two rows: the divisor is 15 for the first monster of the circle
  // and 20 for the second, so damage falls from about 93.3 to 70. The revive wave takes half of
  // HpMax, 300 of 600. Its weight limit is ten times Max, so 199.5 moves and 200 does not, while
  // the circle compares with Max itself. Both push by Max percent of the lane.
  struct Case {
    engine::Behaviour* area;
    float weight, hpMax, damage, push;
  } cases[] = {
      {cc, 9.9f, 10000, 70.f / 15 * 20, lane * 0.1f},  // first monster of the wave
      {cc, 10, 10000, 70.f / 20 * 20, 0},              // second; not lighter than Max
      {ra, 199.5f, 600, 300, lane * 0.2f},
      {ra, 200, 600, 300, 0},
  };
  std::vector<std::pair<Stetas*, float>> hit;
  for (const auto& c : cases) {
    Stetas* m = Monster(1, c.hpMax, c.weight);
    // The position is noted before contact because damage is checked at once, but the push takes
    // time and is measured for all four after the wait.
    hit.emplace_back(m, X(m));
    c.area->OnTriggerEnter2D(*m->GetComponent<engine::BoxCollider2D>());
    EXPECT_NEAR(m->HpMax - m->Hp, c.damage, 1e-3) << c.weight;
  }
  Seconds(0.5);
  for (size_t i = 0; i < hit.size(); ++i)
    EXPECT_NEAR(hit[i].second - X(hit[i].first), cases[i].push, 1e-3) << "case " << i;

  // Lifetimes: 1.3 s for the breaking wave, 3 s for the revive wave.
  struct Life {
    double at;
    bool circle, revive;
  } lives[] = {{1.25, true, true}, {1.35, false, true}, {2.95, false, true}, {3.05, false, false}};
  // Half a second has already gone by. Each row steps only the difference, so the first waits 1.25
  // - 0.5 = 0.75 s.
  double now = 0.5;
  for (const auto& l : lives) {
    Seconds(l.at - now);
    now = l.at;
    EXPECT_EQ(static_cast<bool>(circleRef), l.circle) << l.at;
    EXPECT_EQ(static_cast<bool>(reviveRef), l.revive) << l.at;
  }
}

}  // namespace
