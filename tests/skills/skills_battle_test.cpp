// Buffs acting in the real battle scene, run headless with the battle's fixture tables.
#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/input.h"
#include "skills/buff_manager.h"
#include "skills/skill_panel.h"
#include "ui/language_manager.h"
#include "skills/player_skill_manager.h"
#include "tests/battle/battle_fixture.h"

namespace {

class SkillsBattle : public battle_test::BattleFixture {
 protected:
  BuffManager& bm() { return *BuffManager::instance; }
  SO_Iteam& slot(int i) { return *gm()->SkillButtonLists[i]->iteamData; }
  void Take(const std::string& name, int times = 1) {
    for (int i = 0; i < times; ++i) bm().BuffsDic.Find(name)->action();
  }
};

TEST_F(SkillsBattle, StatBuffsCompound) {
  battle_test::BattleSetup s;
  s.items = {"箭矢", "火球"};
  ASSERT_TRUE(Start(s));
  ASSERT_NE(BuffManager::instance, nullptr);
  const float hp = slot(0).Hp;
  Take("耐久度提升", 3);
  EXPECT_NEAR(slot(0).Hp, hp * 1.1f * 1.2f * 1.3f, 1e-3);

  // Fire cost: 100 -> 82 -> 52.48, shown (and kept) as a whole number by the slot.
  slot(1).Mp = 100;
  Take("召炎");
  EXPECT_FLOAT_EQ(slot(1).Mp, 82.f);
  Take("召炎");
  EXPECT_FLOAT_EQ(slot(1).Mp, std::nearbyint(52.48f));
  EXPECT_EQ(slot(0).Mp == 10.f || slot(0).Mp > 0, true);

  // Saving rounds its cut to even: 25 - 2 = 23, 35 - 4 = 31.
  slot(0).Mp = 25;
  slot(1).Mp = 35;
  Take("魔力節約");
  EXPECT_FLOAT_EQ(slot(0).Mp, 23.f);
  EXPECT_FLOAT_EQ(slot(1).Mp, 31.f);

  // Wind attack grows with the level, fire by a fixed step.
  const float fire = slot(1).atkUp;
  Take("烈炎", 3);
  EXPECT_FLOAT_EQ(slot(1).atkUp, fire + 54.f);
}

TEST_F(SkillsBattle, ChargeMeterSpawnsAndKeepsTheRest) {
  ASSERT_TRUE(Start({}));
  Take("召命 - 史萊姆", 3);
  Dir* d = bm().FindDir("召命 - 史萊姆");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->cost, 17);
  EXPECT_EQ(gm()->testAction.Count(), 1u);  // the old charge handler was replaced
  SO_Iteam used;
  used.Mp = 40;
  gm()->testAction.Invoke(&player(), &used);
  EXPECT_EQ(d->count, 6);

  Take("創炎 - 火球");
  Dir* f = bm().FindDir("創炎 - 火球");
  ASSERT_NE(f, nullptr);
  gm()->damageCountAction.Invoke(5000.f);
  EXPECT_EQ(f->count, 5000 - 3 * 700);
}

TEST_F(SkillsBattle, FreeCastRollsOncePerLevel) {
  ASSERT_TRUE(Start({}));
  Take("雙重施法", 2);
  EXPECT_EQ(gm()->testAction.Count(), 2u);
  int rolls = 0;
  bm().roll = [&](int, int) {
    ++rolls;
    return 20;  // r <= L x 10 with L = 2: every roll fires a copy
  };
  auto r = gm()->testAction.Invoke(&player(), &slot(1));
  EXPECT_EQ(rolls, 2);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  bm().roll = [](int, int) { return 21; };
  EXPECT_FALSE(*gm()->testAction.Invoke(&player(), &slot(1)));
  EXPECT_FALSE(*gm()->testAction.Invoke(&player(), &slot(0)));  // a weapon is not magic
}

