/*
 * Turns a file name into audio samples and writes them out as a WAV file. Render sends the name to
 * Music or Effect; both seed one random generator from the name's hash and mix tones and filtered
 * noise into a Buffer by addition. The sum may pass full scale until Render scales it to a fixed
 * peak. All random choices of a clip come from that one generator in sequence, so adding, dropping
 * or reordering a draw changes everything drawn after it.
 */
#include "tools/synth/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator so a name always gives the same sound.
struct Rng {
  std::uint32_t s;
  // A zero state would stay zero through every shift and xor, so a zero seed is replaced.
  explicit Rng(std::uint32_t seed) : s(seed ? seed : 0x9e3779b9u) {}
  std::uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Dropping 8 bits leaves 24, which a float holds exactly. The result runs from 0 up to but not
  // including 1.
  float Uniform() { return (Next() >> 8) / float(1 << 24); }
  float Noise() { return Uniform() * 2.f - 1.f; }
};

// FNV-1a over the bytes, wrapping at 32 bits. The unsigned char keeps bytes above 127 from being
// sign-extended. Any change here changes the sound of every name.
std::uint32_t Hash(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Note 69 is 440 Hz and 12 notes make an octave: 81 gives 880, 57 gives 220.
double NoteHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

struct Buffer {
  std::vector<float> data;
  bool wrap = false;  // loops add their tails to the start
  explicit Buffer(double seconds) : data(static_cast<size_t>(seconds * kSampleRate), 0.f) {}
  // Mixes one sample in. Past the end it is dropped, or with wrap on lands at i modulo the length,
  // so a wrapping buffer must not be empty. Negative positions are dropped in both modes.
  void Add(long i, float v) {
    if (i < 0) return;
    if (static_cast<size_t>(i) >= data.size()) {
      if (!wrap) return;
      i %= static_cast<long>(data.size());
    }
    data[static_cast<size_t>(i)] += v;
  }
};

enum class Wave { Sine, Square, Saw, Triangle };

float Osc(Wave w, double phase) {
  double p = phase - std::floor(phase);
  switch (w) {
    case Wave::Sine: return static_cast<float>(std::sin(2 * kPi * p));
    case Wave::Square: return p < 0.5 ? 0.6f : -0.6f;
    case Wave::Saw: return static_cast<float>(2 * p - 1) * 0.6f;
    case Wave::Triangle: return static_cast<float>(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
  }
  return 0;
}

// A tone gliding from f0 to f1 with attack/decay envelope.
void Tone(Buffer& b, double start, double length, double f0, double f1, float gain, Wave w,
          double attack = 0.005, double vibrato = 0) {
  long s0 = static_cast<long>(start * kSampleRate);
  long n = static_cast<long>(length * kSampleRate);
  // Phase is summed step by step instead of computed as f * t, so the wave stays continuous while
  // the glide and vibrato change f.
  double phase = 0;
  for (long i = 0; i < n; ++i) {
    double t = double(i) / kSampleRate;
    double k = double(i) / n;
    // The glide is even in pitch rather than in Hz: from 110 to 220 the midpoint is about 155.6,
    // not 165. Both frequencies must be above zero.
    double f = f0 * std::pow(f1 / f0, k);
    // The vibrato argument is a rate in Hz; its depth is fixed at 2 percent either way.
    if (vibrato > 0) f *= 1 + 0.02 * std::sin(2 * kPi * vibrato * t);
    phase += f / kSampleRate;
    // The decay already runs during the attack and falls to about a third of full level at half
    // length (0.5 to the power 1.6 is 0.33).
    double env = std::min(1.0, t / attack) * std::pow(1 - k, 1.6);
    b.Add(s0 + i, static_cast<float>(Osc(w, phase) * env * gain));
  }
}

// Noise through a one-pole low-pass whose cut-off sweeps from c0 to c1 (0..1).
void Noise(Buffer& b, Rng& rng, double start, double length, double c0, double c1, float gain,
           double attack = 0.003, bool swell = false) {
  long s0 = static_cast<long>(start * kSampleRate);
  long n = static_cast<long>(length * kSampleRate);
  float lp = 0;
  for (long i = 0; i < n; ++i) {
    double k = double(i) / n;
    double c = c0 + (c1 - c0) * k;
    // The filter moves by the fraction c towards each new random value. Near 1 the noise passes
    // almost unchanged; near 0 it is dull and also quieter. Keep c within 0..1.
    lp += static_cast<float>(c) * (rng.Noise() - lp);
    double t = double(i) / kSampleRate;
    // With swell the level rises and falls as half a sine, and the attack argument has no effect.
    double env = swell ? std::sin(kPi * k) : std::min(1.0, t / attack) * std::pow(1 - k, 2.0);
    b.Add(s0 + i, static_cast<float>(lp * env * gain));
  }
}

// Raises quiet clips as well as lowering loud ones. Silence is left alone, as it would mean
// dividing by zero.
void Normalize(std::vector<float>& v, float peak) {
  float m = 0;
  for (float x : v) m = std::max(m, std::fabs(x));
  if (m <= 0) return;
  for (float& x : v) x = x / m * peak;
}

// The first matching prefix wins, so a longer prefix must be tested before a shorter one it begins
// with. Wrap stays off, so whatever runs past a Buffer's length is cut: a longer tone needs a
// longer buffer.
Clip Effect(const std::string& name) {
  Rng rng(Hash(name));
  // The factor lies between 0.9 and 1.1. It is drawn even for families that ignore it, so their
  // noise starts from the second draw.
  float vary = 0.9f + 0.2f * rng.Uniform();  // per-name pitch variation
  // Moves the samples out, so the buffer must not be used afterwards.
  auto clip = [](Buffer& b) { return Clip{std::move(b.data), false}; };
  if (StartsWith(name, "click")) {
    Buffer b(0.09);
    Tone(b, 0, 0.05, 1200 * vary, 900 * vary, 0.8f, Wave::Square, 0.001);
    Tone(b, 0.03, 0.06, 1800 * vary, 1700 * vary, 0.4f, Wave::Sine, 0.001);
    return clip(b);
  }
  if (StartsWith(name, "close")) {
    Buffer b(0.14);
    // No random value is used in this family, so all names starting with "close" sound the same.
    Tone(b, 0, 0.07, 900, 600, 0.7f, Wave::Square, 0.001);
    Tone(b, 0.06, 0.08, 600, 380, 0.6f, Wave::Square, 0.001);
    return clip(b);
  }
  if (StartsWith(name, "start")) {
    Buffer b(0.5);
    const double notes[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i) Tone(b, i * 0.07, 0.25, NoteHz(notes[i]), NoteHz(notes[i]), 0.5f, Wave::Triangle);
    Noise(b, rng, 0, 0.3, 0.6, 0.1, 0.2f, 0.05, true);
    return clip(b);
  }
  if (StartsWith(name, "page")) {
    Buffer b(0.25);
    Noise(b, rng, 0, 0.22, 0.05, 0.5, 0.8f, 0.01, true);
    Tone(b, 0.05, 0.12, 500, 1100, 0.2f, Wave::Sine);
    return clip(b);
  }
  if (StartsWith(name, "levelup_ok")) {
    Buffer b(0.9);
    const double notes[] = {67, 71, 74, 79, 83, 86};
    for (int i = 0; i < 6; ++i) Tone(b, i * 0.08, 0.4, NoteHz(notes[i]), NoteHz(notes[i]), 0.45f, Wave::Square, 0.003);
    // Enters at 0.48, where a seventh step of 0.08 would fall, and ends exactly at the buffer's
    // 0.9 seconds.
    Tone(b, 0.48, 0.42, NoteHz(91), NoteHz(91), 0.35f, Wave::Sine, 0.003, 6);
    return clip(b);
  }
  if (StartsWith(name, "levelup_fail")) {
    Buffer b(0.5);
    Tone(b, 0, 0.2, 220, 200, 0.6f, Wave::Saw);
    Tone(b, 0.2, 0.3, 180, 140, 0.6f, Wave::Saw);
    return clip(b);
  }
  if (StartsWith(name, "throw")) {
    Buffer b(0.3);
    Noise(b, rng, 0, 0.28, 0.04 * vary, 0.45 * vary, 0.9f, 0.02, true);
    Tone(b, 0, 0.2, 300 * vary, 900 * vary, 0.15f, Wave::Sine, 0.02);
    return clip(b);
  }
  if (StartsWith(name, "hit") || StartsWith(name, "attack")) {
    Buffer b(0.25);
    Noise(b, rng, 0, 0.12, 0.9, 0.2, 0.8f, 0.001);
    Tone(b, 0, 0.2, 160 * vary, 50, 0.9f, Wave::Sine, 0.001);
    return clip(b);
  }
  if (StartsWith(name, "slash")) {
    Buffer b(0.25);
    Noise(b, rng, 0, 0.18, 0.7, 0.95, 0.7f, 0.004);
    Tone(b, 0, 0.15, 2400 * vary, 1200 * vary, 0.2f, Wave::Saw, 0.002);
    return clip(b);
  }
  if (StartsWith(name, "magic")) {
    Buffer b(0.6);
    for (int i = 0; i < 5; ++i)
      Tone(b, i * 0.05, 0.35, NoteHz(84 + 3 * i) * vary, NoteHz(88 + 3 * i) * vary, 0.3f, Wave::Sine, 0.01, 9);
    Noise(b, rng, 0, 0.5, 0.3, 0.8, 0.15f, 0.1, true);
    return clip(b);
  }
  if (StartsWith(name, "summon")) {
    Buffer b(0.7);
    Tone(b, 0, 0.6, 110 * vary, 220 * vary, 0.5f, Wave::Saw, 0.05, 5);
    Tone(b, 0.1, 0.5, 330 * vary, 660 * vary, 0.3f, Wave::Triangle, 0.05);
    return clip(b);
  }
  if (StartsWith(name, "growl")) {
    Buffer b(0.4);
    Tone(b, 0, 0.35, 90 * vary, 70 * vary, 0.7f, Wave::Saw, 0.02, 23);
    Noise(b, rng, 0, 0.3, 0.15, 0.05, 0.4f, 0.02);
    return clip(b);
  }
  if (StartsWith(name, "alarm")) {
    Buffer b(1.6);
    for (int i = 0; i < 4; ++i) {
      Tone(b, i * 0.4, 0.2, 880 * vary, 880 * vary, 0.5f, Wave::Square, 0.005);
      Tone(b, i * 0.4 + 0.2, 0.2, 660 * vary, 660 * vary, 0.5f, Wave::Square, 0.005);
    }
    return clip(b);
  }
  // Has to come before "buff", which would also match these names.
  if (StartsWith(name, "buff_get")) {
    Buffer b(0.8);
    const double notes[] = {76, 80, 83, 88};
    for (int i = 0; i < 4; ++i) Tone(b, i * 0.06, 0.5, NoteHz(notes[i]), NoteHz(notes[i]), 0.4f, Wave::Sine, 0.002, 7);
    return clip(b);
  }
  if (StartsWith(name, "buff")) {
    Buffer b(0.35);
    Tone(b, 0, 0.3, NoteHz(79), NoteHz(91), 0.5f, Wave::Triangle, 0.002);
    Noise(b, rng, 0, 0.25, 0.5, 0.9, 0.15f, 0.02, true);
    return clip(b);
  }
  if (StartsWith(name, "gameover")) {
    Buffer b(2.2);
    const double notes[] = {67, 66, 65, 62};
    // The first three notes last 0.42 but start 0.4 apart, so each overlaps the next slightly; the
    // last is held with vibrato.
    for (int i = 0; i < 4; ++i) Tone(b, i * 0.4, i == 3 ? 0.9 : 0.42, NoteHz(notes[i]), NoteHz(notes[i]), 0.5f, Wave::Square, 0.01, i == 3 ? 5 : 0);
    return clip(b);
  }
  if (StartsWith(name, "clear")) {
    Buffer b(2.0);
    const double notes[] = {72, 72, 72, 76, 79, 84};
    const double at[] = {0, 0.14, 0.28, 0.42, 0.7, 0.98};
    for (int i = 0; i < 6; ++i) Tone(b, at[i], i == 5 ? 0.9 : 0.3, NoteHz(notes[i]), NoteHz(notes[i]), 0.45f, Wave::Square, 0.005);
    Tone(b, 0.98, 0.9, NoteHz(60), NoteHz(60), 0.35f, Wave::Triangle, 0.005);
    return clip(b);
  }
  // Unknown prefixes still get a short neutral blip so every listed key has a sound.
  Buffer b(0.12);
  Tone(b, 0, 0.1, 700 * vary, 700 * vary, 0.6f, Wave::Triangle, 0.002);
  return clip(b);
}

// Loopable music: a four-chord progression over a whole number of bars; tails wrap to the
// start, so the loop point has no click.
Clip Music(const std::string& name) {
  Rng rng(Hash(name));
  // The draw happens only when the name has neither "battle" nor "boss", because || stops early.
  // Those two are always minor.
  bool minor = name.find("battle") != std::string::npos || name.find("boss") != std::string::npos ||
               (rng.Next() & 1);
  bool boss = name.find("boss") != std::string::npos;
  // Other names get 96 to 119 beats per minute, at the cost of one more draw.
  double bpm = boss ? 150 : name.find("battle") != std::string::npos ? 132 : 96 + rng.Next() % 24;
  int root = 45 + static_cast<int>(rng.Next() % 7);  // A2..D#3
  // Semitone offsets from the root, one chord per bar. The first entry of a chord is also its bass
  // note.
  const int majorProg[][3] = {{0, 4, 7}, {-3, 0, 4}, {5, 9, 12}, {7, 11, 14}};
  const int minorProg[][3] = {{0, 3, 7}, {-4, 0, 3}, {-7, -3, 0}, {-5, -1, 2}};
  const auto& prog = minor ? minorProg : majorProg;
  // Both scales need eight entries, matching the 0..7 limit on melodyNote.
  const int scaleMajor[] = {0, 2, 4, 7, 9, 12, 14, 16};
  const int scaleMinor[] = {0, 3, 5, 7, 10, 12, 15, 17};
  const int* scale = minor ? scaleMinor : scaleMajor;

  const int bars = 8;
  double beat = 60.0 / bpm;
  double bar = 4 * beat;
  // At 150 beats per minute a bar is 1.6 seconds, so the loop is 12.8 seconds long.
  Buffer b(bars * bar);
  // Needed by the pad, which lasts 1.1 bars: in the last bar its final tenth is added to the start
  // of the loop.
  b.wrap = true;
  int melodyNote = 4;
  for (int bi = 0; bi < bars; ++bi) {
    const int* chord = prog[bi % 4];
    double t0 = bi * bar;
    // Pad.
    for (int k = 0; k < 3; ++k)
      Tone(b, t0, bar * 1.1, NoteHz(root + 12 + chord[k]), NoteHz(root + 12 + chord[k]), 0.10f,
           Wave::Triangle, 0.15, 4);
    // Bass on every beat (eighths in battle).
    int bassSteps = boss || minor ? 8 : 4;
    // Every minor piece gets eight steps too, not just battle and boss music. The last step of
    // each four goes up a fifth.
    for (int s = 0; s < bassSteps; ++s) {
      double len = bar / bassSteps;
      int n = root + chord[0] + ((s % 4 == 3) ? 7 : 0);
      Tone(b, t0 + s * len, len * 0.9, NoteHz(n), NoteHz(n), 0.28f, boss ? Wave::Saw : Wave::Square, 0.004);
    }
    // Arpeggio in sixteenths.
    for (int s = 0; s < 16; ++s) {
      // A six-step figure: three chord notes, then the same three an octave higher. It restarts
      // with each bar, so step 15 is the first note of the upper half.
      int n = root + 24 + chord[s % 3] + (s % 6 >= 3 ? 12 : 0);
      Tone(b, t0 + s * bar / 16, bar / 16 * 0.8, NoteHz(n), NoteHz(n), 0.07f, Wave::Square, 0.002);
    }
    // Melody: a walk on the scale, two notes per beat, resting now and then.
    for (int s = 0; s < 8; ++s) {
      // About one slot in five rests. A rest leaves melodyNote as it was, so the walk resumes from
      // there, also across bars.
      if (rng.Uniform() < 0.2f) continue;
      // The cast to int comes before the subtraction so a step can be negative: -2 to 2.
      melodyNote = std::clamp(melodyNote + static_cast<int>(rng.Next() % 5) - 2, 0, 7);
      int n = root + 24 + scale[melodyNote];
      Tone(b, t0 + s * beat / 2, beat / 2 * 0.95, NoteHz(n), NoteHz(n), 0.16f, Wave::Sine, 0.01, 5);
    }
    // Drums: kick on 1 and 3, snare on 2 and 4, hats on eighths.
    for (int s = 0; s < 8; ++s) {
      double t = t0 + s * beat / 2;
      if (s % 4 == 0 || (boss && s % 2 == 0)) Tone(b, t, 0.15, 140, 45, 0.5f, Wave::Sine, 0.001);
      // Drum noise takes one draw per sample from the generator the melody uses. Changing a drum's
      // length, or the tempo of the steps around it, can therefore alter the tune of later bars.
      if (s % 4 == 2) Noise(b, rng, t, 0.12, 0.6, 0.3, 0.25f, 0.001);
      Noise(b, rng, t, 0.03, 0.95, 0.95, 0.06f, 0.001);
    }
  }
  return Clip{std::move(b.data), true};
}

}  // namespace

// Music peaks at 0.7 and effects at 0.85. Loops skip the fade, which would leave a dip at the loop
// point.
Clip Render(const std::string& fileName, bool music) {
  Clip c = music ? Music(fileName) : Effect(fileName);
  Normalize(c.samples, music ? 0.7f : 0.85f);
  if (!c.loop && !c.samples.empty()) {
    // Short fade at the end so an effect never ends on a click.
    size_t fade = std::min<size_t>(c.samples.size(), kSampleRate / 200);
    // Counts back from the end: the last sample becomes 0 and the factor rises over 110 samples,
    // about 5 ms.
    for (size_t i = 0; i < fade; ++i) c.samples[c.samples.size() - 1 - i] *= float(i) / fade;
  }
  return c;
}

// Writes to a temporary name beside the target and renames it at the end, so the final name is not
// used for a half-written file. A folder that cannot be created shows up as a failed open.
bool WriteWav(const std::filesystem::path& file, const Clip& clip) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary);
    if (!out) return false;
    // Copies the bytes as they lie in memory. WAV fields are little-endian, so this relies on a
    // little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    std::uint32_t dataBytes = static_cast<std::uint32_t>(clip.samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes, hence 36 plus the
    // data.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(kSampleRate);
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (float s : clip.samples) {
      // Clamping first keeps the result within -32767..32767, so the cast cannot overflow; 0.85
      // becomes 27852.
      auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.f, 1.f) * 32767));
      u16(static_cast<std::uint16_t>(v));
    }
    if (!out) return false;
  }
  std::filesystem::rename(tmp, file, ec);
  return !ec;
}

}  // namespace synth
