// The end panels' coin and progress rules, the logo choice and the service address flag.
#include <gtest/gtest.h>

#include "platform/advert_standin.h"

#include <cmath>
#include <filesystem>

#include "app/embedded_service.h"
#include "app/end_panels.h"
#include "app/system_manager.h"

namespace end_panels_test {

using app::GameClearPanel;
using app::GameOverPanel;

// Pins the formula (wave - 1) / (2 * rows) * bonus. Waves count from 1, and the one the player
// dies in is not counted as survived.
TEST(GameOverPanel, ConsolationIsTheShareOfWavesSurvivedOfHalfTheBonus) {
  struct Case {
    int wave, rows, bonus;
    float coins;
    int shown;  // the number on the panel and the coins paid: truncated
  };
  for (const Case c : {Case{1, 10, 300, 0.f, 0},          // dying in wave 1 pays nothing
                       Case{6, 10, 300, 75.f, 75},        // (6 - 1) / 20 * 300
                       Case{2, 3, 100, 100.f / 6.f, 16},  // 16.67 is paid as 16
                       Case{11, 10, 300, 150.f, 150},     // the end boss reached: half the bonus
                       Case{4, 0, 300, 0.f, 0}}) {        // a stage without wave rows pays nothing
    SCOPED_TRACE("wave " + std::to_string(c.wave) + " of " + std::to_string(c.rows));
    const float got = GameOverPanel::Consolation(c.wave, c.rows, c.bonus);
    // The float gets a tolerance because 100 / 6 is not exact. The truncated number must match
    // exactly: rounding 16.67 would give 17 and fail.
    EXPECT_NEAR(got, c.coins, 1e-4);
    EXPECT_EQ(static_cast<int>(std::trunc(got)), c.shown);
  }
}

// clearStage is the next open stage, so a clear is a first one when stageNO equals it, or for the
// tutorial while clearStage is still -1. A first clear pays 120 + 500 = 620, a repeat only the
// 120.
TEST(GameClearPanel, FirstClearsPayBothBonusesAndMoveTheProgressOn) {
  struct Case {
    const char* what;
    int stageNO, clearStage;
    bool first;
    int coins;
    // The progress value to store; nullopt leaves the save alone, so replaying an old stage cannot
    // move the progress back.
    std::optional<int> saved;
  };
  const int bonus = 120, firstCoin = 500;
  for (const Case& c : {Case{"tutorial, nothing cleared", 10, -1, true, 620, 0},
                        Case{"first clear of stage 2", 2, 2, true, 620, 3},
                        Case{"stage 0 again", 0, 5, false, 120, std::nullopt},
                        Case{"stage 4 again", 4, 5, false, 120, std::nullopt},
                        Case{"stage 5, the next open one", 5, 5, true, 620, 6}}) {
    SCOPED_TRACE(c.what);
    const auto r = GameClearPanel::ClearReward(c.stageNO, c.clearStage, bonus, firstCoin);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.coins, c.coins);
    EXPECT_EQ(GameClearPanel::StageToSave(c.stageNO, c.clearStage), c.saved);
  }
}

TEST(GameClearPanel, TheCoinsCountUpToExactlyTheRewardAndTheStarsFollowTheHpLeft) {
  struct Count {
    int amount;
    float elapsed, duration;
    int shown;
  };
  for (const Count c : {Count{620, 0.f, 1.f, 0},      // starts at nothing
                        Count{620, 1.f, 1.f, 620},    // exactly the reward at the end
                        Count{620, 5.f, 1.f, 620},    // and it stays there
                        Count{7, 0.999f, 1.f, 6},     // not the full amount a moment early
                        Count{620, 0.3f, 0.f, 620},   // no count-up: the amount at once
                        Count{0, 0.5f, 1.f, 0}}) {
    SCOPED_TRACE(std::to_string(c.amount) + " at " + std::to_string(c.elapsed));
    EXPECT_EQ(GameClearPanel::CountedUp(c.amount, c.elapsed, c.duration), c.shown);
  }
  int last = 0;  // it never goes back down
  for (int i = 0; i <= 100; ++i) {
    const int now = GameClearPanel::CountedUp(1000, i / 100.f, 1.f);
    EXPECT_GE(now, last) << "at step " << i;
    last = now;
  }

  struct Hp {
    float hp, max;
    int stars;
  };
  for (const Hp c : {Hp{0.f, 100.f, 0}, Hp{1.f, 100.f, 1}, Hp{49.9f, 100.f, 1}, Hp{50.f, 100.f, 2},
                     Hp{89.f, 100.f, 2}, Hp{90.f, 100.f, 3}, Hp{100.f, 100.f, 3}, Hp{150.f, 100.f, 3},
                     Hp{5.f, 0.f, 1}}) {
    SCOPED_TRACE(std::to_string(c.hp) + " of " + std::to_string(c.max));
    EXPECT_EQ(GameClearPanel::Stars(c.hp, c.max), c.stars);
  }
}

TEST(LogoChange, TheLogoFollowsTheSavedLanguage) {
  // Languages 2, 3 and 4 each have their own logo; the other values tried, 0, 1 and 9, share logo
  // 3.
  const std::pair<int, int> cases[] = {{2, 0}, {3, 1}, {4, 2}, {1, 3}, {0, 3}, {9, 3}};
  for (auto [lang, logo] : cases) EXPECT_EQ(app::LogoChange::LogoIndex(lang), logo) << "language " << lang;
}

