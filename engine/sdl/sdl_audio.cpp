/*
 * Plays sounds on a fixed set of mixer channels and names each playback by a voice id, where 0
 * means nothing was played. voices_ leads from id to channel and channelVoice_ back from channel
 * to id; a voice may touch its channel only while the two agree. A voice that ends by itself stays
 * recorded until it is stopped or its channel is reused.
 */
#include "engine/sdl/sdl_audio.h"

#include <algorithm>
#include <cmath>

#include "engine/debug.h"

namespace engine::sdl {

namespace detail_sdl_audio {
constexpr int kChannels = 64;
}

SdlAudioBackend::~SdlAudioBackend() {
  if (!open_) return;
  // Playback stops before the chunks are freed, and the chunks are freed before the mixer that
  // loaded them closes.
  Mix_HaltChannel(-1);
  for (auto& [k, c] : chunks_)
    if (c) Mix_FreeChunk(c);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioBackend::Open(std::string* error) {
  if (open_) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    if (error) *error = std::string("no audio device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mix_AllocateChannels(detail_sdl_audio::kChannels);
  channelVoice_.assign(detail_sdl_audio::kChannels, 0);
  open_ = true;
  return true;
}

Mix_Chunk* SdlAudioBackend::Chunk(const engine::AudioClip& clip) {
  std::string key = clip.file.string();
  if (auto it = chunks_.find(key); it != chunks_.end()) return it->second;
  Mix_Chunk* c = Mix_LoadWAV(key.c_str());
  if (!c) engine::Debug::LogWarning("cannot load sound " + clip.path + ": " + Mix_GetError());
  // A failed load is stored as null, so the warning appears once per file.
  chunks_[key] = c;
  return c;
}

void SdlAudioBackend::Apply(const Voice& v) const {
  // A gain that is not finite becomes silence, since NaN would pass through clamp; 0.5 gives
  // volume 64 of 128.
  float g = muted_ ? 0.f : std::clamp(std::isfinite(v.gain) ? v.gain : 0.f, 0.f, 1.f);
  Mix_Volume(v.channel, int(std::lround(g * MIX_MAX_VOLUME)));
}

int SdlAudioBackend::Play(const engine::AudioClip& clip, bool loop, float gain) {
  if (!open_ || !clip.valid()) return 0;
  Mix_Chunk* chunk = Chunk(clip);
  if (!chunk) return 0;
  int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
  // The mixer returns -1 when no channel is free; the sound is then dropped.
  if (channel < 0 || channel >= int(channelVoice_.size())) return 0;
  int id = nextVoice_++;
  // The mixer chose a channel that had gone quiet, so the voice last recorded there is over and
  // its id becomes unknown.
  if (int old = channelVoice_[channel]) voices_.erase(old);
  channelVoice_[channel] = id;
  Voice v{channel, gain};
  Apply(v);
  voices_[id] = v;
  return id;
}

void SdlAudioBackend::Stop(int voice) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  if (channelVoice_[it->second.channel] == voice) {
    Mix_HaltChannel(it->second.channel);
    channelVoice_[it->second.channel] = 0;
  }
  voices_.erase(it);
}

void SdlAudioBackend::SetPaused(int voice, bool paused) {
  auto it = voices_.find(voice);
  if (it == voices_.end() || channelVoice_[it->second.channel] != voice) return;
  if (paused) Mix_Pause(it->second.channel); else Mix_Resume(it->second.channel);
}

void SdlAudioBackend::SetGain(int voice, float gain) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  // Stored even while muted, so unmuting brings back the latest gain.
  it->second.gain = gain;
  if (channelVoice_[it->second.channel] == voice) Apply(it->second);
}

bool SdlAudioBackend::IsPlaying(int voice) const {
  auto it = voices_.find(voice);
  if (it == voices_.end() || channelVoice_[it->second.channel] != voice) return false;
  // SDL_mixer also counts a paused channel as playing, so a paused voice still gives true.
  return Mix_Playing(it->second.channel) != 0;
}

void SdlAudioBackend::SetMuted(bool muted) {
  if (muted == muted_) return;
  // Muting changes only the volume; sounds keep advancing and are heard further on after unmuting.
  muted_ = muted;
  for (const auto& [id, v] : voices_)
    if (channelVoice_[v.channel] == id) Apply(v);
}

}  // namespace engine::sdl
