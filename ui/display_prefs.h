#pragma once
// The display options of the settings file: UI scale, high contrast, the colour-blind palette
// and screen shake. Read with every value checked (anything unreadable is the default), and
// pushed into the engine at once when set or at start-up.
#include <string_view>

class DisplayPrefs {
 public:
  static constexpr std::string_view kUiScale = "display.uiScale";  // percent: 100, 125 or 150
  static constexpr std::string_view kHighContrast = "display.highContrast";
  static constexpr std::string_view kColourBlind = "display.colourBlind";
  static constexpr std::string_view kScreenShake = "battle.screenShake";

  struct Values {
    int uiScale = 100;
    bool highContrast = false;
    bool colourBlind = false;
    bool screenShake = true;
    bool operator==(const Values&) const = default;
  };

  static Values Read();
  // Into the engine: the canvases' scale, the palette, the shake.
  static void Apply(const Values& v);
  // Applies and writes the settings file.
  static void Save(const Values& v);
  static void ApplySaved() { Apply(Read()); }
  // The next UI scale a tap on the option gives.
  static int NextScale(int percent);
};
