/*
 * Keeps one replaceable profile object, fills it from service stats or stored text, and writes it
 * back as JSON. UpdateStats sets the balances; load restores identity, appearance and tutorial
 * fields. Load parses text starting with "{" directly and deciphers other text, checking the hash
 * of versioned profiles and falling back to the last accepted backup. The helpers turn missing or
 * unusable values into zero or empty text, so the field readers need no error handling.
 */
#include "persistence/mj_save.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/debug.h"
#include "base/json_nesting.h"
#include "engine/storage.h"
#include "security/ciphers.h"

namespace detail_mj_save {
using Json = nlohmann::ordered_json;

// Shared by instance and Reset. Reset destroys the old object, so references obtained from
// instance before it must not be used afterwards.
std::unique_ptr<MjSave>& Slot() {
  static std::unique_ptr<MjSave> slot;
  return slot;
}

std::optional<double> Number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // The whole string must be a finite number: "12" is accepted, while "12abc" and "1e999" are
    // not.
    if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

double Double(const Json& j, const char* key) {
  // Indexing a const JSON object with an absent key is undefined in the library, so contains has
  // to come first.
  if (!j.is_object() || !j.contains(key)) return 0;
  return Number(j[key]).value_or(0);
}

int32_t Int(const Json& j, const char* key) {
  // Truncation comes before the range test, so 2147483647.5 still fits as 2147483647. Anything
  // outside the range, such as 3000000000, gives 0 instead of an undefined cast; it is not
  // clamped.
  double d = std::trunc(Double(j, key));
  if (d > std::numeric_limits<int32_t>::max() || d < std::numeric_limits<int32_t>::min()) return 0;
  return static_cast<int32_t>(d);
}

std::string Text(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return "";
  const Json& v = j[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number_float()) {
    // Formats a float through the same type that save uses for coin, so that the text fed to the
    // hash is formed the same way in both places.
    GameSecurity::safeDouble d = v.get<double>();
    return d.ToString();
  }
  return v.dump();
}

std::string Clock(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  // Rounding down to the day, even before 1970, keeps the remainder non-negative. 90061 seconds
  // after the epoch gives "01-02-1970 01:01:01", month first and in UTC.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto rest = t - day;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%04d %02ld:%02ld:%02ld", unsigned(ymd.month()), unsigned(ymd.day()),
                int(ymd.year()), long(duration_cast<hours>(rest).count()),
                long(duration_cast<minutes>(rest).count() % 60), long(rest.count() % 60));
  return buf;
}

// Despite its name it accepts any JSON value, so callers test is_object themselves. The parser is
// told not to throw; bad text comes back as a discarded value.
std::optional<Json> ParseObject(const std::string& text) {
  if (base::JsonNestedTooDeep(text)) return std::nullopt;
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Deciphers and parses a stored text; nullopt when either step fails or the text is no object,
// since only an object can be a stored profile.
std::optional<Json> Decipher(const std::string& text) {
  try {
    auto j = ParseObject(GameSecurity::StringCipher::Decrypt(text));
    if (j && !j->is_object()) {
      engine::Debug::Log("MjSave: stored profile is not an object");
      return std::nullopt;
    }
    return j;
  } catch (const std::exception& e) {
    engine::Debug::Log(std::string("MjSave: stored profile does not decipher: ") + e.what());
    return std::nullopt;
  }
}

// Whether the text asks for the integrity check: any "saveVersion" above 0, fractions and values
// beyond the integer range included, so that no version number slips past the check.
bool Versioned(const Json& j) {
  if (!j.is_object() || !j.contains("saveVersion")) return false;
  const Json& v = j["saveVersion"];
  if (v.is_number()) return v.get<double>() > 0;
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // Unlike Number, this does not reject infinity, so a version text of "1e999" still asks for the
  // check.
  return end == s.c_str() + s.size() && d > 0;
}

// Whether a deciphered profile carries the hash of its own id, name, coin and gem texts.
bool HashMatches(const Json& j) {
  std::string expect;
  try {
    expect = MjSave::StoredHash(Text(j, "playerID"), Text(j, "playerName"), Text(j, "coin"), Text(j, "gem"));
  } catch (const std::exception& e) {
    engine::Debug::Log(std::string("MjSave: cannot check the stored profile: ") + e.what());
  }
  // A failed hash calculation leaves expect empty. Without the first test, a profile lacking
  // "hash", which reads as "", would then match.
  return !expect.empty() && Text(j, "hash") == expect;
}
}  // namespace detail_mj_save

MjSave& MjSave::instance() {
  auto& slot = detail_mj_save::Slot();
  if (!slot) slot = std::make_unique<MjSave>();
  return *slot;
}

void MjSave::Reset() { detail_mj_save::Slot() = std::make_unique<MjSave>(); }