// The offer answers the keyboard: 1-3 take a card (and do not also fire that skill slot once
// time runs again), R redraws, T takes every card.
TEST_F(SkillsBattle, OfferKeysTakeRedrawAndTakeAll) {
  battle_test::BattleSetup s;
  s.items = {"箭矢", "火球"};
  s.mode = ControlleMode::modeA;  // a skill key fires at once
  ASSERT_TRUE(Start(s));
  SkillPanel* panel = gm()->skillPanel->GetComponent<SkillPanel>();
  ASSERT_NE(panel, nullptr);
  auto open = [&] {
    gm()->player->mp = gm()->player->mpMax;
    Press(gm()->BuffButton.get());
    Frames(1);
    return gm()->skillPanel->activeSelf() && panel->tmpBuff.size() == 3;
  };
  auto levels = [&] {
    int sum = 0;
    for (auto& [name, b] : bm().BuffsDic) sum += b.buffLevel;
    return sum;
  };

  ASSERT_TRUE(open());
  ISkill* second = panel->tmpBuff[1];
  gm()->player->mp = gm()->player->mpMax;
  const float mpFull = gm()->player->mp;
  engine::Input::TapKey(engine::KeyCode::Alpha2);
  Frames(3);
  EXPECT_EQ(second->buffLevel, 1);
  EXPECT_FALSE(gm()->skillPanel->activeSelf());
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  EXPECT_GE(gm()->player->mp, mpFull - 1.f) << "the card's key also fired skill slot 2";

  ASSERT_TRUE(open());
  engine::Input::TapKey(engine::KeyCode::R);
  Frames(2);
  EXPECT_TRUE(gm()->skillPanel->activeSelf());
  EXPECT_EQ(panel->tmpBuff.size(), 3u);
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  const int before = levels();
  engine::Input::TapKey(engine::KeyCode::T);
  Frames(2);
  EXPECT_EQ(levels(), before + 3);
  EXPECT_FALSE(gm()->skillPanel->activeSelf());
}

// The pause screen's part: owned buffs in table order with their levels, the clicked entry's
// highlight and text, the volumes kept in the save, and give-up recording the tutorial.
TEST_F(SkillsBattle, PauseScreenListsOwnedBuffsAndKeepsVolumes) {
  battle_test::BattleSetup s;
  s.clearStage = -1;  // a player who has not finished the tutorial
  ASSERT_TRUE(Start(s));
  engine::GameObject* pause = gm()->SettingPanel.get();
  GamePlaySettingPanel* panel = pause->GetComponent<GamePlaySettingPanel>();
  ASSERT_NE(panel, nullptr);

  gm()->OpenSetting(pause);
  Frames(1);
  EXPECT_TRUE(panel->entries.empty());
  gm()->CloseSetting(pause);

  Take("千變", 2);
  Take("攻擊力提升");  // an earlier table row than the one above
  gm()->OpenSetting(pause);
  Frames(1);
  ASSERT_EQ(panel->entries.size(), 2u);
  auto label = [&](int i) { return panel->entries[i]->transform()->GetChild(1)->gameObject()->GetComponent<engine::Text>()->text; };
  auto lit = [&](int i) { return panel->entries[i]->transform()->GetChild(0)->gameObject()->activeSelf(); };
  EXPECT_EQ(label(0), "LV 1 - " + BuffNameText(*bm().BuffsDic.Find("攻擊力提升")));
  EXPECT_EQ(label(1), "LV 2 - " + BuffNameText(*bm().BuffsDic.Find("千變")));
  panel->entries[1]->GetComponent<engine::Button>()->onClick.Invoke();
  EXPECT_FALSE(lit(0));
  EXPECT_TRUE(lit(1));
  EXPECT_EQ(panel->infoText->text, BuffInfoText(*bm().BuffsDic.Find("千變"), 2));
  panel->entries[0]->GetComponent<engine::Button>()->onClick.Invoke();
  EXPECT_TRUE(lit(0));
  EXPECT_FALSE(lit(1));

  panel->seSlider->SetValue(0.25f);
  panel->bgmSlider->SetValue(0.5f);
  EXPECT_FLOAT_EQ(save->saveData.SEVolume, 0.25f);
  EXPECT_FLOAT_EQ(save->saveData.BgmVolume, 0.5f);

  auto shown = panel->entries;
  gm()->CloseSetting(pause);
  Frames(1);
  EXPECT_TRUE(panel->entries.empty());
  for (auto& e : shown) EXPECT_FALSE(e) << "an entry outlived the screen";

  // Reopened: the sliders show the saved volumes.
  gm()->OpenSetting(pause);
  Frames(1);
  EXPECT_FLOAT_EQ(panel->seSlider->value(), 0.25f);
  EXPECT_FLOAT_EQ(panel->bgmSlider->value(), 0.5f);

  int gaveUp = 0;
  GamePlaySettingPanel::onGiveUp = [&] { ++gaveUp; };
  panel->giveUpButton->onClick.Invoke();
  GamePlaySettingPanel::onGiveUp = nullptr;
  EXPECT_EQ(gaveUp, 1);
  EXPECT_EQ(save->saveData.ClearStage, 0);
}