TEST(ServiceAddress, HostAndOptionalPorts) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int tcp, http;
  };
  // A host alone gets ports 1111 and 8080; the first port given replaces the TCP one, the second
  // the HTTP one. 0 and 65536 lie just outside the valid range of 1 to 65535, and 12a checks that
  // trailing characters are not ignored.
  for (const Case& c : {Case{"play.example.net", true, "play.example.net", 1111, 8080},
                        Case{"10.0.0.5:2222", true, "10.0.0.5", 2222, 8080},
                        Case{"10.0.0.5:2222:8443", true, "10.0.0.5", 2222, 8443},
                        Case{"", false, "", 0, 0},
                        Case{":2222", false, "", 0, 0},
                        Case{"host:0", false, "", 0, 0},
                        Case{"host:65536", false, "", 0, 0},
                        Case{"host:12a", false, "", 0, 0},
                        Case{"host:1:2:3", false, "", 0, 0},
                        Case{"host name", false, "", 0, 0},
                        Case{"host;rm", false, "", 0, 0}}) {
    SCOPED_TRACE(c.text);
    std::string why;
    auto cfg = app::ParseServiceAddress(c.text, &why);
    // Fatal on a mismatch, because the checks further down dereference cfg. A rejected address
    // must also leave a reason in why.
    ASSERT_EQ(cfg.has_value(), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(cfg->host, c.host);
    EXPECT_EQ(cfg->tcpPort, c.tcp);
    EXPECT_EQ(cfg->httpPort, c.http);
  }
}

}  // namespace end_panels_test

// The battle scene gets both panels when it loads; a loss in wave 1 shows 0 coins and the one
// revive brings the player back with full HP.
#include <stdlib.h>

#include "app/battle_mode.h"
#include "app/startup.h"
#include "battle/game_play_manager.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/time.h"
#include "battle/player.h"
#include "battle/stetas.h"

namespace end_panels_test {

TEST(EndPanels, TheBattleSceneGetsThemAndTheReviveWorksOnce) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "sandrift-panels-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  app::Options o;
  o.headless = true;
  o.contentDir = SANDRIFT_CONTENT_DIR;
  o.dataDir = tmpl;
  o.battle = 1;
  ASSERT_EQ(app::StartUp(o), 0);
  engine::InstallEngineServices();
  ASSERT_EQ(app::PrepareBattle(o), 0);
  ASSERT_TRUE(engine::SceneManager::LoadScene("GamePlay"));
  GamePlayManager* gm = GamePlayManager::instance;
  ASSERT_NE(gm, nullptr);
  auto* over = gm->GameOver->GetComponent<GameOverPanel>();
  auto* clear = gm->GameClear->GetComponent<GameClearPanel>();
  ASSERT_NE(over, nullptr);
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(over->rewardText && over->ReliveButton && over->Battle_retry && over->BackButton);
  EXPECT_TRUE(clear->firstClear && clear->clearText && clear->firstClearText && clear->GameClearButton);
  for (int i = 0; i < 120 && !gm->ready; ++i) engine::Engine::Step();
  ASSERT_TRUE(gm->ready);

  gm->player->stetas->Hp = 0;
  gm->player->ResetPlayerHp();  // the loss, as a monster's blow ends it
  ASSERT_TRUE(gm->GameOver->activeSelf());
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  EXPECT_EQ(over->rewardText->text, "0") << "dying in wave 1 pays nothing";
  ASSERT_TRUE(over->ReliveButton->Press());
  EXPECT_FALSE(gm->GameOver->activeSelf());
  // The revive comes from the advert watched to its end.
  ASSERT_TRUE(platform::AdvertStandIn::instance().Showing());
  EXPECT_EQ(gm->player->stetas->Hp, 0);
  platform::AdvertStandIn::instance().WatchToEnd();
  engine::Engine::Step();
  EXPECT_FALSE(gm->GameOver->activeSelf());
  EXPECT_EQ(gm->player->stetas->Hp, gm->player->stetas->HpMax);
  EXPECT_EQ(engine::Time::timeScale, 1.f);
  gm->GameOver->SetActive(true);  // shown again later in the same battle
  EXPECT_FALSE(over->ReliveButton->gameObject()->activeSelf()) << "one revive per battle";
  gm->GameOver->SetActive(false);

  // A clear with 60 % of the HP left: two stars, the coins counted up in unscaled time.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(clear->stars[i]) << "star " << i;
  gm->player->stetas->Hp = gm->player->stetas->HpMax * 0.6f;
  gm->GameClear->SetActive(true);
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  EXPECT_EQ(clear->clearText->text, "0");
  EXPECT_EQ(clear->stars[1]->color.a, 1.f);
  EXPECT_LT(clear->stars[2]->color.a, 1.f);
  const float shown = engine::Time::unscaledTime;
  for (int i = 0; i < 600 && engine::Time::unscaledTime - shown <= GameClearPanel::countUpSeconds; ++i)
    engine::Engine::Step();
  engine::Engine::Step();
  EXPECT_EQ(clear->clearText->text, std::to_string(gm->stageData.BounsCoin));

  engine::Engine::Reset();
  app::ShutDown();
  std::filesystem::remove_all(tmpl);
}

}  // namespace end_panels_test
