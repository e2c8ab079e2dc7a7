#pragma once
// Developer log: plain lines to stderr and to sandrift.log in the data dir. Never shown to players.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Warning, Error };

class Debug {
 public:
  static void Log(std::string_view text);
  static void LogWarning(std::string_view text);
  static void LogError(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Appends to `file` from now on (the app passes <data dir>/sandrift.log); empty path closes it.
  static bool SetLogFile(const std::filesystem::path& file);
  static void SetStderr(bool enabled);

  // Observer for tests and overlays; receives every line after it was written. Empty resets.
  using Sink = std::function<void(LogLevel, const std::string&)>;
  static void SetSink(Sink sink);
};

}  // namespace engine
