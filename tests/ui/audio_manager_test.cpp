/*
 * Exercises sound registration, lookup, playback and volume against the engine's mixer and a small
 * fixture content folder. Sounds are registered by key and group, then read back through FindSE,
 * while a null backend counts plays instead of making noise. Content errors surface as log lines,
 * which the fixture collects and searches. The main mixer is shared across tests, so volumes set
 * in one have to be cleared before the next.
 */
#include "ui/audio_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"

namespace {

// The expected values follow dB = 80 x (fourth root of volume) - 80. For 0.0625 the root is 0.5,
// which gives -40; for 0.5 it is 0.841, which gives -12.73.
TEST(AudioVolume, FourthRootCurveInDecibels) {
  const std::pair<float, float> cases[] = {
      {1.f, 0.f}, {0.5f, -12.73f}, {0.f, -80.f}, {0.0625f, -40.f}, {0.01f, -54.70f},
      // Out of range and not-a-number volumes are clamped rather than turned into NaN.
      {-0.5f, -80.f}, {2.f, 0.f}, {std::numeric_limits<float>::quiet_NaN(), -80.f},
  };
  for (const auto& [volume, dB] : cases) EXPECT_NEAR(AudioManager::VolumeToDecibels(volume), dB, 0.01f) << volume;
}

class AudioManagerTest : public ::testing::Test {
 protected:
  // The content root, log sink and backend are in place before Init, because Init already
  // registers a sound and its messages should be captured.
  void SetUp() override {
    engine::Engine::Reset();
    engine::Resources::SetContentRoot(SANDRIFT_FIXTURES_DIR "/ui");
    engine::Debug::SetSink([this](engine::LogLevel, const std::string& line) { log.push_back(line); });
    engine::Audio::SetBackend(&backend);
    manager = engine::GameObject::Create("System")->AddComponent<AudioManager>();
    manager->Init();
  }
  // The sink holds this and the backend is a member, so both are detached before the fixture dies.
  // The content root goes back to the real folder for later tests in the same process.
  void TearDown() override {
    engine::Audio::SetBackend(nullptr);
    engine::Debug::SetSink(nullptr);
    engine::Engine::Reset();
    engine::AudioMixer::Main().ClearFloat("SE");
    engine::AudioMixer::Main().ClearFloat("BGM");
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  engine::NullAudioBackend backend;
  AudioManager* manager = nullptr;
  std::vector<std::string> log;
};

TEST_F(AudioManagerTest, InitRegistersTheButtonSoundAtFullVolume) {
  engine::AudioSource* button = manager->FindSE("Home_page_button_Default");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->clip.path, "Sound/SE/beep");
  EXPECT_EQ(button->outputAudioMixerGroup, engine::AudioMixer::Main().FindGroup("SE"));
  // Starts away from zero so that the 0 checked below must have been written by GetFloat.
  float dB = -1;
  ASSERT_TRUE(manager->seMixer.GetFloat("Volume", dB));
  EXPECT_EQ(dB, 0.f);
  ASSERT_TRUE(manager->bgmMixer.GetFloat("Volume", dB));
  EXPECT_EQ(dB, 0.f);
}

// Keys are unique per group, not overall: "click" may sit in groups 0 and 1 at once, and only the
// repeat within group 1 is logged.
TEST_F(AudioManagerTest, GroupsAndRepeatedRegistration) {
  manager->AddAudio("click", 1);
  engine::AudioSource* battle = manager->FindSE("click");
  ASSERT_NE(battle, nullptr);
  manager->AddAudio("click", 0);
  engine::AudioSource* general = manager->FindSE("click");
  EXPECT_NE(general, battle);  // the general group wins
  EXPECT_EQ(general->transform()->parent(), manager->audioBaseTran[0].get());

  manager->AddAudio("click", 1);  // again in the same group: the first source stays
  EXPECT_EQ(manager->stageUseSE.at("click").get(), battle);
  EXPECT_TRUE(Logged("重複的Key click"));  // the second table row is a content error
}

TEST_F(AudioManagerTest, MusicUsesTheMusicTemplate) {
  // Passes group 0, as a plain effect does, so the looping and the BGM routing do not come from
  // that argument.
  manager->AddAudio("music", 0);
  engine::AudioSource* music = manager->FindSE("music");
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->clip.path, "Sound/BGM/tune");
  EXPECT_TRUE(music->loop);
  EXPECT_EQ(music->outputAudioMixerGroup, engine::AudioMixer::Main().FindGroup("BGM"));
  manager->AddAudio("click", 0);
  manager->PlayBGM("music");
  EXPECT_TRUE(music->isPlaying());
  EXPECT_EQ(manager->BgmAudioSource.get(), music);
}

// Covers a listed key without its file, an unlisted key and a group out of range.
TEST_F(AudioManagerTest, MissingClipOrKeyLeavesTheKeyUnregistered) {
  manager->AddAudio("no_file", 0);
  EXPECT_TRUE(Logged("找不到聲音檔"));
  EXPECT_EQ(manager->FindSE("no_file"), nullptr);
  EXPECT_TRUE(Logged("找不到Key no_file"));
  manager->AddAudio("not_in_table", 0);
  EXPECT_EQ(manager->FindSE("not_in_table"), nullptr);
  manager->AddAudio("click", 7);  // no such group
  EXPECT_EQ(manager->FindSE("click"), nullptr);
  manager->PlaySE("no_file");  // callers never play a missing source
  EXPECT_EQ(backend.playCount(), 0);
}

TEST_F(AudioManagerTest, VolumeSlidersSetTheGroups) {
  manager->SetSEVolume(0.5f);
  manager->SetBGMVolume(0.f);
  float dB = 0;
  ASSERT_TRUE(engine::AudioMixer::Main().GetFloat("SE", dB));
  EXPECT_NEAR(dB, -12.73f, 0.01f);
  ASSERT_TRUE(engine::AudioMixer::Main().GetFloat("BGM", dB));
  // Can be compared exactly, as a volume of 0 lands right on the -80 floor.
  EXPECT_EQ(dB, -80.f);
}

}  // namespace
