// The character screen on the menu scene: what it shows for the service's list, the level-up
// rule and its reply, and the character handed to the battle.
#include "tests/progression/menu_screens.h"

#include "progression/affordance.h"
#include "ui/language_manager.h"

namespace menu_screens {
namespace {

using CharaterScreen = MenuScreens;

// A saved number of 0 means no choice yet, and the screen falls back to character 1. The service
// counts levels from 0, so the 2 in the list becomes level 3 for the battle.
TEST_F(CharaterScreen, SavedChoiceZeroShowsAndHandsOverCharacterOne) {
  OpenMenu({Chara(1, 2, 0), Chara(3, 0, 1)}, {Item(1001, 1)}, 0, 0);
  EXPECT_EQ(chars->targetNo, 1);
  EXPECT_EQ(chars->OwnedCount(), 2);
  EXPECT_EQ(Live(chars->createrTran.get()).size(), 2u);
  // Stops here when no character was handed over, because reading element 0 of an empty list is
  // undefined.
  ASSERT_FALSE(MainManager::instance->TargetCharater.empty());
  EXPECT_EQ(MainManager::instance->TargetCharater[0], "1");
  EXPECT_EQ(MainManager::instance->targetCharaterLevel, 3);
  EXPECT_EQ(chars->Name->text, LanguageManager::Text("Character_name_1"));
  EXPECT_EQ(chars->image->sprite.path, "RenderTexture/Player/Player_1");
}

TEST_F(CharaterScreen, RankBonusesHaveOneDecimalAndTheBadgeFollowsTheRank) {
  // The bonus grows with the rank and with a rate of the character. Character 1 at rank 1 gains 5%
  // of 1000, which is 50.0; character 3 at rank 3 gains 18% of 150 MP, which is 27.0, and 15% of
  // 36 attack, which is 5.4. REC has no bonus: it reads 7.5 for character 1 at both ranks.
  struct Case {
    int no, rank;
    std::string hp, mp, atk, rec, badge;  // badge "" = hidden
  } cases[] = {
      {1, 0, "1000 (+0.0)", "100 (+0.0)", "40 (+0.0)", "7.5", ""},
      {1, 1, "1000 (+50.0)", "100 (+5.0)", "40 (+2.0)", "7.5", "+1"},
      {3, 3, "840 (+126.0)", "150 (+27.0)", "36 (+5.4)", "8.8", "+3"},
      {6, 2, "800 (+80.0)", "130 (+18.2)", "38 (+3.8)", "12.5", "+2"},
  };
  for (const Case& c : cases) {
    OpenMenu({Chara(c.no, 0, c.rank)}, {Item(1001, 1)}, 0, c.no);
    SCOPED_TRACE("character " + std::to_string(c.no) + " rank " + std::to_string(c.rank));
    EXPECT_EQ(chars->HP->text, c.hp);
    EXPECT_EQ(chars->MP->text, c.mp);
    EXPECT_EQ(chars->ATK->text, c.atk);
    EXPECT_EQ(chars->REC->text, c.rec);
    EXPECT_EQ(chars->RankUp->gameObject()->activeSelf(), !c.badge.empty());
    // At rank 0 the badge object is hidden, and its text is then left unchecked.
    if (!c.badge.empty()) {
      EXPECT_EQ(chars->RankUp->UpcountText->text, c.badge);
    }
    EXPECT_EQ(MainManager::instance->targetRank, c.rank);
  }
}

TEST_F(CharaterScreen, SkillsUpToTheLevelAreBoldAndOpaque) {
  for (int level : {1, 3, 5}) {
    // The list takes a level counted from 0, hence level - 1. At level 3, skills 1 to 3 are bold
    // with alpha 1, and skills 4 and 5 are plain with alpha 0.5.
    OpenMenu({Chara(2, level - 1, 0)}, {Item(1001, 1)}, 0, 2);
    ASSERT_EQ(chars->Lv.size(), 5u);
    for (int k = 1; k <= 5; ++k) {
      engine::Text* t = chars->Lv[size_t(k - 1)].get();
      SCOPED_TRACE("level " + std::to_string(level) + " skill " + std::to_string(k));
      EXPECT_EQ(t->text, "Lv " + std::to_string(k) + ": " +
                             LanguageManager::Text("Character_skill_2_" + std::to_string(k)));
      EXPECT_EQ(t->bold, k <= level);
      EXPECT_FLOAT_EQ(t->color.a, k <= level ? 1.f : 0.5f);
    }
  }
}

TEST_F(CharaterScreen, WhatIsMissingReadsInThousands) {
  OpenMenu({Chara(1, 0, 0)}, {Item(1001, 1)}, 0, 1);
  ASSERT_NE(LanguageManager::Instance(), nullptr);
  const int saved = LanguageManager::Instance()->CurrentLanguage();
  // Language 4 is English, the number the settings list stores for it. The earlier language is put
  // back at the end, so the switch does not reach code that runs later.
  LanguageManager::Instance()->SetLanguage(4);
  EXPECT_EQ(affordance::MissingText(1000, 963), "1,000 needed, 963 held");
  // More is held than needed here: MissingText writes out both numbers and does not judge whether
  // the cost is met.
  EXPECT_EQ(affordance::MissingText(9500, 12345), "9,500 needed, 12,345 held");
  LanguageManager::Instance()->SetLanguage(saved);
}

TEST_F(CharaterScreen, LevelUpNeedsTheCostInCoinsAndALevelBelowFive) {
  const auto& costs = ReadCsv::MyReadCSV::Read(ReadCsv::kLevelUpCostTable);
  ASSERT_TRUE(costs);
  auto table = ReadCsv::ReadLevelUpCost(*costs);
  ASSERT_TRUE(table);
  // The table is indexed by the level shown, so entry 1 is the price of going from level 1 to 2.
  // The rows sit on the boundary: exactly the cost is enough, one coin less is not, and at level 5
  // a million coins do not help.
  struct Case {
    int level;  // shown, 1..5
    int coins;
    bool possible;
  } cases[] = {
      {1, int((*table)[1]), true},      {1, int((*table)[1]) - 1, false}, {4, int((*table)[4]), true},
      {4, int((*table)[4]) - 1, false}, {5, 1000000, false},
  };
  for (const Case& c : cases) {
    OpenMenu({Chara(1, c.level - 1, 0)}, {Item(1001, 1)}, c.coins, 1);
    SCOPED_TRACE("level " + std::to_string(c.level) + " coins " + std::to_string(c.coins));
    EXPECT_EQ(chars->LevelUpCost[1], (*table)[1]) << "the screen charges the table's costs";
    // Level 5 has no next level, so the label is a dash and the table is not read at index 5.
    EXPECT_EQ(chars->costCoinText->text, c.level == 5 ? " - " : std::to_string((*table)[size_t(c.level)]));
    EXPECT_EQ(chars->Level->text, std::to_string(c.level));
    EXPECT_EQ(chars->LevelUpButton->gameObject()->activeSelf(), c.possible);
    EXPECT_EQ(chars->cantLevelUp->activeSelf(), !c.possible);
    // Short of coins, the greyed button says how many; at the top level there is nothing to buy.
    const bool short_of_coins = !c.possible && c.level < 5;
    EXPECT_EQ(affordance::ReasonOf(chars->cantLevelUp.get()),
              short_of_coins ? affordance::MissingText((*table)[size_t(c.level)], c.coins) : "");
    // A tap on a stale button sends nothing and shows the refusal.
    const int before = Sent("charaLevelUp");
    chars->LevelUp();
    EXPECT_EQ(Sent("charaLevelUp") - before, c.possible ? 1 : 0);
    if (!c.possible) {
      EXPECT_TRUE(chars->cantLevelUp->activeSelf());
    }
  }
}

TEST_F(CharaterScreen, LevelUpTakesTheCoinsOnlyWhenTheServiceAgrees) {
  // The accepted reply carries the new state, not a change: Level 1 counted from 0 shows as 2, and
  // coin 100 is the balance after paying 500 out of 600. The other two replies must leave 600
  // coins and level 1.
  struct Case {
    const char* what;
    Json reply;
    bool ok;
  } cases[] = {
      {"accepted", Json{{"type", 1}, {"Level", 1}, {"coin", 100}}, true},
      {"refused", Json{{"error", "Not enough coins"}}, false},
      {"no reply", Json::object(), false},
  };
  for (const Case& c : cases) {
    OpenMenu({Chara(1, 0, 0)}, {Item(1001, 1)}, 600, 1);
    SCOPED_TRACE(c.what);
    fake.Reply("charaLevelUp", c.reply);
    int answers = 0;
    // Starts as the opposite of the expected answer, so a callback that never runs cannot pass.
    bool result = !c.ok;
    ASSERT_TRUE(chars->LevelUpSelected([&](bool ok) {
      ++answers;
      result = ok;
    }));
    Frames(1);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, c.ok);
    const auto& req = fake.Last().fields;
    EXPECT_EQ(req.value("cost", 0), 500);
    EXPECT_EQ(req.value("type", ""), "1");
    EXPECT_EQ(SaveManager::instance->saveData.coin, c.ok ? 100 : 600);
    EXPECT_EQ(chars->SelectedLevel(), c.ok ? 2 : 1);
    EXPECT_EQ(chars->Level->text, c.ok ? "2" : "1");
    EXPECT_EQ(chars->CoinText->text, c.ok ? "100" : "600");
    EXPECT_EQ(MainManager::instance->targetCharaterLevel, c.ok ? 2 : 1);
    // The pending mark has to go after a refusal or an unusable reply too, because a level-up is
    // turned down while one is pending.
    EXPECT_FALSE(chars->LevelUpPending());
  }
}

TEST_F(CharaterScreen, OneLevelUpAtATime) {
  OpenMenu({Chara(1, 0, 0)}, {Item(1001, 1)}, 5000, 1);
  fake.Reply("charaLevelUp", Json{{"type", 1}, {"Level", 1}, {"coin", 4500}});
  // Holding the reply keeps the first request open, so the second tap and the direct call both
  // meet a level-up in progress.
  fake.hold = true;
  chars->LevelUp();
  chars->LevelUp();
  EXPECT_EQ(Sent("charaLevelUp"), 1);
  EXPECT_FALSE(chars->LevelUpSelected());
  fake.hold = false;
  // Runs the held reply: only now do the level and the balance of 4500 change.
  for (auto& f : fake.held) f();
  EXPECT_EQ(chars->SelectedLevel(), 2);
  EXPECT_EQ(SaveManager::instance->saveData.coin, 4500);
}

TEST_F(CharaterScreen, TappingShowsACharacterAndSelectHandsItToTheBattle) {
  OpenMenu({Chara(1, 0, 0), Chara(4, 1, 2)}, {Item(1001, 1)}, 0, 1);
  auto buttons = Live(chars->createrTran.get());
  ASSERT_EQ(buttons.size(), 2u);
  // The buttons follow the order of the service's list, so index 1 is character 4. Child 1 of a
  // button is its selection mark, which moves while the battle's character stays.
  buttons[1]->GetComponent<engine::Button>()->Press();
  EXPECT_EQ(chars->targetNo, 4);
  EXPECT_TRUE(Child(buttons[1], 1)->activeSelf());
  EXPECT_FALSE(Child(buttons[0], 1)->activeSelf());
  // Looking is not choosing.
  EXPECT_EQ(MainManager::instance->TargetCharater[0], "1");
  // This press copies number, level and rank to MainManager and the number to the save. Level 1 of
  // the list arrives as 2.
  chars->TargetCharaterButton->Press();
  EXPECT_EQ(MainManager::instance->TargetCharater[0], "4");
  EXPECT_EQ(MainManager::instance->targetCharaterLevel, 2);
  EXPECT_EQ(MainManager::instance->targetRank, 2);
  EXPECT_EQ(SaveManager::instance->saveData.targetCharaterNo, 4);
}

TEST_F(CharaterScreen, AnEmptyListLeavesTheScreenAsItWas) {
  OpenMenu({Chara(2, 0, 0)}, {Item(1001, 1)}, 0, 2);
  // The reply has no "array" entry. It is passed straight to the handler and must not replace the
  // character already loaded.
  chars->CharaterReply(Json::object());
  EXPECT_EQ(chars->OwnedCount(), 1);
  EXPECT_EQ(chars->targetNo, 2);
}

}  // namespace
}  // namespace menu_screens
