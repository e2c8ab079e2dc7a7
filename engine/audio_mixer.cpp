/*
 * Turns decibel settings on a tree of mixer groups into linear gains, and supplies a silent back
 * end that tracks voices by time alone. Volumes are set through exposed names that map to groups,
 * and each accepted change raises a revision counter callers can compare to see that a gain is
 * stale. Audio::Backend hands out the installed back end or, failing that, the null one, whose
 * non-looping voices run out as Update is fed an advancing clock.
 */
#include "engine/audio_mixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Multiplying linear gains equals adding decibels: a group at -20 dB under a parent at -20 dB
// gives 0.1 * 0.1 = 0.01. A single ancestor at -80 dB makes the product 0.
float AudioMixerGroup::EffectiveGain() const {
  float gain = 1.f;
  for (const AudioMixerGroup* g = this; g; g = g->parent_) gain *= AudioMixer::DbToLinear(g->volumeDb_);
  return gain;
}

AudioMixer& AudioMixer::Main() {
  // Returning the mixer by value may move it, but the groups sit behind unique_ptr, so the raw
  // parent and exposed pointers stay valid.
  static AudioMixer mixer = [] {
    AudioMixer m;
    auto* master = m.AddGroup("Master", nullptr, "Master");
    m.AddGroup("BGM", master, "BGM");
    m.AddGroup("SE", master, "SE");
    return m;
  }();
  return mixer;
}

AudioMixer::AudioMixer() = default;

AudioMixerGroup* AudioMixer::AddGroup(std::string_view name, AudioMixerGroup* parent,
                                      std::string_view exposedVolume) {
  auto g = std::make_unique<AudioMixerGroup>();
  g->name_ = std::string(name);
  g->parent_ = parent;
  auto* raw = g.get();
  groups_.push_back(std::move(g));
  if (!exposedVolume.empty()) exposed_[std::string(exposedVolume)] = raw;
  ++revision_;
  return raw;
}

AudioMixerGroup* AudioMixer::FindGroup(std::string_view name) const {
  for (const auto& g : groups_)
    if (g->name_ == name) return g.get();
  return nullptr;
}

bool AudioMixer::SetFloat(std::string_view exposed, float dB) {
  auto it = exposed_.find(exposed);
  if (it == exposed_.end()) return false;
  // NaN from a broken slider value would silence nothing predictably; treat it as mute.
  if (std::isnan(dB)) dB = -80.f;
  it->second->volumeDb_ = std::clamp(dB, -80.f, 20.f);
  ++revision_;
  return true;
}

bool AudioMixer::GetFloat(std::string_view exposed, float& dB) const {
  auto it = exposed_.find(exposed);
  if (it == exposed_.end()) return false;
  dB = it->second->volumeDb_;
  return true;
}

bool AudioMixer::ClearFloat(std::string_view exposed) { return SetFloat(exposed, 0.f); }

float AudioMixer::DbToLinear(float dB) {
  if (dB <= -80.f) return 0.f;
  return std::pow(10.f, dB / 20.f);
}

float AudioMixer::LinearToDb(float linear) {
  // The negated test also catches NaN. 0.0001 corresponds to -80 dB, so zero and negative input
  // never reach log10.
  if (!(linear > 0.0001f)) return -80.f;
  return std::max(-80.f, 20.f * std::log10(linear));
}

int NullAudioBackend::Play(const AudioClip& clip, bool loop, float gain) {
  if (!clip.valid()) return 0;
  int id = nextVoice_++;
  voices_[id] = Voice{clip.path, loop, false, gain, clip.length};
  ++playCount_;
  return id;
}

void NullAudioBackend::Stop(int voice) { voices_.erase(voice); }

void NullAudioBackend::SetPaused(int voice, bool paused) {
  if (auto it = voices_.find(voice); it != voices_.end()) it->second.paused = paused;
}

void NullAudioBackend::SetGain(int voice, float gain) {
  if (auto it = voices_.find(voice); it != voices_.end()) it->second.gain = gain;
}

bool NullAudioBackend::IsPlaying(int voice) const {
  auto it = voices_.find(voice);
  return it != voices_.end() && !it->second.paused;
}

void NullAudioBackend::Update(double now) {
  // The first call only sets the reference time: now_ starts at -1, so dt is 0.
  double dt = now_ < 0 ? 0.0 : now - now_;
  now_ = now;
  for (auto it = voices_.begin(); it != voices_.end();) {
    auto& v = it->second;
    if (!v.loop && !v.paused) v.remaining -= dt;
    if (!v.loop && v.remaining <= 0.0) it = voices_.erase(it);
    else ++it;
  }
}

namespace detail_audio_mixer {
AudioBackend*& Current() {
  static AudioBackend* backend = nullptr;
  return backend;
}
}  // namespace detail_audio_mixer

void Audio::SetBackend(AudioBackend* backend) { detail_audio_mixer::Current() = backend; }

AudioBackend& Audio::Backend() {
  static NullAudioBackend null;
  auto* b = detail_audio_mixer::Current();
  return b ? *b : null;
}

}  // namespace engine
