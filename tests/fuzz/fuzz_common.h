#pragma once
// Deterministic mutation of seed inputs for the bounded fuzz loops. Every loop takes its seed from
// a fixed number so that a failure names an iteration that can be replayed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

// A JSON object nested `depth` levels deep under `key`, the kind of text that exhausts the stack
// of any recursive reader, copy or writer.
inline std::string DeepJson(int depth, const std::string& key = "a") {
  std::string s;
  for (int d = 0; d < depth; ++d) s += "{\"" + key + "\":[";
  s += "1";
  for (int d = 0; d < depth; ++d) s += "]}";
  return s;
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

// Structural edits of a JSON tree: a value swapped for one of another kind, a member dropped or
// added, an element repeated. Byte edits mostly break the syntax; these reach the readers.
template <class J>
class JsonMutator {
 public:
  explicit JsonMutator(Mutator& m) : m_(m) {}

  J Mutate(J j) {
    const int edits = 1 + static_cast<int>(m_.Below(3));
    for (int e = 0; e < edits; ++e) {
      std::vector<J*> nodes;
      Collect(j, nodes);
      J* n = nodes[m_.Below(nodes.size())];
      Edit(*n);
    }
    return j;
  }

  J RandomValue(int depth = 0) {
    switch (m_.Below(depth > 1 ? 9 : 11)) {
      case 0: return nullptr;
      case 1: return m_.Chance(50);
      case 2: {
        static const long long ints[] = {0, 1, -1, 2, 7, 999, 1000, 100000001, 2147483647, 2147483648LL, -2147483649LL, 9007199254740993LL, 9223372036854775807LL, (-9223372036854775807LL - 1)};
        return ints[m_.Below(std::size(ints))];
      }
      case 3: return 18446744073709551615ULL;
      case 4: {
        static const double ds[] = {0.5, -0.0, 1e300, -1e300, 3.5e38, 1e-320, 2147483647.5, 123456789.0};
        return ds[m_.Below(std::size(ds))];
      }
      case 5: {
        static const char* texts[] = {"", "0", "-1", "12.5", "1e999", "abc", "123456789", "123.456.789", "0,0,1000", "1,箭矢,1", "12-23-2026 10:20:30", "2026-12-23 10:20:30", "13-45-2026 99:99:99", "nan", "{}", "[]", "\"", "null"};
        return texts[m_.Below(std::size(texts))];
      }
      case 6: case 7: {
        std::string t = m_.RandomText(24);
        return ValidUtf8(t) ? J(t) : J(std::string("x"));
      }
      case 8: return m_.Chance(50) ? J::array() : J::object();
      case 9: {
        J a = J::array();
        for (std::size_t i = 0, n = m_.Below(4); i < n; ++i) a.push_back(RandomValue(depth + 1));
        return a;
      }
      default: {
        J o = J::object();
        static const char* keys[] = {"error", "array", "type", "qty", "Level", "stats", "coin", "pid", "id", "time", "reward", "mailID", "name", "msg", "url", "idx", "accessToken", "game"};
        for (std::size_t i = 0, n = m_.Below(4); i < n; ++i) o[keys[m_.Below(std::size(keys))]] = RandomValue(depth + 1);
        return o;
      }
    }
  }

  static bool ValidUtf8(const std::string& s) {
    try {
      (void)J(s).dump();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  void Collect(J& j, std::vector<J*>& out) {
    out.push_back(&j);
    if (j.is_structured())
      for (auto& c : j) Collect(c, out);
  }

  void Edit(J& n) {
    switch (m_.Below(6)) {
      case 0: case 1:
        n = RandomValue();
        break;
      case 2:  // drop a member or element
        if (n.is_object() && !n.empty()) {
          auto it = n.begin();
          std::advance(it, m_.Below(n.size()));
          n.erase(it.key());
        } else if (n.is_array() && !n.empty()) {
          n.erase(n.begin() + static_cast<long>(m_.Below(n.size())));
        } else {
          n = RandomValue();
        }
        break;
      case 3:  // repeat an element, or add a member
        if (n.is_array() && !n.empty()) {
          J copy = n[m_.Below(n.size())];
          for (std::size_t i = 0, k = 1 + m_.Below(m_.Chance(10) ? 300 : 3); i < k; ++i) n.push_back(copy);
        } else if (n.is_object()) {
          J v = RandomValue();
          n[RandomValue(2).dump()] = v;
        } else {
          n = J::array({n});
        }
        break;
      case 4:  // a number as text, a text as number: the readers take both
        if (n.is_number()) n = n.dump();
        else if (n.is_string()) n = RandomValue();
        else n = RandomValue();
        break;
      default:
        if (n.is_object() && !n.empty()) {
          auto it = n.begin();
          std::advance(it, m_.Below(n.size()));
          it.value() = RandomValue();
        } else {
          n = RandomValue();
        }
        break;
    }
  }

  Mutator& m_;
};

}  // namespace fuzz
