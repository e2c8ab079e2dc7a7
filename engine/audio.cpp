/*
 * Plays clips through the audio backend, with each source holding at most one tracked voice, where
 * 0 means none. Play starts that voice, Update passes gain changes on to it, and disabling or
 * destroying the source stops it.
 */
#include "engine/audio.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/time.h"

namespace engine {

// The voice is deliberately not copied; otherwise two sources would control the same one.
AudioSource::AudioSource(const AudioSource& o)
    : Behaviour(o), clip(o.clip), loop(o.loop), volume(o.volume), mute(o.mute), playOnAwake(o.playOnAwake),
      outputAudioMixerGroup(o.outputAudioMixerGroup) {}

float AudioSource::EffectiveGain() const {
  if (mute) return 0.f;
  float g = std::clamp(volume, 0.f, 1.f);
  if (outputAudioMixerGroup) g *= outputAudioMixerGroup->EffectiveGain();
  return g;
}

void AudioSource::Play() {
  auto& b = Audio::Backend();
  // Stop the old voice first, since overwriting its handle would leave it playing out of reach.
  if (voice_) b.Stop(voice_);
  voice_ = clip.valid() ? b.Play(clip, loop, EffectiveGain()) : 0;
  appliedGain_ = EffectiveGain();
}

void AudioSource::Stop() {
  if (voice_) Audio::Backend().Stop(voice_);
  voice_ = 0;
}

void AudioSource::Pause() {
  if (voice_) Audio::Backend().SetPaused(voice_, true);
}

void AudioSource::UnPause() {
  if (voice_) Audio::Backend().SetPaused(voice_, false);
}

void AudioSource::PlayOneShot(const AudioClip& c, float volumeScale) {
  if (!c.valid() || !isActiveAndEnabled()) return;
  // The returned voice is not kept, so Stop, Pause and later volume changes do not affect a
  // one-shot.
  Audio::Backend().Play(c, false, EffectiveGain() * std::clamp(volumeScale, 0.f, 1.f));
}

bool AudioSource::isPlaying() const { return voice_ && Audio::Backend().IsPlaying(voice_); }

void AudioSource::OnEnable() {
  if (playOnAwake && clip.valid()) Play();
}

void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

void AudioSource::Update() {
  // Mixer and volume changes reach a playing voice on the next frame.
  if (!voice_) return;
  float g = EffectiveGain();
  if (g != appliedGain_) {
    Audio::Backend().SetGain(voice_, g);
    appliedGain_ = g;
  }
}

void Audio::Install() {
  // Unscaled time in seconds keeps the backend's clock independent of the game's time scale.
  Engine::AddPhaseHook(FramePhase::EndOfFrame, [] { Audio::Backend().Update(Time::unscaledTimeMicros / 1e6); });
}

}  // namespace engine
