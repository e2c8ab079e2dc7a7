// The buff table: forty known buffs, sound numbers, texts in every language with closed
// markers, and an icon for each row.
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "data/records.h"
#include "tools/content/check.h"

namespace detail_buff_checks {

using content_check::Context;

// The level-up handlers the battle knows, by name.
const std::set<std::string>& Handlers() {
  static const std::set<std::string> names = {
      "攻擊力提升", "耐久度提升", "堅硬武具", "穩固魔力", "強健生物", "武具強化", "魔力強化",
      "召靈強化", "銳化刀刃", "堅刃", "強化衝擊", "硬化", "烈炎", "召炎", "止水", "引水", "狂風",
      "呼風", "響雷", "喚雷", "雙重施法", "雙重投擲", "雙重召喚", "千變", "魔力回收", "魔力節約",
      "破滅衝擊", "再生", "凝縮魔力", "召命 - 史萊姆", "召命 - 巨大史萊姆", "武靈 - 箭矢",
      "武靈 - 長槍", "創炎 - 火球", "生津 - 水矛", "狂嵐 - 風刃", "鍊雷 - 電矢", "魔源回歸",
      "召靈附能 - 轉命", "召靈附能 - 發勁"};
  return names;
}

// Walks the text once, pairing each $ or @ with the next occurrence of the same character, and
// returns the first fault found or an empty string. In "$12$" the opener is at 0, the closer at 3,
// and "12" must parse as a number. An empty pair such as "@@" is accepted.
std::string MarkerFault(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '$' && c != '@') continue;
    const size_t close = text.find(c, i + 1);
    if (close == std::string::npos) return std::string("marker ") + c + " is never closed";
    const std::string num = text.substr(i + 1, close - i - 1);
    float x = 0;
    if (!num.empty() && !ReadCsv::ParseFloatText(num, x)) return "marker holds no number: \"" + num + "\"";
    // Resumes after the closing marker; otherwise it would be taken as the opener of a new pair.
    i = close;
  }
  return {};
}

SANDRIFT_CONTENT_CHECK(buff_table) {
  const auto& rows = ctx.Rows("Csv/Buff");
  // Rows() is also empty when the table failed to load, which Table() has already reported.
  if (rows.empty()) return;
  std::set<std::string> seen;
  for (int r = 1; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[r];
    if (row.size() < 5) {
      // The column reported is the first missing index: a row of three cells gives 3. The skipped
      // row never reaches seen, so its buff is also reported below as having no row.
      ctx.ReportAt("Csv/Buff", r, static_cast<int>(row.size()), "missing column");
      continue;
    }
    if (!Handlers().count(row[0])) ctx.ReportAt("Csv/Buff", r, 0, "no buff named \"" + row[0] + "\"");
    if (!seen.insert(row[0]).second) ctx.ReportAt("Csv/Buff", r, 0, "\"" + row[0] + "\" is listed twice");
    int v = 0;
    if (row[2] != "-" && !ReadCsv::ParseIntText(row[2], v))
      ctx.ReportAt("Csv/Buff", r, 2, "maximum level is neither \"-\" nor a whole number");
    if (!ReadCsv::ParseIntText(row[4], v) || v < 1 || v > 3)
      ctx.ReportAt("Csv/Buff", r, 4, "draw class must be 1, 2 or 3");
    if (std::string bad = MarkerFault(row[1]); !bad.empty()) ctx.ReportAt("Csv/Buff", r, 1, bad);
    char icon[48];
    // The number is the row index plus one, so row 1 looks for Buff_02.
    std::snprintf(icon, sizeof icon, "Image/Buff/Buff_%02d", r + 1);
    if (!ctx.Resolve(icon, {".json", ".svg", ".png"})) ctx.ReportAt("Csv/Buff", r, 0, std::string("no icon ") + icon);
  }
  // The reverse direction: a known buff absent from the table has no row to point at, so it is
  // reported at row 0.
  for (const auto& name : Handlers())
    if (!seen.count(name)) ctx.ReportAt("Csv/Buff", 0, 0, "buff \"" + name + "\" has no row");
}

SANDRIFT_CONTENT_CHECK(buff_texts) {
  const auto& buffs = ctx.Rows("Csv/Buff");
  const auto& lang = ctx.Rows("Csv/Language");
  if (buffs.empty() || lang.empty()) return;
  std::map<std::string, int> rowOf;
  // emplace keeps the first row of a repeated key.
  for (int r = 1; r < static_cast<int>(lang.size()); ++r)
    if (!lang[r].empty()) rowOf.emplace(lang[r][0], r);
  for (int r = 1; r < static_cast<int>(buffs.size()); ++r) {
    for (const char* part : {"_name", "_info"}) {
      // Unlike the icon name, the number is not padded: row 1 asks for "Buff_2_name" and
      // "Buff_2_info".
      const std::string key = "Buff_" + std::to_string(r + 1) + part;
      auto it = rowOf.find(key);
      if (it == rowOf.end()) {
        ctx.ReportAt("Csv/Buff", r, 0, "no text " + key);
        continue;
      }
      const auto& row = lang[it->second];
      for (int c = 1; c <= 4; ++c) {
        // The size test comes first, so a short row is reported as empty text instead of being
        // read past its end.
        if (c >= static_cast<int>(row.size()) || row[c].empty()) {
          ctx.ReportAt("Csv/Language", it->second, c, "empty text");
          continue;
        }
        if (std::string bad = MarkerFault(row[c]); !bad.empty()) ctx.ReportAt("Csv/Language", it->second, c, bad);
      }
    }
  }
}

}  // namespace detail_buff_checks
