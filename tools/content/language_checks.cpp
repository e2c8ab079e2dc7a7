// The text table: every key the code builds from a table, registers by name (ui/language_keys.h)
// or a scene label names is present, once, with a text in each of the four languages.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "data/records.h"
#include "tools/content/check.h"
#include "ui/language_keys.h"

namespace detail_language_checks {

namespace fs = std::filesystem;
using content_check::Context;

// Column 0 of this table holds the key.
constexpr const char* kLanguage = "Csv/Language";
constexpr int kLanguages = 4;  // columns 1..4: 繁中, 简中, 日本語, English

// Keys named by scene and prefab labels ("LanguageKey" fields of LanguageChange components).
void CollectLabelKeys(const nlohmann::json& node, std::set<std::string>& keys) {
  // Walks the whole document, since a label can sit at any depth. Plain values fall through both
  // branches and end the recursion.
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      // An empty or non-text "LanguageKey" is not collected; it goes to the recursion like other
      // members, where an empty string adds nothing.
      if (it.key() == "LanguageKey" && it->is_string() && !it->get<std::string>().empty())
        keys.insert(it->get<std::string>());
      else
        CollectLabelKeys(*it, keys);
    }
  } else if (node.is_array()) {
    for (const auto& child : node) CollectLabelKeys(child, keys);
  }
}

// Which key is wanted, and by whom, for the report.
std::map<std::string, std::string> WantedKeys(Context& ctx) {
  // Since emplace keeps the first entry, a key wanted from several places is reported once, under
  // whoever asked first. The order of the blocks below therefore decides which name is shown.
  std::map<std::string, std::string> wanted;
  // Fixed keys, registered beside the code that asks for them.
  for (const auto& w : language_keys::All()) wanted.emplace(w.key, w.who);
  // Buff numbers are the table row + 1.
  const auto& buffs = ctx.Rows("Csv/Buff");
  // Row 1 asks for Buff_2_name and Buff_2_info; row 0 is the heading.
  for (size_t r = 1; r < buffs.size(); ++r)
    for (const char* part : {"_name", "_info"})
      wanted.emplace("Buff_" + std::to_string(r + 1) + part, "Csv/Buff row " + std::to_string(r));

  const auto& chars = ctx.Rows("Csv/Charater");
  // Characters are numbered by the row itself, without the added 1 of the buffs: row 1 asks for
  // Character_name_1 and Character_skill_1_1 to Character_skill_1_5.
  for (size_t n = 1; n < chars.size(); ++n) {
    wanted.emplace("Character_name_" + std::to_string(n), "Csv/Charater row " + std::to_string(n));
    for (int k = 1; k <= 5; ++k)
      wanted.emplace("Character_skill_" + std::to_string(n) + "_" + std::to_string(k),
                     "Csv/Charater row " + std::to_string(n));
  }
  const auto& items = ctx.Rows("Csv/Iteam");
  for (size_t r = 1; r < items.size(); ++r) {
    // Items are keyed by the text of column 0, not by row, so a row without it can ask for
    // nothing.
    if (items[r].empty() || items[r][0].empty()) continue;
    for (const char* part : {"_name", "_skill"})
      wanted.emplace("Equipment_" + items[r][0] + part, "Csv/Iteam row " + std::to_string(r));
  }
  if (const auto* table = ctx.Table("Csv/Steages")) {
    // If the stages cannot be read, no stage names are asked for; stage_table reports that fault.
    auto stages = ReadCsv::ReadSteages(table->rows);
    if (stages)
      for (const auto& s : *stages)
        if (s.steageNumber >= 1)
          wanted.emplace("stage_name_" + std::to_string(s.steageNumber),
                         "stage " + std::to_string(s.steageNumber) + " of Csv/Steages");
  }
  for (const char* folder : {"Scenes", "Perfab"}) {
    std::error_code ec;
    fs::path dir = ctx.contentDir() / folder;
    // A content folder without this subfolder asks for no label keys from it and raises no finding
    // here.
    if (!fs::is_directory(dir, ec)) continue;
    // Opening and stepping with an error code ends the walk on a failure instead of throwing.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file() || it->path().extension() != ".json") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
      auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
      if (doc.is_discarded()) continue;  // reported by the asset checks
      // Collected per file first, so a key used by many labels in one scene is offered once.
      std::set<std::string> keys;
      CollectLabelKeys(doc, keys);
      // The path is relative to the content folder and uses forward slashes, so messages read the
      // same on each platform.
      std::string rel = fs::relative(it->path(), ctx.contentDir(), ec).generic_string();
      for (const auto& k : keys) wanted.emplace(k, rel);
    }
  }
  return wanted;
}

}  // namespace detail_language_checks

SANDRIFT_CONTENT_CHECK(language_table) {
  using namespace detail_language_checks;
  const auto* table = ctx.Table(kLanguage);
  // Table() has already reported the fault; going on would add a missing key for each wanted one.
  if (!table) return;
  const auto& rows = table->rows;
  std::map<std::string, size_t> seen;
  // Row 0 is the heading.
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.empty() || row[0].empty()) {
      ctx.ReportAt(kLanguage, int(r), 0, "row without a key");
      continue;
    }
    // When the key is already there, the iterator points at the first row that had it, which the
    // message names. The repeated row's own texts are still checked below.
    auto [it, fresh] = seen.emplace(row[0], r);
    if (!fresh)
      ctx.ReportAt(kLanguage, int(r), 0,
                   "key " + row[0] + " repeats row " + std::to_string(it->second) + "; keys are unique");
    for (int c = 1; c <= kLanguages; ++c)
      if (c >= int(row.size()) || row[size_t(c)].empty())
        ctx.ReportAt(kLanguage, int(r), c, "key " + row[0] + " has no text in this language");
  }
  // Runs after the rows are read, because it needs the full set of keys. An absent key has no row,
  // so it is pinned to row 0.
  for (const auto& [key, who] : WantedKeys(ctx))
    if (!seen.count(key)) ctx.ReportAt(kLanguage, 0, 0, "missing key " + key + " (asked for by " + who + ")");
}
