/*
 * Keeps one table of texts by key and formats times for display. The static methods reach the
 * table through Instance, which creates the object and loads the dialog texts on first use. Every
 * incoming document passes through ParseObject, which replaces its target only on success. Lookups
 * fall back to the key, so they work before a table has been loaded.
 */
#include "ui/language.h"

#include <memory>

#include "engine/debug.h"
#include "engine/resources.h"

namespace TextLocalization {

namespace detail_language {

// This pointer owns the object; _instance is a plain copy that Instance and Reset keep in step.
std::unique_ptr<Language>& Holder() {
  static std::unique_ptr<Language> holder;
  return holder;
}

// Pads but never cuts: 5 gives "05", 100 stays "100".
std::string Pad2(long long v) {
  std::string s = std::to_string(v);
  while (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

}  // namespace detail_language

Language* Language::_instance = nullptr;
std::function<void()> Language::OnLanguageUpdate;
std::function<Language::Clock::time_point()> Language::Now;

Language::Language() {
  std::string dialog = engine::Resources::LoadText("Text/dialog");
  if (!dialog.empty()) ParseObject(dialog, "Text/dialog", dialogJSON);
}

Language& Language::Instance() {
  auto& holder = detail_language::Holder();
  if (!holder) {
    // Uses new directly because the constructor is private and std::make_unique could not call it.
    holder.reset(new Language());
    _instance = holder.get();
  }
  return *holder;
}

// References from Instance are invalid after this. OnLanguageUpdate and Now are static and stay
// set.
void Language::Reset() {
  detail_language::Holder().reset();
  _instance = nullptr;
}

bool Language::ParseObject(const std::string& json, const std::string& what, nlohmann::json& out) {
  // Service texts are outside input: a bad document is reported and the old table kept.
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  // Parsing without exceptions marks bad input as discarded. Valid JSON that is not an object,
  // such as a list, is refused too.
  if (parsed.is_discarded() || !parsed.is_object()) {
    engine::Debug::LogWarning("語言表格式錯誤: " + what);
    return false;
  }
  out = std::move(parsed);
  return true;
}

void Language::setLanguage(const std::string& json) {
  Language& self = Instance();
  if (!ParseObject(json, "setLanguage", self.txtJSON)) return;
  // Raised after the swap, so the handler already reads the new texts.
  if (OnLanguageUpdate) OnLanguageUpdate();
}

void Language::loadFromResources(const std::string& file) {
  Language& self = Instance();
  std::string body = engine::Resources::LoadText(file);
  // An empty resource returns without a warning; a malformed one is reported by ParseObject.
  if (body.empty() || !ParseObject(body, file, self.txtJSON)) return;
  if (OnLanguageUpdate) OnLanguageUpdate();
}

void Language::appendLanguage(const std::string& json) {
  Language& self = Instance();
  nlohmann::json extra;
  if (!ParseObject(json, "appendLanguage", extra)) return;
  if (!self.txtJSON.is_object()) self.txtJSON = nlohmann::json::object();
  // Existing keys are overwritten, and a nested value is replaced whole, not merged.
  // OnLanguageUpdate is not raised here.
  for (auto& [key, value] : extra.items()) self.txtJSON[key] = value;
}

std::string Language::text(const std::string& key) {
  const nlohmann::json& table = Instance().txtJSON;
  if (!table.is_object()) return key;
  auto it = table.find(key);
  if (it == table.end() || it->is_null()) return key;
  if (it->is_string()) return it->get<std::string>();
  // Values that are not strings come back as JSON text, so the number 5 reads "5".
  return it->dump();
}

std::string Language::text(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) out += text(k);
  return out;
}

// 3725 gives "01:02:05". Hours do not roll over into days: 90000 gives "25:00:00".
std::string Language::timer(int seconds) {
  long long s = seconds;
  long long hours = s / 3600;
  long long minutes = s / 60 - hours * 60;
  return detail_language::Pad2(hours) + ":" + detail_language::Pad2(minutes) + ":" +
         detail_language::Pad2(s % 60);
}

// Minutes are neither padded nor turned into hours: 65 gives "1 : 05", 3725 gives "62 : 05".
std::string Language::shortTimer(int seconds) {
  return std::to_string(seconds / 60) + " : " + detail_language::Pad2(seconds % 60);
}

std::string Language::duration(int s) {
  // Exactly 60 still reads "60 sec"; minutes begin at 61.
  if (s <= 60) return std::to_string(s) + " sec";
  if (s < 3600) {
    int m = s / 60;
    if (s % 60 == 0) return std::to_string(m) + " min";
    return std::to_string(m) + " min " + std::to_string(s % 60) + " sec";
  }
  // Hours run up to 25, so 86400 reads "24 hr" and 90000 "1 day 1 hr". Leftover seconds are
  // dropped: 3659 is "1 hr".
  if (s < 90000) {
    int h = s / 3600, m = (s / 60) % 60;
    if (m == 0) return std::to_string(h) + " hr";
    return std::to_string(h) + " hr " + std::to_string(m) + " min";
  }
  int d = s / 86400, h = (s / 3600) % 24;
  if (h == 0) return std::to_string(d) + " day";
  return std::to_string(d) + " day " + std::to_string(h) + " hr";
}

// Shows only the largest whole unit, so 47 hours count as 1 day. A lastSeen in the future gives a
// negative span, fails each test and reads as "lessMinutes".
std::string Language::timeSince(Clock::time_point lastSeen) {
  Clock::time_point now = Now ? Now() : Clock::now();
  auto span = now - lastSeen;
  // duration_cast truncates towards zero.
  auto days = std::chrono::duration_cast<std::chrono::days>(span).count();
  if (days >= 1) return std::to_string(days) + text("daysAgo");
  auto hours = std::chrono::duration_cast<std::chrono::hours>(span).count();
  if (hours >= 1) return std::to_string(hours) + text("hoursAgo");
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(span).count();
  if (minutes >= 1) return std::to_string(minutes) + text("minutesAgo");
  return text("lessMinutes");
}

}  // namespace TextLocalization
