#pragma once
// What the game asks of the machine it runs on: the system language, a model name, an
// identifier stable for this user on this machine, the app version and the system browser.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class SystemLanguage {
  Unknown,
  English,
  Japanese,
  ChineseTraditional,
  ChineseSimplified,
  Korean,
  Other,
};

class Device {
 public:
  // From the first set of LC_ALL, LC_MESSAGES, LANG ("C"/"POSIX" give Unknown).
  static SystemLanguage systemLanguage();
  // The locale text the language came from, e.g. "zh_TW.UTF-8"; empty when none is set.
  static std::string systemLocale();
  // Parses a POSIX locale name ("ja_JP.UTF-8", "zh_Hant_HK", "en").
  static SystemLanguage ParseLocale(std::string_view locale);

  static std::string deviceModel();
  // Lowercase hex SHA-256 keyed digest of the machine id and the user id; the raw machine
  // id never leaves this function.
  static std::string deviceUniqueIdentifier();
  // The digest for a given machine id and user id (what deviceUniqueIdentifier uses).
  static std::string UniqueIdentifierFor(std::string_view machineId, unsigned userId);
  static std::string appVersion();

  // Hands the address to the system browser as one argument, without a shell. False when
  // the address is refused or the opener could not be started.
  static bool OpenURL(const std::string& url);
  // The opener program (default "xdg-open"); tests point it at a recorder.
  static void SetBrowserCommand(std::string command);
  // Puts the text on the system clipboard (the window sets `clipboard`); the last text copied
  // is kept for a driver and tests.
  static void CopyText(const std::string& text);
  static std::string LastCopied();
  static inline std::function<void(const std::string&)> clipboard;

  // Where the machine id is read from (tests).
  static void SetMachineIdFiles(std::filesystem::path primary, std::filesystem::path fallback);
};

}  // namespace platform
