#pragma once
// The JSON library copies and writes nested values recursively, so text nested thousands deep
// (a hostile line, a damaged file) would exhaust the stack after it parsed. Readers of outside
// text check the nesting first; no message or file of ours comes near the limit.
#include <cstddef>
#include <string_view>

namespace base {

inline constexpr std::size_t kMaxJsonNesting = 128;

// True when arrays and objects in `text` nest deeper than `limit`; strings are skipped.
inline bool JsonNestedTooDeep(std::string_view text, std::size_t limit = kMaxJsonNesting) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace base
