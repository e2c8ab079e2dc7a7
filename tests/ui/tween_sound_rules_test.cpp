// Show-and-return tweens that are interrupted, and music changes to a key that has no source.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/ui/graphic.h"
#include "ui/audio_manager.h"
#include "ui/tween.h"

namespace tween_sound_rules {

using namespace TweenTools;
using engine::Engine;
using engine::GameObject;

constexpr std::int64_t kFrame = 10'000;  // 10 ms

void RunFor(double seconds) {
  const int frames = static_cast<int>(std::lround(seconds * 1e6 / kFrame));
  for (int i = 0; i < frames; ++i) Engine::Step(kFrame);
}

class ShowAndReturnTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
  void TearDown() override { Engine::Reset(); }
};

// A pop-up that is taken away while it holds (the tween switched off, or its whole object hidden,
// as a pool does) must run its full show-and-return again the next time it is shown.
TEST_F(ShowAndReturnTest, AnInterruptedHoldDoesNotSpoilTheNextShowing) {
  enum class Kind { Alpha, Position };
  enum class Stop { Tween, Object };
  struct Case {
    const char* name;
    Kind kind;
    Stop stop;
  };
  const Case cases[] = {
      {"alpha_tween_switched_off", Kind::Alpha, Stop::Tween},
      {"alpha_object_hidden", Kind::Alpha, Stop::Object},
      {"position_tween_switched_off", Kind::Position, Stop::Tween},
      {"position_object_hidden", Kind::Position, Stop::Object},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    GameObject* go = GameObject::Create("popup");
    go->SetActive(false);
    auto* image = go->AddComponent<engine::Image>();
    TweenBase* tween = nullptr;
    TweenAlpha* alpha = nullptr;
    TweenPosition* pos = nullptr;
    if (c.kind == Kind::Alpha) {
      alpha = go->AddComponent<TweenAlpha>();
      alpha->from = 0;
      alpha->to = 1;
      alpha->showTime = 1;
      tween = alpha;
    } else {
      pos = go->AddComponent<TweenPosition>();
      pos->from = {0, 0, 0};
      pos->to = {100, 0, 0};
      pos->showTime = 1;
      tween = pos;
    }
    // Where the shown end is (1 = fully shown), read from the animated property.
    auto shown = [&] { return alpha ? image->color.a : go->transform()->localPosition.x / 100; };
    go->SetActive(true);
    RunFor(1.5);  // in, half way through the hold
    ASSERT_NEAR(shown(), 1, 0.02f);
    if (c.stop == Stop::Tween) {
      tween->SetEnabled(false);
    } else {
      go->SetActive(false);
    }
    RunFor(1.0);  // the old hold would have ended here

    if (c.stop == Stop::Tween) {
      tween->SetEnabled(true);
    } else {
      go->SetActive(true);
    }
    RunFor(1.1);  // in again
    EXPECT_NEAR(shown(), 1, 0.02f);
    RunFor(1.4);  // held 1 s, then half way back
    EXPECT_NEAR(shown(), 0.5f, 0.1f);
    RunFor(0.6);  // back and stopped, ready for the next showing
    EXPECT_NEAR(shown(), 0, 0.02f);
    EXPECT_FALSE(tween->enabled());
    if (alpha) {
      EXPECT_FALSE(alpha->reverseMode);
      EXPECT_FALSE(alpha->showTimeIdle);
      EXPECT_FLOAT_EQ(alpha->from, 0);
    } else {
      EXPECT_FALSE(pos->reverseMode);
      EXPECT_FALSE(pos->showTimeIdle);
      EXPECT_FLOAT_EQ(pos->from.x, 0);
    }
  }
}

class MusicChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    engine::Resources::SetContentRoot(SANDRIFT_FIXTURES_DIR "/ui");
    engine::Debug::SetSink([](engine::LogLevel, const std::string&) {});
    engine::Audio::SetBackend(&backend);
    manager = GameObject::Create("System")->AddComponent<AudioManager>();
    manager->Init();
    manager->AddAudio("music", 0);
    manager->AddAudio("click", 0);
  }
  void TearDown() override {
    engine::Audio::SetBackend(nullptr);
    engine::Debug::SetSink(nullptr);
    Engine::Reset();
    engine::AudioMixer::Main().ClearFloat("SE");
    engine::AudioMixer::Main().ClearFloat("BGM");
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
  }
  engine::NullAudioBackend backend;
  AudioManager* manager = nullptr;
};

// Changing the music always stops the current one; the new key's source plays when it exists.
TEST_F(MusicChangeTest, ChangingMusicStopsTheCurrentOne) {
  struct Case {
    const char* name;
    const char* next;
    bool oldPlays;
    bool hasCurrent;
  };
  const Case cases[] = {
      {"to_another_source", "click", false, true},
      {"to_the_same_key", "music", true, true},  // stopped and started again
      {"to_a_key_without_a_clip", "no_file", false, false},
      {"to_a_key_not_registered", "Stage_bgm_9", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::AudioSource* music = manager->FindSE("music");
    ASSERT_NE(music, nullptr);
    manager->PlayBGM("music");
    ASSERT_TRUE(music->isPlaying());
    manager->PlayBGM(c.next);
    EXPECT_EQ(music->isPlaying(), c.oldPlays);
    EXPECT_EQ(manager->BgmAudioSource.get() != nullptr, c.hasCurrent);
    if (c.hasCurrent) {
      EXPECT_EQ(manager->BgmAudioSource.get(), manager->FindSE(c.next));
      EXPECT_TRUE(manager->BgmAudioSource->isPlaying());
    }
    manager->BgmAudioSource = nullptr;
    for (const char* k : {"music", "click"}) manager->FindSE(k)->Stop();
  }
}

}  // namespace tween_sound_rules
