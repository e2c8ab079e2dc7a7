#pragma once
// Default source of table text for MyReadCSV::Read.
#include <optional>
#include <string>
#include <string_view>

namespace ReadCsv {

// The text of a resource path such as "Csv/Enemy", or nullopt when it does not exist.
std::optional<std::string> LoadTableText(std::string_view path);

}  // namespace ReadCsv
