#pragma once
// Sound keys to ready audio sources. "Csv/SE" maps a key to a file name and a kind ("SE" for
// an effect, anything else music); registering a key loads its clip once and creates its source
// in the general group (0) or the battle group (1).
#include <map>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/object.h"
#include "engine/prefab_registry.h"
#include "engine/singleton.h"
#include "engine/transform.h"

// A mixer group with its exposed "Volume" parameter (decibels).
struct AudioMixerVolume {
  engine::AudioMixerGroup* group = nullptr;
  std::string exposedVolume;  // the parameter name in the main mixer
  bool SetFloat(const std::string& name, float dB) const;
  bool GetFloat(const std::string& name, float& dB) const;
};

class AudioManager : public engine::Singleton<AudioManager> {
 public:
  static AudioManager* Instance() { return instance(); }

  engine::Ref<engine::AudioSource> SEPerfab;   // template for effects, routed to the effect group
  engine::Ref<engine::AudioSource> BGMPerfab;  // template for music, routed to the music group
  AudioMixerVolume seMixer;
  AudioMixerVolume bgmMixer;
  std::vector<engine::Ref<engine::Transform>> audioBaseTran;  // 0 general, 1 battle
  std::map<std::string, std::vector<std::string>> audiosDic;  // key -> [file name, kind]
  std::map<std::string, engine::Ref<engine::AudioSource>> usuallyUseSE;
  std::map<std::string, engine::Ref<engine::AudioSource>> stageUseSE;
  engine::Ref<engine::AudioSource> BgmAudioSource;

  // Registers the instance, loads the table, registers the default button sound and sets both
  // groups to 0 dB. Templates, groups and containers not set in the scene are made here.
  void Init();
  bool LoadTable();
  void AddAudio(const std::string& KeyID, int tran);
  // The general group's source, else the battle group's, else none (logged).
  engine::AudioSource* FindSE(const std::string& KeyID);
  void SetSEVolume(float volume);
  void SetBGMVolume(float volume);

  // Stops the current music and plays the key's source as the new one (none when the key has
  // no source).
  void PlayBGM(const std::string& KeyID);
  // Plays the key's source when it is registered; the usual call of menu buttons.
  void PlaySE(const std::string& KeyID);

  // 0..1 -> decibels on a fourth-root curve: 1 -> 0 dB, 0.5 -> about -12.7 dB, 0 -> -80 dB.
  static float VolumeToDecibels(float volume);

 private:
  void MakeMissingParts();
};

// A scene may set the templates and containers; the mixer groups are found by name.
REGISTER_COMPONENT(AudioManager, "AudioManager", SEPerfab, BGMPerfab, audioBaseTran)
