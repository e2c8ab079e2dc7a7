#include "data/text_source.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ReadCsv {

// Until the engine's resource loader serves text, tables are read from the content folder.
std::optional<std::string> LoadTableText(std::string_view path) {
  const char* env = std::getenv("SANDRIFT_CONTENT_DIR");
  std::string root = env && *env ? env : "content";
  std::ifstream in(root + "/" + std::string(path) + ".csv", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace ReadCsv