// Every buff at its top level: the draw shows the notice, refunds its MP, and the one button
// left closes the screen.
TEST_F(SkillsBattle, OfferWithNothingLeftShowsTheNoticeAndCloses) {
  battle_test::BattleSetup s;
  ASSERT_TRUE(Start(s));
  for (auto& [name, b] : bm().BuffsDic) b.buffLevel = b.data.maxLevel;
  SkillPanel* panel = gm()->skillPanel->GetComponent<SkillPanel>();
  gm()->player->mp = gm()->player->mpMax;
  const float mp = gm()->player->mp;
  Press(gm()->BuffButton.get());
  Frames(1);
  ASSERT_TRUE(gm()->skillPanel->activeSelf());
  EXPECT_TRUE(panel->tmpBuff.empty());
  EXPECT_TRUE(panel->buttons.empty());
  EXPECT_EQ(panel->noticeText->text, LanguageManager::Text("Buff_empty_info"));
  EXPECT_FALSE(panel->redrawButton->gameObject()->activeSelf());
  EXPECT_GE(gm()->player->mp, mp - 1e-3f) << "an empty draw must not cost MP";
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  panel->takeAllButton->onClick.Invoke();
  EXPECT_FALSE(gm()->skillPanel->activeSelf());
  EXPECT_EQ(engine::Time::timeScale, 1.f);
}

TEST_F(SkillsBattle, BadBuffTableStopsTheSetUp) {
  for (const char* file : {"Buff_unknown.csv", "Buff_bad_max.csv"}) {
    battle_test::BattleSetup s;
    s.tables["Csv/Buff"] = "../skills/" + std::string(file);
    EXPECT_FALSE(Start(s)) << file;
    EXPECT_NE(failed.find("Csv/Buff row 2"), std::string::npos) << file << ": " << failed;
    EXPECT_EQ(errors.size(), 1u) << file;
    TearDown();
  }
}

}  // namespace

namespace {

class PassiveBattle : public battle_test::BattleFixture {
 protected:
  PlayerSkillManager& psm() { return *dynamic_cast<PlayerSkillManager*>(gm()->playerSkillManager.get()); }
};

TEST_F(PassiveBattle, CharacterLevelChoosesTheSkills) {
  // The fixture character has kinds 1, 3, 5, 15, 8 on levels 1-5.
  struct Case {
    int level;
    std::vector<int> kinds;
  } cases[] = {{1, {1}}, {3, {1, 3, 5}}, {5, {1, 3, 5, 15, 8}}, {7, {1, 3, 5, 15, 8}}};
  for (const auto& c : cases) {
    battle_test::BattleSetup s;
    s.level = c.level;
    ASSERT_TRUE(Start(s)) << c.level;
    EXPECT_EQ(psm().UsedSkillNo, c.kinds) << "level " << c.level;
    TearDown();
  }
}

TEST_F(PassiveBattle, KindsActOnShotsAndThePlayer) {
  ASSERT_TRUE(Start({}));
  Player& p = player();
  const float regen = p.mpUp;
  ASSERT_TRUE(psm().AddPlayerSkill(17, 3, 4));
  EXPECT_FLOAT_EQ(p.mpUp, regen + 12.f);

  ASSERT_TRUE(psm().AddPlayerSkill(13, 50, 30));
  ASSERT_TRUE(psm().AddPlayerSkill(14, 50, 5));
  Stetas* shot = gm()->gameObject()->AddComponent<Stetas>();
  p.mp = p.mpMax / 2.f;  // exactly half: both act
  gm()->IteamATKUp.Invoke(nullptr, gm()->SkillButtonLists[0]->iteamData.get(), shot);
  EXPECT_FLOAT_EQ(shot->temporaryAtkUp, 35.f);

  // Kind 9 on weapons with chance 99 acts for any roll up to 99.
  psm().roll = [] { return 99; };
  ASSERT_TRUE(psm().AddPlayerSkill(9, 1, 99));
  shot->BuffAtkUp = 0;
  gm()->IteamATKUp.Invoke(nullptr, gm()->SkillButtonLists[0]->iteamData.get(), shot);
  EXPECT_FLOAT_EQ(shot->BuffAtkUp, 100.f);
  shot->BuffAtkUp = 0;
  gm()->IteamATKUp.Invoke(nullptr, gm()->SkillButtonLists[1]->iteamData.get(), shot);  // magic
  EXPECT_FLOAT_EQ(shot->BuffAtkUp, 0.f);
}

TEST_F(PassiveBattle, UnknownKindStopsTheSetUp) {
  ASSERT_TRUE(Start({}));
  EXPECT_FALSE(psm().AddPlayerSkill(21, 0, 0));
  EXPECT_NE(failed.find("Csv/Charater"), std::string::npos) << failed;
}

}  // namespace

