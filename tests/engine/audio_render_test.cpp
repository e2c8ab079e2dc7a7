/*
 * Runs the engine's sound and drawing against a NullAudioBackend, so results are read from its
 * voice list and from the built render list instead of a device. The sound tests set mixer levels
 * in decibels and check the gain that reaches a group or a playing voice. The camera tests check
 * coordinate conversion and which sprites each camera draws, in what order. The mixer is shared by
 * the tests, so the fixture clears its levels before and after each one.
 */
#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/sprite.h"

namespace audio_render_test {
using namespace engine;

class AudioRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    InstallEngineServices();
    Audio::SetBackend(&backend);
    for (const char* g : {"Master", "BGM", "SE"}) AudioMixer::Main().ClearFloat(g);
  }
  // Reset comes first, while the backend is still set; the pointer is then dropped because the
  // backend is a member that dies with the fixture.
  void TearDown() override {
    Engine::Reset();
    Audio::SetBackend(nullptr);
    for (const char* g : {"Master", "BGM", "SE"}) AudioMixer::Main().ClearFloat(g);
  }
  NullAudioBackend backend;
};

TEST_F(AudioRenderTest, MixerVolumesInDecibelsMultiplyDownTheGroups) {
  // Gain is 10^(dB/20), multiplied from Master down: -20 and -20 give 0.1 * 0.1 = 0.01, and 6.0206
  // gives 2.
  const struct {
    float masterDb, bgmDb;
    float gain;
  } cases[] = {
      {0, 0, 1.f}, {0, -20, 0.1f}, {-20, -20, 0.01f}, {0, -80, 0.f}, {0, -200, 0.f}, {6.0206f, 0, 2.f},
  };
  AudioMixerGroup* bgm = AudioMixer::Main().FindGroup("BGM");
  ASSERT_NE(bgm, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bgmDb);
    ASSERT_TRUE(AudioMixer::Main().SetFloat("Master", c.masterDb));
    ASSERT_TRUE(AudioMixer::Main().SetFloat("BGM", c.bgmDb));
    EXPECT_NEAR(bgm->EffectiveGain(), c.gain, 1e-4);
  }
  AudioMixer::Main().SetFloat("BGM", -200);
  float db = 1;
  EXPECT_TRUE(AudioMixer::Main().GetFloat("BGM", db));
  EXPECT_EQ(db, -80.f) << "values are clamped to the mixer's range";
  EXPECT_FALSE(AudioMixer::Main().SetFloat("Music", 0));
}

TEST_F(AudioRenderTest, SourcePlaysForTheClipLengthAndFollowsTheMixer) {
  AudioClip clip;
  clip.path = "Sound/SE/test";
  clip.length = 0.5f;
  auto* src = GameObject::Create("S")->AddComponent<AudioSource>();
  src->clip = clip;
  src->outputAudioMixerGroup = AudioMixer::Main().FindGroup("SE");
  src->volume = 0.5f;
  src->Play();
  ASSERT_TRUE(src->isPlaying());
  AudioMixer::Main().SetFloat("SE", -80.f);
  Engine::Step();
  EXPECT_EQ(backend.voices().begin()->second.gain, 0.f) << "a mixer change reaches the playing voice";
  // At 60 frames a second these 40 steps and the one above make about 0.68 s, past the end of the
  // 0.5 s clip.
  for (int i = 0; i < 40; ++i) Engine::Step();
  EXPECT_FALSE(src->isPlaying()) << "a half-second clip ends after 40 frames";

  src->loop = true;
  src->Play();
  for (int i = 0; i < 60; ++i) Engine::Step();
  EXPECT_TRUE(src->isPlaying());
  src->gameObject()->SetActive(false);
  EXPECT_FALSE(src->isPlaying()) << "deactivating stops the source";
  EXPECT_TRUE(backend.voices().empty());
}

TEST_F(AudioRenderTest, CameraConvertsBetweenScreenAndWorld) {
  Screen::width = 1280;
  Screen::height = 720;
  GameObject* g = GameObject::Create("Cam");
  g->tag = "MainCamera";
  auto* cam = g->AddComponent<Camera>();
  cam->orthographicSize = 5;
  g->transform()->localPosition = {2, 1, -10};
  ASSERT_EQ(Camera::main(), cam);
  // The view reaches 5 units up and 5 * 1280 / 720 = 8.89 units sideways from the camera at (2,
  // 1), so pixel (0, 0) is world (-6.89, -4).
  const struct {
    Vector3 screen, world;
  } cases[] = {
      {{640, 360, 0}, {2, 1, 0}},
      {{0, 0, 0}, {2 - 5 * 1280.f / 720.f, -4, 0}},
      {{1280, 720, 0}, {2 + 5 * 1280.f / 720.f, 6, 0}},
  };
  for (const auto& c : cases) {
    Vector3 w = cam->ScreenToWorldPoint(c.screen);
    EXPECT_NEAR(w.x, c.world.x, 1e-4);
    EXPECT_NEAR(w.y, c.world.y, 1e-4);
    Vector3 s = cam->WorldToScreenPoint(c.world);
    EXPECT_NEAR(s.x, c.screen.x, 1e-2);
    EXPECT_NEAR(s.y, c.screen.y, 1e-2);
  }
  // A camera that films into a texture measures in the texture's pixels.
  auto tex = std::make_shared<RenderTexture>();
  // The square texture gives a half width of 5, so pixel 100 is the right edge at x = 7.
  tex->width = tex->height = 100;
  cam->targetTexture = tex;
  EXPECT_NEAR(cam->ScreenToWorldPoint({100, 50, 0}).x, 2 + 5, 1e-4);
}

TEST_F(AudioRenderTest, SpritesDrawBySortingOrderPerCameraLayer) {
  auto* cam = GameObject::Create("Cam")->AddComponent<Camera>();
  // Every layer but 8; the portrait camera below takes layer 8 alone.
  cam->cullingMask = ~(1 << 8);
  auto* portrait = GameObject::Create("PortraitCam")->AddComponent<Camera>();
  portrait->cullingMask = 1 << 8;
  portrait->targetTexture = std::make_shared<RenderTexture>();
  // Created front first, so creation order cannot pass for sorting; the two sprites with order 0
  // must keep theirs.
  const struct {
    const char* name;
    int order, layer;
  } sprites[] = {{"front", 5, 0}, {"back", -1, 0}, {"middle", 0, 0}, {"also middle", 0, 0}, {"portrait", 0, 8}};
  for (const auto& s : sprites) {
    GameObject* g = GameObject::Create(s.name);
    g->layer = s.layer;
    g->AddComponent<SpriteRenderer>()->sortingOrder = s.order;
  }
  auto list = RenderSystem::BuildRenderList();
  ASSERT_EQ(list.cameras.size(), 2u);
  EXPECT_EQ(list.cameras[0].camera, portrait) << "offscreen passes come first";
  ASSERT_EQ(list.cameras[0].sprites.size(), 1u);
  std::vector<std::string> names;
  for (auto& item : list.cameras[1].sprites) names.push_back(item.renderer->gameObject()->name);
  EXPECT_EQ(names, (std::vector<std::string>{"back", "middle", "also middle", "front"}));
}

}  // namespace audio_render_test
