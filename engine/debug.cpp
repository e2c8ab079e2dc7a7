/*
 * Writes one-line log entries to stderr, an optional file and an optional observer. The Log
 * variants go through Write, which builds the prefixed line before taking the lock. One
 * function-local state object holds the file, the stderr switch and the sink; its mutex guards
 * both writing and reconfiguration, so entries from different threads do not interleave.
 */
#include "engine/debug.h"

#include <cstdio>
#include <mutex>

namespace engine {
namespace detail_debug {

struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool toStderr = true;
  Debug::Sink sink;
};

LogState& State() {
  static LogState state;
  return state;
}

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Warning: return "warning: ";
    case LogLevel::Error: return "error: ";
    default: return "";
  }
}

}  // namespace detail_debug

void Debug::Log(std::string_view text) { Write(LogLevel::Info, text); }
void Debug::LogWarning(std::string_view text) { Write(LogLevel::Warning, text); }
void Debug::LogError(std::string_view text) { Write(LogLevel::Error, text); }

void Debug::Write(LogLevel level, std::string_view text) {
  auto& s = detail_debug::State();
  // One entry is one line in the file, so embedded line breaks are flattened.
  std::string line = detail_debug::Prefix(level);
  line.reserve(line.size() + text.size() + 1);
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  // The sink is copied under the lock but called after its release, so a sink that logs or
  // replaces itself does not deadlock on the non-recursive mutex.
  Sink sink;
  {
    std::lock_guard lock(s.mutex);
    if (s.toStderr) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fputc('\n', stderr);
    }
    if (s.file) {
      std::fwrite(line.data(), 1, line.size(), s.file);
      std::fputc('\n', s.file);
      // Flushed per entry, so lines already logged are not lost in the stdio buffer if the process
      // crashes.
      std::fflush(s.file);
    }
    sink = s.sink;
  }
  if (sink) sink(level, line);
}

bool Debug::SetLogFile(const std::filesystem::path& file) {
  auto& s = detail_debug::State();
  std::lock_guard lock(s.mutex);
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  if (file.empty()) return true;
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  s.file = std::fopen(file.c_str(), "ae");
  return s.file != nullptr;
}

void Debug::SetStderr(bool enabled) {
  auto& s = detail_debug::State();
  std::lock_guard lock(s.mutex);
  s.toStderr = enabled;
}

void Debug::SetSink(Sink sink) {
  auto& s = detail_debug::State();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

}  // namespace engine
