// Rules of the movers: thrown weapons, monster projectiles and summons against each other.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "battle/enemy.h"
#include "battle/player.h"
#include "battle/weapon_move_player.h"
#include "battle_fixture.h"
#include "engine/physics.h"

namespace battle_test {
namespace {

using Movers = BattleFixture;

engine::Collider2D& Coll(engine::GameObject* o) { return *o->GetComponent<engine::BoxCollider2D>(); }

// Takes the first object of a pool and activates it in `lane` with `item`, as the firing code does.
engine::GameObject* Launch(GamePlayManager* gm, engine::GameObject* holder, const std::string& key,
                           std::shared_ptr<SO_Iteam> item, int lane) {
  engine::Transform* pool = GamePlayManager::FindPool(holder, key);
  if (!pool || pool->childCount() == 0) return nullptr;
  engine::GameObject* obj = pool->GetChild(0)->gameObject();
  auto* st = obj->GetComponent<Stetas>();
  if (item) st->iteam = item;
  st->roadNo = lane;
  obj->transform()->SetParent(gm->EnemyPoints[lane].get(), false);
  obj->SetActive(true);
  return obj;
}

TEST_F(Movers, WeaponStrikesEveryListedMonsterEvenWhenItWearsOutOnTheFirst) {
  // Arrow: attack 150 per strike; each monster hits back with Atk 30. Two monsters already touch
  // the arrow when a third does; the walk goes from the newcomer back to the first.
  struct Case {
    float weaponHp;
    bool survives;
  } cases[] = {{120.f, true}, {60.f, false}, {30.f, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Start({.stage = 2}));
    std::vector<engine::GameObject*> m;
    for (int i = 0; i < 3; ++i) m.push_back(Release("慢史萊姆", 1));
    for (auto* o : m) ASSERT_TRUE(o);
    engine::GameObject* arrow = Launch(gm(), gm()->iteamGround_Player.get(), "箭矢",
                                       gm()->SkillButtonLists[0]->iteamData, 1);
    ASSERT_TRUE(arrow);
    Frames(1);
    auto* w = arrow->GetComponent<WeaponMove_Player>();
    w->stetas->Hp = c.weaponHp;
    w->targetList = {engine::Ref<engine::GameObject>(m[0]), engine::Ref<engine::GameObject>(m[1])};
    std::vector<float> before;
    for (auto* o : m) before.push_back(o->GetComponent<Stetas>()->Hp);
    w->OnTriggerEnter2D(Coll(m[2]));
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(before[i] - m[i]->GetComponent<Stetas>()->Hp, 150.f) << c.weaponHp << " monster " << i;
    EXPECT_EQ(arrow->activeSelf(), c.survives) << c.weaponHp;
    if (!c.survives) {
      EXPECT_EQ(arrow->transform()->parent(), Pool(gm()->iteamGround_Player.get(), "箭矢")) << c.weaponHp;
      EXPECT_TRUE(w->targetList.empty()) << c.weaponHp;
    }
  }
}

TEST_F(Movers, MonsterProjectileAgainstSummonsAndThePlayer) {
  ASSERT_TRUE(Start({.stage = 2, .items = {"史萊姆"}}));
  std::vector<std::string> log;
  engine::Debug::SetSink([&](engine::LogLevel, const std::string& line) { log.push_back(line); });
  gm()->Wave = 11;  // projectile HP: 100 % of (5 + 0.2 per wave after the first) = 7
  // Two summons touching one projectile: each new contact hits both again, both even when the
  // first hit wears the projectile out; it loses the summons' Atk and returns to its pool.
  {
    auto item = gm()->SkillButtonLists[0]->iteamData;
    engine::GameObject* s1 = Launch(gm(), gm()->iteamGround_Player.get(), "史萊姆", item, 1);
    engine::GameObject* s2 = Launch(gm(), gm()->iteamGround_Player.get(), "史萊姆", item, 1);
    ASSERT_TRUE(s1 && s2 && s1 != s2);
    engine::GameObject* b = Launch(gm(), gm()->iteamGround_Enemy.get(), "弓手子彈", nullptr, 1);
    Frames(1);
    auto* p = b->GetComponent<WeaponMove_Enemy>();
    EXPECT_FLOAT_EQ(p->stetas->HpMax, 7.f);
    Stetas* h1 = s1->GetComponent<Stetas>();
    Stetas* h2 = s2->GetComponent<Stetas>();
    const float sAtk = item->Atk;
    ASSERT_GT(sAtk, 0.f);
    p->stetas->Hp = 1.5f * sAtk;  // one summon hit leaves 0.5; the next contact wears it out on its first hit
    const float a1 = h1->Hp, a2 = h2->Hp, atk = std::trunc(p->stetas->iteam->Atk);
    p->OnTriggerEnter2D(Coll(s1));
    EXPECT_FLOAT_EQ(a1 - h1->Hp, atk);
    EXPECT_FLOAT_EQ(a2 - h2->Hp, 0.f);
    EXPECT_NEAR(p->stetas->Hp, 0.5f * sAtk, 1e-3);
    EXPECT_TRUE(b->activeSelf());
    p->OnTriggerEnter2D(Coll(s2));
    EXPECT_FLOAT_EQ(a1 - h1->Hp, 2 * atk);
    EXPECT_FLOAT_EQ(a2 - h2->Hp, atk);
    EXPECT_FALSE(b->activeSelf());
    EXPECT_EQ(b->transform()->parent(), Pool(gm()->iteamGround_Enemy.get(), "弓手子彈"));
  }
  // Reaching the player's line: exactly the item's Atk (6, no minimum), none while invulnerable;
  // the projectile goes home at once and names its pool in the developer log.
  struct Case {
    bool mudeki;
    float lost;
  } cases[] = {{false, 6.f}, {true, 0.f}};
  for (const auto& c : cases) {
    gm()->mudekiFlag = c.mudeki;
    engine::GameObject* b = Launch(gm(), gm()->iteamGround_Enemy.get(), "弓手子彈", nullptr, 1);
    Frames(1);
    auto* p = b->GetComponent<WeaponMove_Enemy>();
    const float hp = player().stetas->Hp;
    log.clear();
    p->StopFlag = true;
    Frames(1);
    EXPECT_FLOAT_EQ(hp - player().stetas->Hp, c.lost) << c.mudeki;
    EXPECT_FALSE(b->activeSelf()) << c.mudeki;
    EXPECT_EQ(b->transform()->parent(), Pool(gm()->iteamGround_Enemy.get(), "弓手子彈")) << c.mudeki;
    EXPECT_NE(std::find(log.begin(), log.end(), "弓手子彈物件池"), log.end()) << c.mudeki;
  }
}

TEST_F(Movers, SummonAcceleratesInFiveStepsSpacedJustOverAFifthOfASecond) {
  ASSERT_TRUE(Start({.stage = 2, .items = {"史萊姆"}}));
  player().mp = 100;
  PressSkill(0);
  InvokedMove* s = nullptr;
  for (auto* a : gm()->EnemyPoints[1]->children())
    if (auto* im = a->gameObject()->GetComponent<InvokedMove>()) s = im;
  ASSERT_TRUE(s);
  // Crossing time 4 s: cruising speed lane / 4, one step of a fifth after each 0.2 s passed.
  const float cruise = gm()->LaneLength() / 4.f;
  EXPECT_FLOAT_EQ(s->speedMax, cruise);
  EXPECT_FLOAT_EQ(s->speed, 0.f);
  struct Step {
    int frames;  // frames since the shot, at 60 per second
    int steps;
  } steps[] = {{10, 0}, {15, 1}, {24, 1}, {30, 2}, {70, 5}};
  int at = 0;
  for (const auto& st : steps) {
    Frames(st.frames - at);
    at = st.frames;
    EXPECT_NEAR(s->speed, cruise * st.steps / 5.f, 1e-4) << st.frames;
  }
}

}  // namespace
}  // namespace battle_test
