#pragma once
// Audio source component on top of the mixer and back end of engine/audio_mixer.h.
#include "engine/audio_mixer.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"

namespace engine {

class AudioSource : public Behaviour {
 public:
  AudioClip clip;
  bool loop = false;
  float volume = 1.f;  // 0..1, times the output group's gain
  bool mute = false;
  bool playOnAwake = false;
  AudioMixerGroup* outputAudioMixerGroup = nullptr;  // owned by the mixer, which lives forever

  AudioSource() = default;
  // A copy does not share the original's voice.
  AudioSource(const AudioSource& o);

  void Play();
  void Stop();
  void Pause();
  void UnPause();
  // Fire and forget: plays over whatever this source is playing.
  void PlayOneShot(const AudioClip& c, float volumeScale = 1.f);
  bool isPlaying() const;
  float EffectiveGain() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

 private:
  int voice_ = 0;
  float appliedGain_ = -1.f;
};

// Group by name in the main mixer: "output": "BGM".
[[maybe_unused]] inline const bool engine_component_registered_AudioSource = [] {
  ComponentTypeInfo info;
  info.name = "AudioSource";
  info.type = typeid(AudioSource);
  info.add = [](GameObject& g) -> Component* { return g.AddComponent<AudioSource>(); };
  info.fields = {detail_prefab::MakeField("clip", &AudioSource::clip), detail_prefab::MakeField("loop", &AudioSource::loop),
                 detail_prefab::MakeField("volume", &AudioSource::volume), detail_prefab::MakeField("mute", &AudioSource::mute),
                 detail_prefab::MakeField("playOnAwake", &AudioSource::playOnAwake),
                 FieldInfo{"output", [](Component& c, const PrefabJson& j, PrefabRefResolver&) {
                             if (!j.is_string()) throw FieldError("expected a mixer group name");
                             auto* g = AudioMixer::Main().FindGroup(j.get<std::string>());
                             if (!g) throw FieldError("no mixer group " + j.get<std::string>());
                             static_cast<AudioSource&>(c).outputAudioMixerGroup = g;
                           }}};
  return ComponentRegistry::Register(std::move(info));
}();

}  // namespace engine
