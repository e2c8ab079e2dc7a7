/*
 * Turns sound keys into playable sources and controls the volume of effects and music. LoadTable
 * fills the key table, AddAudio looks a key up there and copies a template source into the general
 * or the stage map, and FindSE searches those maps for both PlaySE and PlayBGM. A key must
 * therefore be in the table before it is added, and added before it can play.
 */
#include "ui/audio_manager.h"

#include <cmath>

#include "data/read_csv.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"

// "Volume" is the one name accepted; it stands for the group's own parameter in the main mixer.
// Any other name, or a group with no parameter set, returns false and leaves the mixer alone.
bool AudioMixerVolume::SetFloat(const std::string& name, float dB) const {
  if (name != "Volume" || exposedVolume.empty()) return false;
  return engine::AudioMixer::Main().SetFloat(exposedVolume, dB);
}

bool AudioMixerVolume::GetFloat(const std::string& name, float& dB) const {
  if (name != "Volume" || exposedVolume.empty()) return false;
  return engine::AudioMixer::Main().GetFloat(exposedVolume, dB);
}

float AudioManager::VolumeToDecibels(float volume) {
  // Saved volumes outside 0..1 (or not numbers) would give NaN or gains above full.
  double v = std::isfinite(volume) ? std::clamp(double(volume), 0.0, 1.0) : 0.0;
  // Equals 80 times the fourth root of v, minus 80. For 0.5: 50, root 7.07, times 10 is 70.7, root
  // 8.41, giving 67.3 - 80 = -12.7.
  return float(std::sqrt(std::sqrt(v * 100) * 10) / 10 * 80 - 80);
}

// Fills only what is still empty, so it can run on every AddAudio and keeps what the scene has
// set. Groups come first because the templates copy their pointers.
void AudioManager::MakeMissingParts() {
  engine::AudioMixer& mixer = engine::AudioMixer::Main();
  if (!seMixer.group) seMixer = {mixer.FindGroup("SE"), "SE"};
  if (!bgmMixer.group) bgmMixer = {mixer.FindGroup("BGM"), "BGM"};
  auto makeTemplate = [&](const char* name, const AudioMixerVolume& group, bool loop) {
    engine::GameObject* go = engine::GameObject::Create(name, transform());
    auto* src = go->AddComponent<engine::AudioSource>();
    src->outputAudioMixerGroup = group.group;
    src->loop = loop;
    go->SetActive(false);  // a template only; copies are made active
    return src;
  };
  if (!SEPerfab) SEPerfab = makeTemplate("SEPerfab", seMixer, false);
  if (!BGMPerfab) BGMPerfab = makeTemplate("BGMPerfab", bgmMixer, true);
  const char* names[] = {"General", "Stage"};
  // Position is meaning here: AddAudio's tran indexes this list, so the order of the names must
  // stay.
  for (size_t i = audioBaseTran.size(); i < 2; ++i)
    audioBaseTran.emplace_back(engine::GameObject::Create(names[i], transform())->transform());
}

void AudioManager::Init() {
  MakeMissingParts();
  LoadTable();
  AddAudio("Home_page_button_Default", 0);
  seMixer.SetFloat("Volume", 0);
  bgmMixer.SetFloat("Volume", 0);
}

bool AudioManager::LoadTable() {
  auto table = ReadCsv::MyReadCSV::Read("Csv/SE");
  if (!table) {
    engine::Debug::LogError(table.error().ToString());
    return false;
  }
  // Row 0 is skipped as the heading.
  for (size_t r = 1; r < table->size(); ++r) {
    const auto& row = (*table)[r];
    if (row.empty() || row[0].empty()) continue;
    // Short rows are padded, so every entry has two elements; AddAudio indexes both without
    // checking. A missing kind counts as music.
    std::vector<std::string> entry{row.size() > 1 ? row[1] : "", row.size() > 2 ? row[2] : ""};
    // The first row with a key wins and later ones are only logged. Loading again therefore does
    // not update existing keys.
    if (!audiosDic.emplace(row[0], std::move(entry)).second)
      engine::Debug::LogError("Csv/SE row " + std::to_string(r) + ": 重複的Key " + row[0]);
  }
  return true;
}

void AudioManager::AddAudio(const std::string& KeyID, int tran) {
  MakeMissingParts();
  auto entry = audiosDic.find(KeyID);
  if (entry == audiosDic.end()) {
    engine::Debug::LogError("Csv/SE 沒有Key " + KeyID);
    return;
  }
  if (tran < 0 || tran >= int(audioBaseTran.size()) || !audioBaseTran[size_t(tran)]) {
    engine::Debug::LogError("沒有聲音群組 " + std::to_string(tran) + " (" + KeyID + ")");
    return;
  }
  // The maps are separate, so one key may be registered in both; FindSE then returns the general
  // one.
  auto& dict = tran == 0 ? usuallyUseSE : stageUseSE;
  // The first registration stays: nothing is loaded or created for a key already there.
  if (auto it = dict.find(KeyID); it != dict.end() && it->second) return;
  const bool isSE = entry->second[1] == "SE";
  // The kind picks the folder as well as the template, so a wrong kind in the table makes the clip
  // lookup go to the wrong place.
  engine::AudioClip clip = engine::Resources::LoadClip((isSE ? "Sound/SE/" : "Sound/BGM/") + entry->second[0]);
  if (!clip) {
    engine::Debug::Log("找不到聲音檔 " + KeyID);
    return;
  }
  engine::AudioSource* tmpl = (isSE ? SEPerfab : BGMPerfab).get();
  if (!tmpl) return;
  engine::AudioSource* source = engine::Instantiate(tmpl, audioBaseTran[size_t(tran)].get());
  if (!source) return;
  source->gameObject()->name = KeyID;
  source->gameObject()->SetActive(true);
  source->clip = clip;
  dict[KeyID] = source;
}

engine::AudioSource* AudioManager::FindSE(const std::string& KeyID) {
  // An entry whose source is gone counts as absent, and the search goes on to the stage map.
  if (auto it = usuallyUseSE.find(KeyID); it != usuallyUseSE.end() && it->second) return it->second.get();
  if (auto it = stageUseSE.find(KeyID); it != stageUseSE.end() && it->second) return it->second.get();
  engine::Debug::Log("找不到Key " + KeyID);
  return nullptr;
}

void AudioManager::SetSEVolume(float volume) { seMixer.SetFloat("Volume", VolumeToDecibels(volume)); }
void AudioManager::SetBGMVolume(float volume) { bgmMixer.SetFloat("Volume", VolumeToDecibels(volume)); }

void AudioManager::PlayBGM(const std::string& KeyID) {
  // The old music stops even when the new key has no source: a screen never keeps the music
  // of the one before it.
  engine::AudioSource* next = FindSE(KeyID);
  // Stop must come before Play: when the same key is asked for again both are one source, which
  // restarts.
  if (engine::AudioSource* current = BgmAudioSource.get()) current->Stop();
  // Stored even when null, so the next call has no old music to stop.
  BgmAudioSource = next;
  if (next) next->Play();
}

void AudioManager::PlaySE(const std::string& KeyID) {
  if (engine::AudioSource* s = FindSE(KeyID)) s->Play();
}
