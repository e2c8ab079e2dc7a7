// Rewarded adverts and the interstitial over the advert stand-in.
#include <gtest/gtest.h>

#include "engine/game_object.h"
#include "engine/ui/canvas.h"
#include "platform/advert_manager.h"
#include "platform/advert_standin.h"
#include "tests/platform/platform_fixture.h"

namespace {

using platform::AdvertStandIn;

// Half of the count is rounded to the even neighbour and added to 2. For 1, 0.5 rounds to 0 and
// gives 2; for 3, 1.5 rounds to 2 and gives 4; for 5, 2.5 also rounds to 2 and gives 4 again; for
// 7, 3.5 rounds to 4 and gives 6.
TEST(AdvertInterval, TwoPlusHalfTheAdvertsRoundedHalfToEven) {
  const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {2, 3}, {3, 4}, {5, 4}, {7, 6}};
  for (auto [adCount, interval] : cases)
    EXPECT_EQ(AdvertManager::InterstitialInterval(adCount), interval) << "AdCount " << adCount;
}

class Adverts : public platform_test::PlatformFixture {
 protected:
  // The base SetUp reloads the settings, so the advert length must be set after it.
  void SetUp() override {
    PlatformFixture::SetUp();
    engine::Settings::SetFloat("advert_standin_seconds", 3.f);
  }
  AdvertManager* Start() {
    auto* m = system->AddComponent<AdvertManager>();
    m->Init();
    return m;
  }
  // Real time passes frame by frame (the battle is paused under an advert).
  void Seconds(float s) { Frames(static_cast<int>(s * 60) + 1); }
};

TEST_F(Adverts, InterstitialComesOnTheNthMenuReturnAndIsNotReloaded) {
  struct Case { int adCount; int firstOn; };
  const Case cases[] = {{0, 2}, {2, 3}, {3, 4}, {7, 6}};
  for (const auto& c : cases) {
    engine::Engine::Reset();
    // Called by hand because an interstitial is used up once shown; each case needs a new engine,
    // save and advert manager.
    SetUp();
    AdvertManager* m = Start();
    save->daySave.AdCount = c.adCount;
    std::vector<int> shown;
    // Thirteen returns reach past the second multiple of the longest interval here, 6 and then 12,
    // so an interstitial that was loaded again would show up as a second entry.
    for (int ret = 1; ret <= 13; ++ret) {
      m->InterstitialToWatchAd();
      if (AdvertStandIn::instance().Showing()) {
        shown.push_back(ret);
        AdvertStandIn::instance().WatchToEnd();
      }
    }
    EXPECT_EQ(shown, std::vector<int>{c.firstOn}) << "AdCount " << c.adCount;
    EXPECT_EQ(save->daySave.PageADCount, 13);
    EXPECT_EQ(save->daySave.AdCount, c.adCount) << "an interstitial earns nothing";
  }
}

TEST_F(Adverts, WatchedToTheEndCountsClosedEarlyDoesNot) {
  AdvertManager* m = Start();
  struct Case { const char* placement; float watched; int adCount; };
  // The cases share one manager and the counts add up: a view past the 3 seconds adds one, an
  // early close leaves the count alone.
  const Case cases[] = {
      {"Way_Redraw", 3.5f, 1}, {"Way_TakeAll", 1.f, 1}, {"Way_FreeDraw", 3.5f, 2}, {"Way_FreeCoin", 0.f, 2},
      {"Way_Redraw", 3.5f, 3},  // the placement was loaded again after it closed
  };
  for (const auto& c : cases) {
    m->RedrawToWatchAd(c.placement);
    ASSERT_TRUE(AdvertStandIn::instance().Showing()) << c.placement;
    EXPECT_EQ(engine::Time::timeScale, 0.f) << "the game is paused under an advert";
    // At 60 frames a second, 3.5 seconds become 211 steps, past the advert's 3 seconds, and 0
    // seconds still run one step.
    Seconds(c.watched);
    AdvertStandIn::instance().Close();
    EXPECT_FALSE(AdvertStandIn::instance().Showing());
    EXPECT_EQ(engine::Time::timeScale, 1.f) << "the game runs again after the advert";
    EXPECT_EQ(save->daySave.AdCount, c.adCount) << c.placement << " after " << c.watched << " s";
  }
  // The count is saved with the day record.
  SaveManager reread;
  reread.Load();
  EXPECT_EQ(reread.daySave.AdCount, 3);
}

TEST_F(Adverts, NotLoadedGrantsNothingWhileTheCallersRewardHappens) {
  // Set before Start, so it already applies when Init runs.
  engine::Settings::SetBool("advert_standin_not_loaded", true);
  AdvertManager* m = Start();
  int revived = 0;
  AdvertManager::reviveAction = [&] { ++revived; };
  // The free-coin offer: its screen pays the coins itself and shows the advert beside them.
  const int coins = save->saveData.coin;
  for (const char* placement : {"Way_FreeCoin", "Way_resurrection"}) {
    save->SaveCoin(save->saveData.coin + 1000);
    m->RedrawToWatchAd(placement);
    EXPECT_FALSE(AdvertStandIn::instance().Showing()) << placement;
  }
  // With AdCount 0 the interval is 2, so the second call is the one that would show an advert if
  // one were loaded.
  m->InterstitialToWatchAd();
  m->InterstitialToWatchAd();
  EXPECT_FALSE(AdvertStandIn::instance().Showing());
  EXPECT_EQ(save->saveData.coin, coins + 2000);
  EXPECT_EQ(save->daySave.AdCount, 0);
  EXPECT_EQ(revived, 0);
  // The action refers to a local counter and is static, so it must not outlive the test.
  AdvertManager::reviveAction = nullptr;
}

