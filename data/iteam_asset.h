#pragma once
// JSON form of an item asset ("Iteam/PlayerItem/" + name), keyed by the record's field names.
#include <nlohmann/json.hpp>

#include "data/records.h"

namespace ReadCsv {

// Fields left out keep their defaults; an unknown field is an error naming it, so a misspelt
// field cannot silently fall back to a default.
void from_json(const nlohmann::json& j, SO_Iteam& item);
void to_json(nlohmann::json& j, const SO_Iteam& item);

}  // namespace ReadCsv
