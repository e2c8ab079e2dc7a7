#pragma once
// Reading reply members the way the service client expects: a missing member reads as
// empty text or 0, numbers may arrive as JSON numbers or as decimal text.

#include <optional>
#include <string>
#include <string_view>

#include "account_client/records.h"

namespace QuorvelLogin::reply {

bool Has(const Json& j, std::string_view key);
// The member as text: strings as they are, numbers in decimal, objects and arrays as JSON text.
std::string Text(const Json& j, std::string_view key);
// Text with every quote character removed.
std::string Unquoted(const Json& j, std::string_view key);
double Double(const Json& j, std::string_view key);
int32_t Int(const Json& j, std::string_view key);
int64_t Long(const Json& j, std::string_view key);

std::string ValueText(const Json& v);
double ValueDouble(const Json& v);
int32_t ValueInt(const Json& v);

// Whole decimal text to a number; nullopt when it is not one.
std::optional<double> ParseNumber(std::string_view text);
int32_t ToInt32(double d);
// Decimal text of a double without a trailing ".0" for whole values.
std::string NumberText(double d);

// "MM-dd-yyyy HH:mm:ss", the service clock.
std::optional<DateTime> ParseClock(std::string_view text);
// "yyyy-MM-dd HH:mm:ss", times inside records.
std::optional<DateTime> ParseRecordTime(std::string_view text);
std::string FormatClock(DateTime t);
std::string FormatRecordTime(DateTime t);

// Check-in, trophy, daily-mission and mail attachment texts: "type,enum-or-item,amount".
// Returns false (and leaves `out` alone) when the text does not hold a reward.
bool ParseRewardText(std::string_view text, Reward& out, bool integerAmount);

// A reply carrying "error": hands its text and `rest` to `cb` (when set) and returns true.
template <class Callback, class... Rest>
bool Failed(const Json& reply, const Callback& cb, const Rest&... rest) {
  if (!Has(reply, "error")) return false;
  if (cb) cb(Text(reply, "error"), rest...);
  return true;
}

}  // namespace QuorvelLogin::reply
