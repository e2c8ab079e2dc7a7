#pragma once
// Mixer groups with a "Volume" in decibels, and the back-end interface that plays clips.
// Headless runs use the null back end, which only keeps time so isPlaying behaves.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resources.h"

namespace engine {

class AudioMixer;

class AudioMixerGroup {
 public:
  const std::string& name() const { return name_; }
  AudioMixerGroup* parent() const { return parent_; }
  float volumeDb() const { return volumeDb_; }
  // Linear gain of this group and its parents together.
  float EffectiveGain() const;

 private:
  friend class AudioMixer;
  std::string name_;
  AudioMixerGroup* parent_ = nullptr;
  float volumeDb_ = 0.f;
};

class AudioMixer {
 public:
  // The game's mixer: "Master" with children "BGM" and "SE"; each exposes its volume under
  // the group's own name, so SetFloat("BGM", -10) turns the music down by 10 dB.
  static AudioMixer& Main();

  AudioMixer();
  AudioMixerGroup* AddGroup(std::string_view name, AudioMixerGroup* parent, std::string_view exposedVolume);
  AudioMixerGroup* FindGroup(std::string_view name) const;
  // Exposed parameters; false when the name is not exposed. Values are clamped to [-80, 20] dB.
  bool SetFloat(std::string_view exposed, float dB);
  bool GetFloat(std::string_view exposed, float& dB) const;
  bool ClearFloat(std::string_view exposed);  // back to 0 dB
  // Bumped on every change so sources know when to recompute their gain.
  unsigned revision() const { return revision_; }

  static float DbToLinear(float dB);
  static float LinearToDb(float linear);

 private:
  std::vector<std::unique_ptr<AudioMixerGroup>> groups_;
  std::map<std::string, AudioMixerGroup*, std::less<>> exposed_;
  unsigned revision_ = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Returns a voice id (> 0), or 0 when the clip cannot be played.
  virtual int Play(const AudioClip& clip, bool loop, float gain) = 0;
  virtual void Stop(int voice) = 0;
  virtual void SetPaused(int voice, bool paused) = 0;
  virtual void SetGain(int voice, float gain) = 0;
  virtual bool IsPlaying(int voice) const = 0;
  // Called once per frame with the unscaled clock in seconds.
  virtual void Update(double now) {}
  virtual void SetMuted(bool muted) {}
};

class NullAudioBackend : public AudioBackend {
 public:
  int Play(const AudioClip& clip, bool loop, float gain) override;
  void Stop(int voice) override;
  void SetPaused(int voice, bool paused) override;
  void SetGain(int voice, float gain) override;
  bool IsPlaying(int voice) const override;
  void Update(double now) override;

  struct Voice {
    std::string clip;
    bool loop = false;
    bool paused = false;
    float gain = 1.f;
    double remaining = 0.0;  // seconds of a non-looping clip left to play
  };
  const std::map<int, Voice>& voices() const { return voices_; }
  int playCount() const { return playCount_; }

 private:
  std::map<int, Voice> voices_;
  int nextVoice_ = 1;
  int playCount_ = 0;
  double now_ = -1.0;
};

class Audio {
 public:
  // Not owned; nullptr returns to the null back end.
  static void SetBackend(AudioBackend* backend);
  static AudioBackend& Backend();
  // Adds the per-frame back-end update to the engine's end-of-frame phase (engine/audio.cpp).
  static void Install();
};

}  // namespace engine
