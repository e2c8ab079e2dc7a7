// The equipment screen: the recommended set, equipping into the selected slot, the detail area
// and the three lists, on the menu scene with the service's item list.
#include "tests/progression/menu_screens.h"

#include "ui/language_manager.h"

namespace menu_screens {
namespace {

using EquipScreen = MenuScreens;

// Builds an owned item for the rule test. Attack and number have defaults, so a row names them
// just where they decide a tie.
IteamData Owned(const std::string& name, int level, float mp, float atk = 100, int no = 1) {
  IteamData d;
  d.name = name;
  d.level = level;
  d.costMp = mp;
  d.atk = atk;
  d.no = no;
  return d;
}

TEST(RecommendedSet, CheapestFirstThenUnderThirtyThenByLevelCostAttackAndRow) {
  // The first place goes to an item below 10 MP, the next to one below 30, and the rest follow by
  // level, highest first. With P (level 1, 2 MP), Q (level 4, 9 MP) and R (level 4, 12 MP), Q
  // leads because level beats cost, then R, then P. In the tie of D, E and F the higher attack
  // goes first, and F precedes E because its number 2 is below 6.
  struct Case {
    const char* what;
    std::vector<IteamData> owned;
    std::vector<std::string> want;
  } cases[] = {
      {"one below 10, one below 30, then the rest",
       {Owned("X", 3, 50), Owned("Y", 1, 5), Owned("Z", 2, 20)},
       {"Y", "Z", "X"}},
      {"none below 10: the first below 30 leads",
       {Owned("A", 1, 20), Owned("B", 2, 40), Owned("C", 1, 35)},
       {"A", "B", "C"}},
      {"nothing cheap: level, then cost, then attack, then row",
       {Owned("D", 1, 50, 100, 5), Owned("E", 1, 50, 200, 6), Owned("F", 1, 50, 200, 2), Owned("G", 2, 90, 1, 9)},
       {"G", "F", "E", "D"}},
      {"the highest level below 10 wins over a cheaper one",
       {Owned("P", 1, 2), Owned("Q", 4, 9), Owned("R", 4, 12)},
       {"Q", "R", "P"}},
      {"at most five",
       {Owned("a", 1, 40), Owned("b", 2, 40), Owned("c", 3, 40), Owned("d", 4, 40), Owned("e", 5, 40), Owned("f", 6, 40),
        Owned("g", 7, 40)},
       {"g", "f", "e", "d", "c"}},
      {"fewer than five owned", {Owned("M", 1, 60), Owned("N", 1, 8)}, {"N", "M"}},
      {"nothing owned", {}, {}},
  };
  for (const Case& c : cases) {
    // A bare panel without a scene is enough: IteamInit works from iteamDatas and leaves its
    // choice in tmpSaveItemList.
    IteamPanel panel;
    panel.iteamDatas = c.owned;
    panel.IteamInit();
    std::vector<std::string> got;
    for (const auto& d : panel.tmpSaveItemList) got.push_back(d.name);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// All five slots start filled and three items are owned, so the button has to empty the last two
// slots and not merely skip them.
TEST_F(EquipScreen, RecommendedButtonFillsTheSetAndEmptiesTheOtherSlots) {
  // 落雷 costs 50 MP, 投石 6, 火球 20: the X, Y, Z of the rule.
  OpenMenu({Chara(1, 0, 0)}, {Item(3006, 3), Item(1008, 1), Item(3001, 2)}, 0, 1,
           {"箭矢", "火球", "冰錐", "長槍", "飛刀"});
  EXPECT_EQ(equip->OwnedCount(), 3);
  equip->ChangeButton->Press();
  const std::vector<std::string> want = {"投石", "火球", "落雷", "", ""};
  EXPECT_EQ(SaveManager::instance->saveData.skillItemList, want);
  auto& slots = MainManager::instance->skillIteams;
  ASSERT_NE(slots[0], nullptr);
  EXPECT_EQ(slots[0]->IteamName, "投石");
  EXPECT_FLOAT_EQ(slots[2]->level, 3.f);
  EXPECT_FLOAT_EQ(slots[2]->levelup, 25.f) << "the battle needs the level gain of the table";
  EXPECT_EQ(slots[3], nullptr);
  EXPECT_EQ(slots[4], nullptr);
  // Child 0 of a slot button is active just for a filled slot, here the first three.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Child(equip->TargetSkillButton[size_t(i)]->gameObject(), 0)->activeSelf(), i < 3) << "slot " << i;
}

// Whoever waits for the item list (a draw that reloads it) hears of every outcome, not only of
// a list: no usable reply, or a service error, ends the wait as well.
TEST_F(EquipScreen, EveryEndOfAnItemRequestIsTold) {
  OpenMenu({Chara(1, 0, 0)}, {Item(1001, 2)});
  const struct {
    const char* what;
    Json reply;
  } cases[] = {
      {"a list", Json{{"array", Json::array({Item(1001, 2), Item(3002, 1)})}}},
      {"no usable reply", Json::object()},
      {"a service error", Json{{"error", "Server busy, please try again"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int told = 0;
    // Set anew in each round, because it refers to that round's counter.
    equip->onItemsLoaded = [&told] { ++told; };
    fake.Reply("loadManager", c.reply);
    // Asks the service for the list again; the reply queued above answers it. The count must be
    // exactly one, so an outcome that is told twice fails as well.
    equip->Init();
    Frames(3);
    EXPECT_EQ(told, 1);
  }
  // The last callback refers to a counter that went out of scope with the loop, so it must be gone
  // before another list can arrive.
  equip->onItemsLoaded = nullptr;
}

TEST_F(EquipScreen, TappingAnItemEquipsTheSelectedSlotOnly) {
  OpenMenu({Chara(1, 0, 0)}, {Item(1001, 2), Item(3002, 4), Item(5001, 1)}, 0, 1, {"箭矢", "火球", "", "", ""});
  // A copy taken before the taps. Comparing its pointers with the live slots later shows that the
  // other four slots still hold the same objects and were not rebuilt.
  auto before = MainManager::instance->skillIteams;
  equip->TargetSkillButton[3]->Press();
  EXPECT_EQ(MainManager::instance->targetSkillNo, 3);
  EXPECT_TRUE(Child(equip->TargetSkillButton[3]->gameObject(), 1)->activeSelf());
  EXPECT_FALSE(Child(equip->TargetSkillButton[0]->gameObject(), 1)->activeSelf());
  // Switching the list must not change the selected slot: slot 3 was chosen before the switch and
  // receives the item after it.
  equip->Buttons[1]->Press();
  auto magic = Live(equip->Panels[1].get());
  // One magic item is owned, 3002, so a single entry is expected and index 0 below is valid.
  ASSERT_EQ(magic.size(), 1u);
  magic[0]->GetComponent<engine::Button>()->Press();
  auto& slots = MainManager::instance->skillIteams;
  ASSERT_NE(slots[3], nullptr);
  EXPECT_EQ(slots[3]->IteamName, "水矛");
  EXPECT_FLOAT_EQ(slots[3]->level, 4.f);
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(slots[size_t(i)], before[size_t(i)]) << "slot " << i;
  const std::vector<std::string> want = {"箭矢", "火球", "", "水矛", ""};
  EXPECT_EQ(SaveManager::instance->saveData.skillItemList, want);
  // The same item may sit in several slots.
  equip->TargetSkillButton[4]->Press();
  magic[0]->GetComponent<engine::Button>()->Press();
  EXPECT_EQ(slots[4]->IteamName, "水矛");
  EXPECT_EQ(slots[3]->IteamName, "水矛");
}

TEST_F(EquipScreen, ListsByKindDetailsAndLevels) {
  // Two items go to the first list and one each to the second and third. The table has no row for
  // 9999, so it appears in none of them.
  OpenMenu({Chara(1, 0, 0)}, {Item(1001, 1), Item(1002, 3), Item(3001, 1), Item(5003, 2), Item(9999, 1)}, 0, 1);
  EXPECT_EQ(Live(equip->Panels[0].get()).size(), 2u);
  EXPECT_EQ(Live(equip->Panels[1].get()).size(), 1u);
  EXPECT_EQ(Live(equip->Panels[2].get()).size(), 1u);
  EXPECT_EQ(equip->itemLevelDic.at(1002), 3);
  EXPECT_EQ(equip->itemLevelDic.count(9999), 0u) << "a number the table lacks is left out";
  // The first owned item is shown: level 1 has no bonus.
  EXPECT_EQ(equip->Name->text, LanguageManager::Text("Equipment_1001_name"));
  EXPECT_EQ(equip->DMG->text, "100% (+0.00%)");
  EXPECT_EQ(equip->Level->text, "Lv 1");
  EXPECT_EQ(equip->Special->text, LanguageManager::Text("Equipment_1001_skill"));
  // The bonus counts the levels above 1: +30.00% at level 3 is two steps of 15, and +8.00% at
  // level 2 is one step of 8.
  struct Case {
    int list, index;
    std::string level, dmg, hp, mp, spd;
  } cases[] = {
      {0, 1, "Lv 3", "180% (+30.00%)", "3", "25", "4"},
      {2, 0, "Lv 2", "70% (+8.00%)", "120", "60", "14"},
  };
  for (const Case& c : cases) {
    equip->Buttons[size_t(c.list)]->Press();
    auto buttons = Live(equip->Panels[size_t(c.list)].get());
    // Child 2 of an entry is its level label, which has no space: substr(3) cuts "Lv " from "Lv 3"
    // and leaves "LV3" to compare.
    EXPECT_EQ(Child(buttons[size_t(c.index)], 2)->GetComponent<engine::Text>()->text, "LV" + c.level.substr(3));
    buttons[size_t(c.index)]->GetComponent<engine::Button>()->Press();
    EXPECT_EQ(equip->Level->text, c.level);
    EXPECT_EQ(equip->DMG->text, c.dmg);
    EXPECT_EQ(equip->HP->text, c.hp);
    EXPECT_EQ(equip->MP->text, c.mp);
    EXPECT_EQ(equip->SPD->text, c.spd);
    EXPECT_TRUE(Child(buttons[size_t(c.index)], 1)->activeSelf());
  }
}

TEST_F(EquipScreen, TabsShowOneListAtATime) {
  OpenMenu({Chara(1, 0, 0)}, {Item(1001, 1)}, 0, 1);
  // Panels holds the inner container of each list. What a tab shows or hides is the object two
  // levels above it.
  auto area = [&](int i) { return equip->Panels[size_t(i)]->parent()->parent()->gameObject(); };
  // Going down from 2 means the first tab is reached from another one, so its list has to come
  // back and not just still be open.
  for (int tab : {2, 1, 0}) {
    equip->Buttons[size_t(tab)]->Press();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(area(i)->activeSelf(), i == tab) << "tab " << tab << " list " << i;
      // Sprite 0 marks the open tab, sprite 1 the other two.
      EXPECT_EQ(equip->Buttons[size_t(i)]->gameObject()->GetComponent<engine::Image>()->sprite.path,
                MainManager::instance->buttonSprite[i == tab ? 0 : 1].path);
    }
  }
}

}  // namespace
}  // namespace menu_screens
