// Checks that every JSON file of the content (prefabs, item assets, scenes) parses and has the
// node layout the loader expects.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "data/iteam_asset.h"
#include "tools/content/check.h"

namespace detail_asset_checks {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<fs::path> JsonFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".json") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Line and column (both 1-based) of a byte offset, for parse errors.
std::pair<int, int> LineColumn(const std::string& text, std::size_t offset) {
  int line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

std::optional<json> Parse(content_check::Context& ctx, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    auto [line, column] = LineColumn(text, e.byte > 0 ? e.byte - 1 : 0);
    ctx.Report(file, line, column, std::string("not valid JSON: ") + e.what());
    return std::nullopt;
  }
}

// A node: {"name", "tag", "active", "components": [{"type", ...}], "children": [...]}.
void CheckNode(content_check::Context& ctx, const fs::path& file, const json& node,
               const std::string& where) {
  if (!node.is_object()) {
    ctx.Report(file, 0, 0, where + ": a node is a JSON object");
    return;
  }
  for (auto it = node.begin(); it != node.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    const bool ok = (k == "name" || k == "tag") ? v.is_string()
                    : k == "active"             ? v.is_boolean()
                    : (k == "components" || k == "children") ? v.is_array()
                                                             : true;
    if (!ok) ctx.Report(file, 0, 0, where + ": field \"" + k + "\" has the wrong type");
  }
  const auto nameIt = node.find("name");
  const std::string name = nameIt != node.end() && nameIt->is_string() ? nameIt->get<std::string>() : "?";
  if (auto c = node.find("components"); c != node.end() && c->is_array()) {
    for (std::size_t i = 0; i < c->size(); ++i) {
      const json& comp = (*c)[i];
      if (!comp.is_object() || !comp.contains("type") || !comp["type"].is_string())
        ctx.Report(file, 0, 0, where + "/" + name + ": component " + std::to_string(i) + " has no \"type\"");
    }
  }
  if (auto ch = node.find("children"); ch != node.end() && ch->is_array()) {
    for (const auto& child : *ch) CheckNode(ctx, file, child, where + "/" + name);
  }
}

SANDRIFT_CONTENT_CHECK(item_assets) {
  for (const auto& file : JsonFiles(ctx.contentDir() / "Iteam")) {
    auto j = Parse(ctx, file);
    if (!j) continue;
    try {
      (void)j->get<ReadCsv::SO_Iteam>();
    } catch (const std::exception& e) {
      ctx.Report(file, 0, 0, e.what());
    }
  }
}

SANDRIFT_CONTENT_CHECK(prefabs_and_scenes) {
  for (const char* folder : {"Perfab", "Player", "Scenes"}) {
    for (const auto& file : JsonFiles(ctx.contentDir() / folder)) {
      auto j = Parse(ctx, file);
      if (j) CheckNode(ctx, file, *j, "");
    }
  }
}

}  // namespace detail_asset_checks