// Apart from null, the stats must be complete: an absent key reads as 0 and overwrites the current
// value, and an absent playerLvl gives level 1.
void MjSave::UpdateStats(const nlohmann::ordered_json& stats) {
  using namespace detail_mj_save;
  if (stats.is_null()) return;
  // The service counts levels from 0; the highest level it can send stays the highest.
  const int storedLevel = Int(stats, "playerLvl");
  level = storedLevel < std::numeric_limits<int>::max() ? storedLevel + 1 : storedLevel;
  xp = Int(stats, "xp");
  coin = Double(stats, "coin");
  credit = Int(stats, "credit");
  gem = Int(stats, "gem");
  // The service's ticket keys differ from the "ticketC" and "ticketG" that save writes.
  ticketC = Int(stats, "tickC");
  ticketG = Int(stats, "tickG");
  tutorialStage = Int(stats, "tutorialStage");
  topPoint = Int(stats, "topPoint");
  topCoin = Double(stats, "topCoin");
  win = Int(stats, "win");
}

// An exact balance is enough: 100 coins afford a cost of 100. An unknown currency is never
// affordable.
bool MjSave::canAfford(const ItemCost& cost) const {
  switch (cost.currency) {
    case 0: return coin.Get() >= cost.amount;
    case 1: return credit.Get() >= cost.amount;
    case 2: return gem.Get() >= cost.amount;
    default: return false;
  }
}

std::string MjSave::StoredHash(const std::string& id, const std::string& name, const std::string& coinText,
                               const std::string& gemText) {
  // The order and the text forms are part of the stored format; changing either makes existing
  // hashes fail. For "12", "Ann", "50" and "3" the input is "12Ann503".
  return GameSecurity::EncryptionHash::Md5Sum(id + name + coinText + gemText);
}

void MjSave::save() {
  using Json = nlohmann::ordered_json;
  saveTime = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  try {
    // One text serves both the stored field and the hash, so the two cannot differ in number
    // formatting.
    std::string coinText = coin.ToString();
    Json j = Json::object();
    j["saveVersion"] = 1;
    j["playerID"] = playerID;
    j["playerName"] = playerName;
    j["fbID"] = fbID;
    j["googleID"] = googleID;
    j["level"] = level.Get();
    j["xp"] = xp.Get();
    j["coin"] = coinText;
    j["credit"] = credit.Get();
    j["gem"] = gem.Get();
    j["ticketC"] = ticketC.Get();
    j["ticketG"] = ticketG.Get();
    j["timeStamp"] = detail_mj_save::Clock(serviceClock ? serviceClock() : timeStamp);
    // gem is stored as a number, but an integer read back through Text gives the same digits as
    // to_string here.
    j["hash"] = StoredHash(playerID, playerName, coinText, std::to_string(gem.Get()));
    j["wallpaper"] = wallpaper;
    j["tileback"] = tileback;
    // dump throws on invalid UTF-8. It runs before SetString is entered, so the previously stored
    // text survives such a failure.
    engine::PlayerPrefs::SetString("data", j.dump());
  } catch (const std::exception& e) {
    engine::Debug::Log(std::string("MjSave: profile not stored: ") + e.what());
  }
}

void MjSave::load() {
  using namespace detail_mj_save;
  if (!engine::PlayerPrefs::HasKey("data")) return;
  std::string text = engine::PlayerPrefs::GetString("data");
  std::optional<Json> result;
  if (text.starts_with("{")) {
    result = ParseObject(text);
  } else {
    result = Decipher(text);
    bool ok = result.has_value();
    if (ok && Versioned(*result)) {
      playerID = Text(*result, "playerID");
      playerName = Text(*result, "playerName");
      ok = HashMatches(*result);
    }
    if (ok) {
      // Stored as it was read, still enciphered, because the fallback below deciphers it again.
      engine::PlayerPrefs::SetString("backup", text);
    } else {
      // With no backup to turn to, load ends here and the remaining fields keep their current
      // values.
      if (!engine::PlayerPrefs::HasKey("backup")) return;
      std::string backup = engine::PlayerPrefs::GetString("backup");
      result = Decipher(backup);
      // The backup is only ever a text that passed the check; one that does not is not used.
      if (!result || (Versioned(*result) && !HashMatches(*result))) {
        engine::Debug::Log("MjSave: the stored backup profile fails its check");
        return;
      }
      // Puts the accepted backup in place of the rejected text, so the next load starts from it.
      engine::PlayerPrefs::SetString("data", backup);
    }
  }
  if (!result || !result->is_object() || !result->contains("lang")) return;
  const Json& j = *result;
  playerID = Text(j, "playerID");
  playerName = Text(j, "playerName");
  fbID = Text(j, "fbID");
  googleID = Text(j, "googleID");
  wallpaper = Text(j, "wallpaper");
  tileback = Text(j, "tileback");
  tutorialStage = Int(j, "tutorialStage");
  // Keeps the whole document, including stored balances that load does not copy into the fields.
  saveJSON = j;
}
