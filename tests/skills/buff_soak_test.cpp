// Headless battles on the shipped content with every buff draw bought: across seeds and
// stages every buff is taken somewhere, the behaviours fire, and nothing breaks.
#include <map>
#include <set>

#include "battle/buff_choice_panel.h"
#include "skills/buff_manager.h"
#include "skills/skill_panel.h"
#include "tests/battle/battle_fixture.h"

namespace {

class BuffSoak : public battle_test::BattleFixture {};

TEST_F(BuffSoak, EveryBuffIsTakenAcrossSeedsAndStages) {
  // Picked by seed modulo 3, so 21 seeds give each loadout seven battles on each stage, 63 battles
  // in all.
  const std::vector<std::vector<std::string>> loadouts = {
      {"石像鬼", "龍捲風", "飛刀", "巨大史萊姆", "樹人"},
      {"狼", "迴旋鏢", "長槍", "手裡劍", "火球"},
      {"箭矢", "水矛", "風刃", "電矢", "史萊姆"}};
  std::set<std::string> taken;
  std::map<std::string, int> outcomes;
  for (int stage = 1; stage <= 3; ++stage) {
    for (uint64_t seed = 1; seed <= 21; ++seed) {
      battle_test::BattleSetup s;
      s.stage = stage;
      s.seed = seed;
      s.level = 5;
      s.tables.clear();  // the shipped tables
      s.items = loadouts[seed % loadouts.size()];
      ASSERT_TRUE(Start(s)) << "stage " << stage << " seed " << seed;
      ASSERT_NE(BuffManager::instance, nullptr);
      int pick = static_cast<int>(seed);
      // At most 2700 steps, which is 45 seconds at 60 steps a second, or until the battle ends or
      // fails.
      for (int step = 0; step < 60 * 45 && ended.empty() && failed.empty(); ++step) {
        Player& p = player();
        // A sturdy player who may always pay: the point is to reach every buff.
        p.stetas->Hp = p.stetas->HpMax;
        if (step == 60 * 20) p.Revive();  // the revive shockwave sweeps the lanes once
        if (gm()->skillPanel && gm()->skillPanel->activeInHierarchy()) {
          auto* stand = gm()->skillPanel->GetComponent<BuffChoicePanel>();
          auto* panel = gm()->skillPanel->GetComponent<SkillPanel>();
          ASSERT_NE(panel, nullptr);
          ++pick;
          // The order settles ties: a pick of 143 divides by both 11 and 13 and redraws. Hiding is
          // the last resort, so that a panel with nothing to press does not stay open and keep the
          // battle from being played.
          if (pick % 11 == 0 && panel->redrawButton) Press(panel->redrawButton.get());
          else if (pick % 13 == 0 && panel->takeAllButton) Press(panel->takeAllButton.get());
          else if (stand && !stand->options.empty()) Press(stand->options[pick % stand->options.size()].get());
          else panel->Hide();
        } else if (step % 20 == 0) {
          p.mp = std::max(p.mp, gm()->BuffCost);
          Press(gm()->BuffButton.get());
        } else if (step % 7 == 0) {
          p.mp = p.mpMax;
          // Slots change every 7 steps and the lane every 35, so the five slots are gone through
          // before the lane moves on: step 7 is slot 1 in lane 0, step 35 slot 0 in lane 1.
          const int slot = (step / 7) % 5;
          if (gm()->SkillButtonLists[slot] && gm()->SkillButtonLists[slot]->iteamData) {
            PressLane((step / 35) % 3);
            PressSkill(slot);
          }
        }
        engine::Engine::Step();
      }
      EXPECT_TRUE(failed.empty()) << failed;
      EXPECT_TRUE(errors.empty()) << "stage " << stage << " seed " << seed << ": " << errors.front();
      // Must be read before TearDown, since the levels belong to this battle's manager.
      for (auto& [name, sk] : BuffManager::instance->BuffsDic)
        if (sk.buffLevel > 0) taken.insert(name);
      outcomes[ended.empty() ? "running" : ended] += 1;
      TearDown();
    }
  }
  std::string seen;
  for (const auto& n : taken) seen += n + " ";
  // An exact count, so a catalogue of another size needs this number changed.
  EXPECT_EQ(taken.size(), 40u) << "taken: " << seen;
}

}  // namespace