namespace {

class TimedBuffs : public battle_test::BattleFixture {
 protected:
  BuffManager& bm() { return *BuffManager::instance; }
  void Take(const std::string& name) { bm().BuffsDic.Find(name)->action(); }
};

TEST_F(TimedBuffs, WeaponSpiritFiresAtOnceThenEveryInterval) {
  ASSERT_TRUE(Start({}));
  int shots = 0;
  bm().roll = [&](int, int hi) {
    if (hi == 3) ++shots;  // one lane pick per spirit shot
    return 0;
  };
  Take("武靈 - 箭矢");
  EXPECT_EQ(shots, 1);
  Seconds(2.9);
  EXPECT_EQ(shots, 1);
  Seconds(0.2);
  EXPECT_EQ(shots, 2);
  Take("武靈 - 箭矢");  // level 2: 2 s, restarted with a shot at once
  EXPECT_EQ(shots, 3);
  Seconds(2.05);
  EXPECT_EQ(shots, 4);
}

TEST_F(TimedBuffs, RecastMovesAMissedSpellOnALowRoll) {
  ASSERT_TRUE(Start({}));
  Take("魔源回歸");
  engine::Transform* pool = Pool(gm()->iteamGround_Player.get(), "火球");
  ASSERT_NE(pool, nullptr);
  ASSERT_GT(pool->childCount(), 0);
  engine::GameObject* spell = pool->GetChild(0)->gameObject();
  spell->GetComponent<Stetas>()->iteam = gm()->SkillButtonLists[1]->iteamData;
  struct Case {
    int roll;
    bool moved;
  } cases[] = {{75, false}, {74, true}};
  for (auto c : cases) {
    bm().roll = [c](int, int hi) { return hi == 3 ? 2 : c.roll; };
    gm()->magicAction.Invoke(spell);
    EXPECT_EQ(spell->transform()->parent() == gm()->EnemyPoints[2].get(), c.moved) << "roll " << c.roll;
  }
  EXPECT_TRUE(spell->activeSelf());
  EXPECT_EQ(spell->GetComponent<Stetas>()->roadNo, 2);
}

}  // namespace

namespace {

class Behaviours : public battle_test::BattleFixture {
 protected:
  void FireSlot(int slot, int lane) {
    PressLane(lane);
    player().mp = player().mpMax * 10;
    gm()->Skill = gm()->SkillButtonLists[slot]->iteamData;
    gm()->SetSkill();
  }
};

TEST_F(Behaviours, FiredFromTheMiddleLane) {
  battle_test::BattleSetup s;
  s.tables.clear();
  s.items = {"龍捲風", "樹人"};
  ASSERT_TRUE(Start(s));
  FireSlot(0, 1);
  // Three lines: the shot in lane 1 and a copy in each other lane.
  EXPECT_EQ(ActiveInLane("龍捲風", 0).size(), 1u);
  EXPECT_EQ(ActiveInLane("龍捲風", 1).size(), 1u);
  EXPECT_EQ(ActiveInLane("龍捲風", 2).size(), 1u);

  FireSlot(1, 1);
  auto carrier = ActiveInLane("樹人", 1);
  ASSERT_EQ(carrier.size(), 1u);
  auto wolves = ActiveInLane("狼", 1);
  ASSERT_EQ(wolves.size(), 2u);  // companions at local y - 1 and + 1
  const float y = carrier[0]->transform()->localPosition.y;
  std::vector<float> dy;
  for (auto* w : wolves) dy.push_back(w->transform()->localPosition.y - y);
  std::sort(dy.begin(), dy.end());
  EXPECT_NEAR(dy[0], -1.f, 1e-4);
  EXPECT_NEAR(dy[1], 1.f, 1e-4);
  for (auto* w : wolves) {
    auto* st = w->GetComponent<Stetas>();
    ASSERT_TRUE(st->Skill);
    EXPECT_FALSE(st->Skill->enabled());  // companions come without their own behaviour
  }
}

}  // namespace