TEST(AdvertRetry, TheWaitDoublesFromFiveSecondsToFiveMinutes) {
  const std::pair<int, double> cases[] = {{1, 5}, {2, 10}, {3, 20}, {6, 160}, {7, 300}, {40, 300}};
  for (auto [failures, seconds] : cases) EXPECT_EQ(AdvertManager::RetryDelay(failures), seconds) << failures;
}

// An advert button comes back: a failed load is tried again, later each time, until one loads.
TEST_F(Adverts, FailedLoadsAreTriedAgainWithABackOff) {
  engine::Settings::SetBool("advert_standin_not_loaded", true);
  AdvertManager* m = Start();
  const float t0 = engine::Time::unscaledTime;
  ASSERT_EQ(m->RetriesDue().size(), AdvertManager::Placements().size() + 1) << "every placement and the interstitial";
  for (const auto& [id, at] : m->RetriesDue()) EXPECT_NEAR(at - t0, 5.0, 0.1) << id;
  Seconds(5.5f);
  for (const auto& [id, at] : m->RetriesDue()) EXPECT_NEAR(at - t0, 15.0, 0.6) << id << ": the second wait is longer";
  m->RedrawToWatchAd(AdvertManager::kFreeCoin);
  EXPECT_FALSE(AdvertStandIn::instance().Showing());

  engine::Settings::SetBool("advert_standin_not_loaded", false);  // the network has adverts again
  Seconds(10.f);
  EXPECT_TRUE(m->RetriesDue().empty());
  m->RedrawToWatchAd(AdvertManager::kFreeCoin);
  EXPECT_TRUE(AdvertStandIn::instance().Showing()) << "the placement is back";
  AdvertStandIn::instance().Close();
  ASSERT_TRUE(m->interstitial);
  EXPECT_TRUE(m->interstitial->IsLoaded());
}

TEST_F(Adverts, TheReviveAdvertRevivesOnlyWhenWatched) {
  AdvertManager* m = Start();
  int revived = 0;
  // Starts at -1 so that an action that never ran cannot look like one that saw a scale of 0.
  float scaleSeenByRevive = -1;
  AdvertManager::reviveAction = [&] {
    ++revived;
    scaleSeenByRevive = engine::Time::timeScale;
    engine::Time::timeScale = 1.f;  // the revive runs the battle again
  };
  // Starting from 0 rather than 1 shows that closing an advert restores the earlier scale instead
  // of always resuming the game.
  engine::Time::timeScale = 0.f;  // the game over panel pauses the battle
  m->RedrawToWatchAd(AdvertManager::kResurrection);
  Seconds(1.f);
  AdvertStandIn::instance().Close();
  EXPECT_EQ(revived, 0) << "closed early: no revive";
  EXPECT_EQ(engine::Time::timeScale, 0.f);
  m->RedrawToWatchAd(AdvertManager::kResurrection);
  AdvertStandIn::instance().WatchToEnd();
  EXPECT_EQ(revived, 1);
  // The order matters: if the scale were restored after the reward, it would overwrite the 1 set
  // by the revive with 0 and leave the battle paused.
  EXPECT_EQ(scaleSeenByRevive, 0.f) << "the pause is given back before the reward runs";
  EXPECT_EQ(engine::Time::timeScale, 1.f) << "the revive's own time scale stays";
  EXPECT_EQ(save->daySave.AdCount, 1);
  AdvertManager::reviveAction = nullptr;
}

// The interstitial on the way from the game-over panel to the menu: opened over the panel's
// pause, which the panel lifts as the menu loads under the advert. Closing it gives the game its
// running time back, and it covers the game's loading screens, so its close button is reachable.
TEST_F(Adverts, AnInterstitialOverAPauseLiftedMeanwhileLeavesTheGameRunning) {
  AdvertManager* m = Start();
  save->daySave.AdCount = 0;  // the interstitial comes on every second return
  engine::Time::timeScale = 0.f;
  m->InterstitialToWatchAd();
  m->InterstitialToWatchAd();
  ASSERT_TRUE(AdvertStandIn::instance().Showing());
  engine::GameObject* screen = engine::GameObject::Find("/AdvertStandIn");
  ASSERT_NE(screen, nullptr);
  EXPECT_GT(screen->GetComponent<engine::Canvas>()->sortingOrder, 1000) << "above the loading screens";
  engine::Time::timeScale = 1.f;  // the panel closes, the menu starts
  Seconds(1.f);
  EXPECT_EQ(engine::Time::timeScale, 0.f) << "still paused under the advert";
  AdvertStandIn::instance().WatchToEnd();
  AdvertStandIn::instance().Close();
  EXPECT_EQ(engine::Time::timeScale, 1.f) << "the menu's time runs after the advert";
}

}  // namespace
