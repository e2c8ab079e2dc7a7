#pragma once
// Plays clips through SDL2_mixer: one mixer channel per voice, clips loaded once per file.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <map>
#include <string>
#include <vector>

#include "engine/audio_mixer.h"

namespace engine::sdl {

class SdlAudioBackend : public engine::AudioBackend {
 public:
  ~SdlAudioBackend() override;
  // Opens the audio device; false (with the reason in `error`) when there is none.
  bool Open(std::string* error);
  bool IsOpen() const { return open_; }

  int Play(const engine::AudioClip& clip, bool loop, float gain) override;
  void Stop(int voice) override;
  void SetPaused(int voice, bool paused) override;
  void SetGain(int voice, float gain) override;
  bool IsPlaying(int voice) const override;
  void SetMuted(bool muted) override;

 private:
  struct Voice {
    int channel = -1;
    float gain = 1;
  };
  Mix_Chunk* Chunk(const engine::AudioClip& clip);
  void Apply(const Voice& v) const;
  bool open_ = false;
  bool muted_ = false;
  std::map<std::string, Mix_Chunk*> chunks_;
  std::map<int, Voice> voices_;
  std::vector<int> channelVoice_;  // which voice a channel plays now
  int nextVoice_ = 1;
};

}  // namespace engine::sdl
