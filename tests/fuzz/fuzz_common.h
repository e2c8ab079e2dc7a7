#pragma once
// Deterministic mutation of seed inputs for the bounded fuzz loops. Every loop takes its seed from
// a fixed number so that a failure names an iteration that can be replayed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Whole-binary budget: every loop stays well under a second or two in RelWithDebInfo.
inline int Iterations(int base) {
  // FUZZ_SCALE stretches the loops for a longer hand-run hunt; the suite uses 1.
  static const int scale = [] {
    const char* s = std::getenv("FUZZ_SCALE");
    int v = s ? std::atoi(s) : 1;
    return v > 0 ? v : 1;
  }();
  return base * scale;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Files under `dir` (recursively) with extension `ext`, sorted so the seed order is fixed.
inline std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& dir, const std::string& ext) {
  std::vector<std::filesystem::path> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Printable form of an input for failure messages: escapes control and high bytes, cut short.
inline std::string Show(std::string_view s, std::size_t max = 400) {
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (s.size() > max) out += "...(" + std::to_string(s.size()) + " bytes)";
  return out;
}

class Mutator {
 public:
  // `tokens` are the markers the format cares about (separators, quotes, keys); they are
  // inserted and swapped in far more often than chance would.
  Mutator(std::uint64_t seed, std::vector<std::string> tokens) : rng_(seed), tokens_(std::move(tokens)) {}

  std::mt19937_64& rng() { return rng_; }
  std::size_t Below(std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0; }
  bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }

  // One to four edits of `seed`; `others` supply splices.
  std::string Mutate(std::string s, const std::vector<std::string>& others = {}) {
    const int edits = 1 + static_cast<int>(Below(4));
    for (int e = 0; e < edits; ++e) Edit(s, others);
    return s;
  }

  // A short text of random UTF-8 (sometimes malformed) and format tokens.
  std::string RandomText(std::size_t max_len) {
    std::string s;
    const std::size_t n = Below(max_len + 1);
    while (s.size() < n) {
      switch (Below(6)) {
        case 0: s += Utf8Char(); break;
        case 1: if (!tokens_.empty()) s += tokens_[Below(tokens_.size())]; break;
        case 2: s += static_cast<char>(Below(256)); break;
        default: s += static_cast<char>(0x20 + Below(0x5f)); break;
      }
    }
    return s;
  }

  // One code point, valid most of the time; otherwise a stray continuation byte, an overlong
  // form, a surrogate or a truncated sequence.
  std::string Utf8Char() {
    if (Chance(15)) {
      static const char* bad[] = {"\x80", "\xbf", "\xc0\xaf", "\xed\xa0\x80", "\xe6\x97", "\xf0\x9f\x98", "\xff", "\xf8\x88\x80\x80\x80"};
      return bad[Below(std::size(bad))];
    }
    static const std::uint32_t ranges[][2] = {{0x20, 0x7e}, {0xa0, 0x7ff}, {0x4e00, 0x9fff}, {0x3040, 0x30ff}, {0x1f300, 0x1f64f}, {0xfff0, 0xfffd}};
    const auto& r = ranges[Below(std::size(ranges))];
    const std::uint32_t cp = r[0] + static_cast<std::uint32_t>(Below(r[1] - r[0] + 1));
    return Encode(cp);
  }

  static std::string Encode(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xc0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xe0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      s += static_cast<char>(0xf0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    }
    return s;
  }

 private:
  void Edit(std::string& s, const std::vector<std::string>& others) {
    const std::size_t pos = Below(s.size() + 1);
    switch (Below(10)) {
      case 0:  // bit flip
        if (!s.empty()) s[Below(s.size())] ^= static_cast<char>(1u << Below(8));
        break;
      case 1:  // random byte in
        s.insert(pos, 1, static_cast<char>(Below(256)));
        break;
      case 2: {  // bytes out
        if (s.empty()) break;
        const std::size_t at = Below(s.size());
        s.erase(at, 1 + Below(std::min<std::size_t>(16, s.size() - at)));
        break;
      }
      case 3:  // truncation
        s.resize(Below(s.size() + 1));
        break;
      case 4: {  // a chunk repeated
        if (s.empty()) break;
        const std::size_t at = Below(s.size());
        const std::string chunk = s.substr(at, 1 + Below(std::min<std::size_t>(64, s.size() - at)));
        std::string rep;
        const std::size_t times = 1 + Below(Chance(10) ? 200 : 4);
        for (std::size_t i = 0; i < times; ++i) rep += chunk;
        s.insert(at, rep);
        break;
      }
      case 5: {  // splice with another seed
        if (others.empty()) break;
        const std::string& o = others[Below(others.size())];
        const std::size_t from = Below(o.size() + 1);
        s = s.substr(0, pos) + o.substr(from, Below(o.size() - from + 1));
        break;
      }
      case 6:
        s.insert(pos, Utf8Char());
        break;
      case 7: case 8: {  // a format token in, or one token swapped for another
        if (tokens_.empty()) break;
        const std::string& t = tokens_[Below(tokens_.size())];
        if (Chance(50)) {
          s.insert(pos, t);
        } else {
          const std::string& old = tokens_[Below(tokens_.size())];
          const auto found = s.find(old, pos);
          if (found != std::string::npos) s.replace(found, old.size(), t);
          else s.insert(pos, t);
        }
        break;
      }
      default: {  // a digit run changed: numbers sit at the edges of every format's ranges
        static const char* nums[] = {"0", "-1", "2147483647", "2147483648", "-2147483649", "99999999999999999999",
                                     "1e38", "3.5e38", "-0", "0.5", "1e-50", "NaN", "inf", "+7", "007", "1.", ".5"};
        std::size_t b = pos;
        while (b < s.size() && !(s[b] >= '0' && s[b] <= '9')) ++b;
        std::size_t e = b;
        while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || s[e] == '.')) ++e;
        s.replace(std::min(b, s.size()), e - std::min(b, s.size()), nums[Below(std::size(nums))]);
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> tokens_;
};

}  // namespace fuzz
