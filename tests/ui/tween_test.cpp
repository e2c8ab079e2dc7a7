/*
 * Drives the tween components frame by frame and checks what they write to images and transforms,
 * along with their state flags and finish events. Most tests configure a tween on an inactive
 * object, activate it, step a fixed number of frames and compare within a tolerance. A probe
 * subclass records the value handed to OnUpdate, which keeps the timing checks apart from the
 * concrete tweens. The closing tests cover curve parsing and evaluation, and tweens configured
 * from prefab JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab.h"
#include "engine/time.h"
#include "engine/ui/graphic.h"
#include "ui/tween.h"

namespace {

using namespace TweenTools;
using engine::Engine;
using engine::GameObject;

constexpr std::int64_t kFrame = 10'000;  // 10 ms frames keep the sums exact enough to read

class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
  void TearDown() override {
    // The time scale is global and would otherwise slow or stop the tweens of later tests.
    engine::Time::timeScale = 1;
    Engine::Reset();
  }
  // Runs frames until `seconds` of unscaled time have passed since the last call.
  static void Run(double seconds) {
    // Rounded and not truncated, because a quotient such as 0.3 s / 10 ms may land just under 30
    // and would lose a frame.
    const int frames = static_cast<int>(std::lround(seconds * 1e6 / kFrame));
    for (int i = 0; i < frames; ++i) Engine::Step(kFrame);
  }
  // An inactive object, so the tween is configured before it first starts.
  template <class T>
  static T* Make(GameObject*& go) {
    go = GameObject::Create("tweened");
    go->SetActive(false);
    go->AddComponent<engine::Image>();
    return go->AddComponent<T>();
  }
};

// Records what the timing engine hands over.
class ProbeTween : public TweenBase {
 public:
  float last = -1;
  int updates = 0;

 protected:
  void OnInit() override {}
  void OnUpdate(float value) override {
    last = value;
    ++updates;
  }
};

TEST_F(TweenTest, TimingModes) {
  struct Case {
    const char* name;
    TweenMode mode;
    float duration;
    float startDelay;
    bool ignoreTimerScale;
    float timeScale;
    double run;
    float progress;
    bool playing;
    int finished;
  };
  // Progress follows from scaled time less the delay: a 1.0 s run with a 0.5 s delay leaves 0.5,
  // and so does a 1.0 s run at half speed. Loop keeps the remainder (1.25 gives 0.25), while
  // PingPong runs back down (1.5 gives 0.5, 2.0 gives 0). A zero duration goes straight to 1
  // instead of dividing by zero; Once then finishes, whereas Loop goes on playing and never
  // reports an end.
  const Case cases[] = {
      {"once_past_the_end", TweenMode::Once, 1, 0, false, 1, 1.2, 1, false, 1},
      {"once_half_way", TweenMode::Once, 1, 0, false, 1, 0.5, 0.5f, true, 0},
      {"once_half_speed", TweenMode::Once, 1, 0, false, 0.5f, 1.0, 0.5f, true, 0},
      {"loop_wraps", TweenMode::Loop, 1, 0, false, 1, 1.25, 0.25f, true, 0},
      {"pingpong_on_its_way_back", TweenMode::PingPong, 1, 0, false, 1, 1.5, 0.5f, true, 0},
      {"pingpong_back_at_start", TweenMode::PingPong, 1, 0, false, 1, 2.0, 0, true, 0},
      {"pingpong_up_again", TweenMode::PingPong, 1, 0, false, 1, 2.25, 0.25f, true, 0},
      {"paused_game_time", TweenMode::Once, 1, 0, false, 0, 0.5, 0, true, 0},
      {"paused_real_time", TweenMode::Once, 1, 0, true, 0, 0.5, 0.5f, true, 0},
      {"inside_start_delay", TweenMode::Once, 1, 0.5f, false, 1, 0.4, 0, false, 0},
      {"after_start_delay", TweenMode::Once, 1, 0.5f, false, 1, 1.0, 0.5f, true, 0},
      {"zero_duration_ends_at_once", TweenMode::Once, 0, 0, false, 1, 0.05, 1, false, 1},
      {"zero_duration_loop_holds_the_end", TweenMode::Loop, 0, 0, false, 1, 0.05, 1, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    engine::Time::timeScale = c.timeScale;
    GameObject* go = nullptr;
    auto* t = Make<ProbeTween>(go);
    t->mode = c.mode;
    t->duration = c.duration;
    t->startDelay = c.startDelay;
    t->ignoreTimerScale = c.ignoreTimerScale;
    int finished = 0;
    // The listener refers to this round's counter. No frame runs between the end of a round and
    // the next engine reset, so it is not called after the counter is gone.
    t->onFinished.AddListener([&] { ++finished; });
    go->SetActive(true);
    Run(c.run);
    // One 10 ms frame is 0.01 of a one second tween, so the tolerance allows a result that is one
    // frame early or late.
    EXPECT_NEAR(t->procress, c.progress, 0.011f);
    // During a start delay there may be no update yet, and last would still hold its initial -1.
    if (t->updates > 0) {
      EXPECT_NEAR(t->last, c.progress, 0.011f);
    }
    EXPECT_FALSE(std::isnan(t->procress));
    EXPECT_EQ(t->playing, c.playing);
    EXPECT_EQ(finished, c.finished);
    engine::Time::timeScale = 1;
  }
}

TEST_F(TweenTest, EnablingAPlayedOnceTweenReplaysIt) {
  GameObject* go = nullptr;
  auto* t = Make<ProbeTween>(go);
  int finished = 0;
  t->onFinished.AddListener([&] { ++finished; });
  go->SetActive(true);
  Run(1.2);
  ASSERT_EQ(finished, 1);
  // A finished Once tween stays enabled unless endSetDisable is set, so the replay is started by
  // switching it off and on.
  t->SetEnabled(false);
  t->SetEnabled(true);
  EXPECT_TRUE(t->playing);
  // The duration is left at its default of one second here, hence 0.3 s gives 0.3.
  Run(0.3);
  EXPECT_NEAR(t->last, 0.3f, 0.011f);
  Run(1.0);
  EXPECT_EQ(finished, 2);
}

TEST_F(TweenTest, StopDuringTheStartDelayLeavesNoStaleStart) {
  GameObject* go = nullptr;
  auto* t = Make<ProbeTween>(go);
  t->startDelay = 0.5f;
  go->SetActive(true);
  Run(0.3);
  t->SetEnabled(false);
  t->SetEnabled(true);  // a new delay of 0.5 s from here
  Run(0.3);             // the first delay would have ended here
  // The restart came at 0.3 s, so the new delay ends at 0.8 s: the tween must be idle here at 0.6
  // s and playing at 0.9 s.
  EXPECT_FALSE(t->playing);
  Run(0.3);
  EXPECT_TRUE(t->playing);
}

TEST_F(TweenTest, AlphaShowAndReturn) {
  GameObject* go = nullptr;
  auto* t = Make<TweenAlpha>(go);
  auto* image = go->GetComponent<engine::Image>();
  t->from = 0;
  t->to = 1;
  t->showTime = 2;
  go->SetActive(true);
  // The start value is applied on activation, before any frame has run, so the image does not
  // appear at its old alpha first.
  EXPECT_FLOAT_EQ(image->color.a, 0);

  struct Step {
    double run;
    float alpha;
    bool enabled;
  };
  // The checks fall at 0.5, 1.1, 2.6, 3.6 and 4.2 s of a course that takes about four: one second
  // in, two held, one back. The wide tolerance of 0.1 absorbs the frames spent between phases.
  const Step steps[] = {
      {0.5, 0.5f, true},   // fading in
      {0.6, 1.0f, true},   // in, holding
      {1.5, 1.0f, true},   // still holding
      {1.0, 0.5f, true},   // hold over at 3.1 s, half way back
      {0.6, 0.0f, false},  // back out and switched off
  };
  double at = 0;
  for (const auto& s : steps) {
    Run(s.run);
    at += s.run;
    SCOPED_TRACE("at " + std::to_string(at) + " s");
    EXPECT_NEAR(image->color.a, s.alpha, 0.1f);
    EXPECT_EQ(t->enabled(), s.enabled);
  }
  // Ready for the next showing.
  EXPECT_FLOAT_EQ(t->from, 0);
  EXPECT_FLOAT_EQ(t->to, 1);
  // If the return leg left its direction or hold flag set, the next showing would not begin as a
  // fade in.
  EXPECT_FALSE(t->reverseMode);
  EXPECT_FALSE(t->showTimeIdle);
  t->SetEnabled(true);
  Run(0.5);
  EXPECT_NEAR(image->color.a, 0.5f, 0.05f);
}

TEST_F(TweenTest, AlphaOptions) {
  struct Case {
    const char* name;
    float startAlpha, from, to;
    bool isRefAlpha, isAlphaZeroDisable, endSetDisable;
    float alpha;
    bool graphicEnabled, tweenEnabled;
  };
  // The near-zero rows hold alpha at 0.005 throughout, so only the option decides whether the
  // image is switched off; the tween itself stays on. With isRefAlpha the given from and to are
  // not used: the fade runs from the image's own 0.25 up to 1. endSetDisable switches off the
  // tween and leaves the image drawn.
  const Case cases[] = {
      {"near_zero_switches_the_drawable_off", 1, 0.005f, 0.005f, false, true, false, 0.005f, false, true},
      {"near_zero_kept_without_the_option", 1, 0.005f, 0.005f, false, false, false, 0.005f, true, true},
      {"from_own_alpha_to_one", 0.25f, 0, 0, true, false, false, 1, true, true},
      {"end_disables_the_tween", 1, 1, 0.5f, false, false, true, 0.5f, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    GameObject* go = nullptr;
    auto* t = Make<TweenAlpha>(go);
    auto* image = go->GetComponent<engine::Image>();
    image->color.a = c.startAlpha;
    t->from = c.from;
    t->to = c.to;
    t->isRefAlpha = c.isRefAlpha;
    t->isAlphaZeroDisable = c.isAlphaZeroDisable;
    t->endSetDisable = c.endSetDisable;
    go->SetActive(true);
    Run(1.2);
    EXPECT_NEAR(image->color.a, c.alpha, 0.001f);
    EXPECT_EQ(image->enabled(), c.graphicEnabled);
    EXPECT_EQ(t->enabled(), c.tweenEnabled);
  }
}

TEST_F(TweenTest, PositionReverseAndController) {
  GameObject* go = nullptr;
  auto* t = Make<TweenPosition>(go);
  t->from = {0, 0, 0};
  t->to = {100, 50, 0};
  auto* c = go->AddComponent<TweenPosController>();
  go->SetActive(true);
  EXPECT_FALSE(t->enabled());  // the controller holds the tween until asked

  struct Step {
    double run;
    float x, y;
  };
  // Each TranMode call starts a run in the other direction, so the second one returns from where
  // the first ended.
  c->TranMode();  // out
  Run(1.2);
  EXPECT_NEAR(go->transform()->localPosition.x, 100, 0.5f);
  EXPECT_NEAR(go->transform()->localPosition.y, 50, 0.5f);
  c->TranMode();  // and back
  Run(0.5);
  // The x value moves 100 units in a second, or 1 per frame, so 1.5 allows just over one frame of
  // error.
  EXPECT_NEAR(go->transform()->localPosition.x, 50, 1.5f);
  Run(0.7);
  EXPECT_NEAR(go->transform()->localPosition.x, 0, 0.5f);

  t->SetEnabled(false);
  // Passing true leaves from at the far end and to at the origin; passing false puts the
  // configured start back.
  t->TranToReverseMode(true);
  EXPECT_EQ(t->from, (engine::Vector3{100, 50, 0}));
  EXPECT_EQ(t->to, (engine::Vector3{0, 0, 0}));
  t->TranToReverseMode(false);
  EXPECT_EQ(t->from, (engine::Vector3{0, 0, 0}));
}

TEST_F(TweenTest, ScaleEndsOnItsEndValueAndMayHide) {
  // Both rounds expect the exact end scale, so hiding must not cut off the final write of the end
  // value.
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "hide at end" : "stay");
    Engine::Reset();
    GameObject* go = nullptr;
    auto* t = Make<TweenScale2D>(go);
    t->from = {0, 0, 1};
    t->to = {2, 3, 1};
    t->PlayEndThenHide = hide;
    go->SetActive(true);
    Run(1.2);
    EXPECT_FLOAT_EQ(go->transform()->localScale.x, 2);
    EXPECT_FLOAT_EQ(go->transform()->localScale.y, 3);
    EXPECT_EQ(go->activeSelf(), !hide);
  }
}

TEST_F(TweenTest, RotateAbsoluteAndRelative) {
  GameObject* go = nullptr;
  auto* t = Make<TweenRotate>(go);
  t->from = {0, 0, 10};
  t->to = {0, 0, 90};
  go->SetActive(true);
  Run(0.5);
  // Half way from 10 to 90 degrees is 50; a frame turns 0.8 degrees, within the tolerance of 1.
  EXPECT_NEAR(go->transform()->localEulerAngles.z, 50, 1);
  Run(0.7);
  EXPECT_FLOAT_EQ(go->transform()->localEulerAngles.z, 90);

  // In relative mode the configured from and to play no part: eulerAngle is added to the angle
  // found when the tween is enabled.
  t->relateRotateMode = true;
  t->eulerAngle = {0, 0, 45};
  t->SetEnabled(false);
  t->SetEnabled(true);  // from wherever it stands: 90 → 135
  Run(1.2);
  EXPECT_FLOAT_EQ(go->transform()->localEulerAngles.z, 135);
}

TEST(TweenCurve, Evaluate) {
  const auto points = nlohmann::json::parse("[[0,0],[0.5,1],[1,0]]").get<TweenCurve>();
  struct Case {
    const char* name;
    TweenCurve curve;
    float t, value;
  };
  // Listed points are joined by straight lines, so 0.25 is half way to the key at 0.5 and gives
  // 0.5. The ease value fits 3t² - 2t³: at 0.1 that is 0.03 - 0.002 = 0.028. Linear input outside
  // 0 to 1 is clamped, and a curve without keys returns its input.
  const Case cases[] = {
      {"linear_mid", TweenCurve::Linear(), 0.3f, 0.3f},
      {"linear_clamps_below", TweenCurve::Linear(), -1, 0},
      {"linear_clamps_above", TweenCurve::Linear(), 2, 1},
      {"ease_mid", TweenCurve::EaseInOut(), 0.5f, 0.5f},
      {"ease_slow_start", TweenCurve::EaseInOut(), 0.1f, 0.028f},
      {"points_rise", points, 0.25f, 0.5f},
      {"points_fall", points, 0.75f, 0.5f},
      {"no_keys_is_identity", TweenCurve{}, 0.7f, 0.7f},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.curve.Evaluate(c.t), c.value, 1e-3f) << c.name;

  // Refused are an unknown curve name, two keys at the same time, a key without a value, and JSON
  // that is neither a name nor a list.
  for (const char* bad : {"\"bouncy\"", "[[0,0],[0,1]]", "[[1]]", "3"})
    EXPECT_THROW(nlohmann::json::parse(bad).get<TweenCurve>(), std::exception) << bad;
}

TEST_F(TweenTest, ScenesConfigureTweens) {
  const std::string good = R"({"name": "Popup", "components": [
      {"type": "Image"},
      {"type": "TweenAlpha", "mode": 2, "curve": "easeInOut", "duration": 0.5, "from": 0, "to": 1,
       "showTime": 1.5, "ignoreTimerScale": true}]})";
  std::vector<engine::PrefabError> errors;
  auto roots = engine::PrefabLoader::BuildTemplates(good, "popup.json", &errors);
  ASSERT_EQ(roots.size(), 1u);
  // The message after the assertion is evaluated only on failure, so front() is not called on an
  // empty list.
  ASSERT_TRUE(errors.empty()) << errors.front().ToString();
  auto* t = roots[0]->GetComponent<TweenAlpha>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mode, TweenMode::PingPong);
  EXPECT_FLOAT_EQ(t->duration, 0.5f);
  EXPECT_FLOAT_EQ(t->showTime, 1.5f);
  EXPECT_TRUE(t->ignoreTimerScale);
  EXPECT_NEAR(t->curve.Evaluate(0.1f), 0.028f, 1e-3f);

  const std::string bad = R"({"name": "Popup", "components": [{"type": "TweenScale2D", "curve": "bouncy"}]})";
  errors.clear();
  // One bad field rejects the whole template, and the fault is returned through the error list,
  // not thrown to the caller.
  EXPECT_TRUE(engine::PrefabLoader::BuildTemplates(bad, "bad.json", &errors).empty());
  ASSERT_FALSE(errors.empty());
  // The message must name the field at fault, so that whoever edits the scene can find it.
  EXPECT_NE(errors.front().message.find("curve"), std::string::npos) << errors.front().ToString();
}

}  // namespace
