// Checks that every JSON file of the content (prefabs, item assets, scenes) parses and has the
// node layout the loader expects.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "data/iteam_asset.h"
#include "engine/engine.h"
#include "engine/prefab.h"
#include "engine/resources.h"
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

SANDRIFT_CONTENT_CHECK(item_assets) {
  for (const auto& file : JsonFiles(ctx.contentDir() / "Iteam")) {
    auto j = Parse(ctx, file);
    if (!j) continue;
    try {
      const auto item = j->get<ReadCsv::SO_Iteam>();
      if (auto icon = j->find("IteamImage"); icon != j->end() && icon->is_string() && !item.IteamImage.valid())
        ctx.Report(file, 0, 0, "IteamImage: sprite not found: " + icon->get<std::string>());
    } catch (const std::exception& e) {
      ctx.Report(file, 0, 0, e.what());
    }
  }
}

// Prefabs and scenes are built by the engine's own loader, with every component type the game
// registers, so an unknown component or field, a bad value or a dangling path is found here.
SANDRIFT_CONTENT_CHECK(prefabs_and_scenes) {
  engine::Resources::SetContentRoot(ctx.contentDir());
  for (const char* folder : {"Perfab", "Player", "Scenes"}) {
    for (const auto& file : JsonFiles(ctx.contentDir() / folder)) {
      if (!Parse(ctx, file)) continue;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      std::vector<engine::PrefabError> errors;
      for (engine::GameObject* root : engine::PrefabLoader::BuildTemplates(ss.str(), file.string(), &errors))
        engine::DestroyImmediate(root);
      for (const auto& e : errors)
        ctx.Report(file, e.line, 0, e.where.empty() ? e.message : e.where + ": " + e.message);
    }
  }
}

}  // namespace detail_asset_checks
