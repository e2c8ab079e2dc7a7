#pragma once
// Procedural sound: every clip is a function of its file name, so a build always produces
// the same audio and nothing has to be downloaded or stored in the repository.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace synth {

inline constexpr int kSampleRate = 22050;

struct Clip {
  std::vector<float> samples;  // mono, -1..1
  bool loop = false;
};

// Effects are chosen by the name's prefix (click, close, start, page, levelup_ok, levelup_fail,
// throw, hit, slash, magic, summon, growl, alarm, buff, gameover, clear); music by "bgm_".
Clip Render(const std::string& fileName, bool music);

// 16-bit PCM WAV; false when the file cannot be written.
bool WriteWav(const std::filesystem::path& file, const Clip& clip);

}  // namespace synth
