#pragma once
// The account service client's own text table and its time formatters. The service may
// replace or extend the table at login; a key without text reads as the key itself.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace TextLocalization {

class Language {
 public:
  using Clock = std::chrono::system_clock;

  static Language* _instance;
  // Raised by setLanguage and loadFromResources; may be empty.
  static std::function<void()> OnLanguageUpdate;
  // The service clock's "now" for timeSince; the service client points it at its own clock.
  static std::function<Clock::time_point()> Now;

  nlohmann::json txtJSON;     // key -> text; null until filled
  nlohmann::json dialogJSON;  // parsed from "Text/dialog" on creation

  // Created on first use.
  static Language& Instance();
  // Drops the singleton (tests, and a full wipe of the app's state).
  static void Reset();

  static void setLanguage(const std::string& json);
  static void loadFromResources(const std::string& file);
  static void appendLanguage(const std::string& json);

  static std::string text(const std::string& key);
  static std::string text(const std::vector<std::string>& keys);

  static std::string timer(int seconds);
  static std::string shortTimer(int seconds);
  static std::string duration(int seconds);
  static std::string timeSince(Clock::time_point lastSeen);

 private:
  Language();
  static bool ParseObject(const std::string& json, const std::string& what, nlohmann::json& out);
};

// A message box record of the client library; this game never shows one.
struct Dialog {
  std::string content;
  std::function<void(bool)> callback;
  explicit Dialog(const std::string& text, std::function<void(bool)> cb = {})
      : content("[000000]" + text), callback(std::move(cb)) {}
};

}  // namespace TextLocalization
