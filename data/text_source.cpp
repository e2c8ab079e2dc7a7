/*
 * Passes a table path straight to the engine's resource loader.
 */
#include "data/text_source.h"

#include "engine/resources.h"

namespace ReadCsv {

std::optional<std::string> LoadTableText(std::string_view path) {
  return engine::Resources::TryLoadText(path);
}

}  // namespace ReadCsv
