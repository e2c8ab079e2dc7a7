// Analytics events in the two local sinks, and the once-per-run checkpoints.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/ui/selectable.h"
#include "platform/record_point.h"
#include "tests/platform/platform_fixture.h"

namespace {

using Analytics = platform_test::PlatformFixture;

// The repeated parameter name is the point of the input: 箭矢 arrives twice, with 2 and then 5.
// Names and values are parallel lists, paired by position.
TEST_F(Analytics, PrimaryKeepsTheFirstOfEqualNamesSecondaryKeepsAllPairs) {
  RecordPointManager::RecordNormalEvent("Game_5_4_Success", {"time", "箭矢", "箭矢"}, {"3 : 07", "2", "5"});
  auto p = Primary();
  auto s = Secondary();
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(p[0]["event"], "Game_5_4_Success");
  // The primary sink writes the parameters as an object, so a name can occur once. The first
  // value, 2, is kept and the later 5 is dropped.
  EXPECT_EQ(p[0]["params"], (nlohmann::ordered_json{{"time", "3 : 07"}, {"箭矢", "2"}}));
  EXPECT_EQ(p[0]["timed"], true);
  EXPECT_EQ(s[0]["event"], "Game_5_4_Success");
  // array() is needed here: a braced list of string-led pairs would otherwise become a JSON
  // object. The secondary sink writes a list of pairs, so both 箭矢 entries survive in call order.
  EXPECT_EQ(s[0]["params"], (nlohmann::ordered_json::array({{"time", "3 : 07"}, {"箭矢", "2"}, {"箭矢", "5"}})));
}

TEST_F(Analytics, SimpleEventsGoToBothAndNothingIdentifiesTheMachine) {
  RecordPointManager::LogEvent("Ads_1_3_ButtonCoin");
  auto p = Primary();
  auto s = Secondary();
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(p[0]["params"].empty());
  EXPECT_TRUE(s[0]["params"].empty());
  // Only the event, its time and the registered-user property: no location, no device id.
  std::vector<std::string> keys;
  for (auto it = p[0].begin(); it != p[0].end(); ++it) keys.push_back(it.key());
  // An ordered_json object iterates in insertion order, so the comparison fixes both the set of
  // keys and their order. A field added to the event fails here until it is listed.
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "event", "params", "timed", "user"}));
  EXPECT_EQ(p[0]["user"], (nlohmann::ordered_json{{"registered", "True"}}));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "analytics-primary.jsonl").c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions, which must be read
  // and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Analytics, TheSettingSwitchesBothSinksOff) {
  engine::Settings::SetBool("analytics_enabled", false);
  RecordPointManager::LogEvent("Ads_1_3_ButtonCoin");
  RecordPointManager::RecordNormalEvent("Game_1_GameStart", {"GameStart"}, {"1"});
  // The files must not exist at all. A sink that opened its file first and checked the setting
  // afterwards would leave an empty one and fail.
  EXPECT_FALSE(std::filesystem::exists(dir / "analytics-primary.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(dir / "analytics-secondary.jsonl"));
}

TEST_F(Analytics, CheckStartOncePerRunPerFlag) {
  const StartCheckType flags[] = {StartCheckType::Check_6_HomePage, StartCheckType::Check_7_GameStartButton,
                                  StartCheckType::Check_8_GameLoadingStart, StartCheckType::Check_9_GameLoadingEnd,
                                  StartCheckType::Check_10_GamePlayStart};
  // A default-constructed component carries no once-per-run flag, so asking it does not use
  // anything up.
  RecordPointBase no;
  EXPECT_TRUE(no.CheckStart());
  EXPECT_TRUE(no.CheckStart()) << "No answers true every time";
  for (StartCheckType f : flags) {
    // Two components share one flag: the first call on a uses it up, and after that both a and b
    // are refused. Since each new flag in the loop still answers true once, using one does not use
    // up the others.
    RecordPointBase a, b;
    a.startCheckType = b.startCheckType = f;
    EXPECT_TRUE(a.CheckStart()) << static_cast<int>(f);
    EXPECT_FALSE(a.CheckStart()) << static_cast<int>(f);
    EXPECT_FALSE(b.CheckStart()) << "the flag is the run's, not the component's: " << static_cast<int>(f);
  }
}

TEST_F(Analytics, ButtonCheckpointTappedTwiceReportsOnceAndAgainAfterARestart) {
  // Two runs with two taps each make four presses, of which only the first in each run may be
  // reported.
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {  // the app starts again: a new system object with fresh flags
      // Reset comes before the new objects are built. The fixture's system and save are then
      // pointed at the second run's objects, because the old ones belong to the engine state that
      // was dropped.
      engine::Engine::Reset();
      system = engine::GameObject::Create("System");
      save = system->AddComponent<SaveManager>();
      save->Load();
      system->AddComponent<RecordPointManager>()->AnalyticsInit();
    }
    engine::GameObject* o = engine::GameObject::Create("StartButton");
    auto* button = o->AddComponent<engine::Button>();
    auto* point = o->AddComponent<RecordPoint_Button>();
    point->startCheckType = StartCheckType::Check_7_GameStartButton;
    point->title = "Check_7_GameStartButton";
    point->type = {"Check_7_GameStartButton"};
    point->content = {"GameStart"};
    Frames(1);  // Start connects the button
    button->Press();
    button->Press();
  }
  auto s = Secondary();
  // The log file outlives the restart, so it holds the lines of both runs: one from each.
  ASSERT_EQ(s.size(), 2u);
  for (const auto& line : s) EXPECT_EQ(line["event"], "Check_7_GameStartButton");
}

TEST_F(Analytics, ShownAndHiddenCheckpoints) {
  engine::GameObject* o = engine::GameObject::Create("Panel");
  // The panel is hidden before the components are added, so that adding them reports nothing and
  // the titles are set before the first showing.
  o->SetActive(false);
  auto* shown = o->AddComponent<RecordPoint_Oneable>();
  shown->title = "Shown";
  auto* hidden = o->AddComponent<RecordPoint_Ondisable>();
  hidden->title = "Hidden";
  o->SetActive(true);
  o->SetActive(false);
  o->SetActive(true);
  std::vector<std::string> events;
  for (const auto& line : Secondary()) events.push_back(line["event"]);
  // Show, hide, show gives three events. Neither component has a startCheckType set, so the second
  // showing is reported again.
  EXPECT_EQ(events, (std::vector<std::string>{"Shown", "Hidden", "Shown"}));
}

}  // namespace
