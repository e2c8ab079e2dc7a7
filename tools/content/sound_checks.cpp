// The sound table: every key the game registers is listed, with a kind and a plain file name.
#include <map>
#include <set>

#include "data/records.h"
#include "tools/content/check.h"

namespace detail_sound_checks {

using content_check::Context;
constexpr const char* kSE = "Csv/SE";

// Maps each key to whoever asks for it. The first to ask is kept, so a stage that reuses a menu
// track is reported under the menus.
std::map<std::string, std::string> WantedSounds(Context& ctx) {
  std::map<std::string, std::string> wanted;
  for (const char* k : {"Home_page_bgm", "Gacha_page_bgm", "Login_page_bgm", "Home_page_button_Default",
                        "Home_page_button_start", "Home_page_button_Buttom", "Home_page_button_Gacha_change_page",
                        "Home_page_button_Close", "Home_page_button_Levelup_button_success",
                        "Home_page_button_Levelup_button_faild"})
    wanted.emplace(k, "the menus");
  for (const char* k : {"Stage_Default", "Stage_boss_SE1", "Stage_boss_SE2", "Stage_buff_button",
                        "Stage_Get_buff", "Stage_GameOver", "Stage_Claer"})
    wanted.emplace(k, "the stage start");
  const auto& items = ctx.Rows("Csv/Iteam");
  // Row 0 is the heading, and a row without an item number can form no key.
  for (size_t r = 1; r < items.size(); ++r) {
    if (items[r].empty() || items[r][0].empty()) continue;
    std::string who = "Csv/Iteam row " + std::to_string(r);
    // Item 1001 asks for Weapon_1001_Throw and Weapon_1001_attack. Keys are compared exactly, so
    // the small "a" here and the capital in the monsters' "_Attack" both matter.
    wanted.emplace("Weapon_" + items[r][0] + "_Throw", who);
    wanted.emplace("Weapon_" + items[r][0] + "_attack", who);
    // Summons fight with the monsters' attack sound key.
    if (items[r].size() > 2 && items[r][2] == "召喚") wanted.emplace("Monster_" + items[r][0] + "_Attack", who);
  }
  const auto& enemies = ctx.Rows("Csv/Enemy");
  // Monsters are numbered by row, so the index alone makes the key and the cells are not read.
  for (size_t n = 1; n < enemies.size(); ++n)
    wanted.emplace("Monster_" + std::to_string(n) + "_Attack", "Csv/Enemy row " + std::to_string(n));
  if (const auto* table = ctx.Table("Csv/Steages")) {
    auto stages = ReadCsv::ReadSteages(table->rows);
    // Stages that cannot be read ask for nothing; stage_table reports why.
    if (stages)
      for (const auto& s : *stages) {
        std::string who = "stage " + std::to_string(s.steageNumber) + " of Csv/Steages";
        // An empty name asks for no sound.
        if (!s.Bgm.empty()) wanted.emplace(s.Bgm, who);
        if (!s.BBgm.empty()) wanted.emplace(s.BBgm, who);
      }
  }
  return wanted;
}

}  // namespace detail_sound_checks

SANDRIFT_CONTENT_CHECK(sound_table) {
  using namespace detail_sound_checks;
  const auto* table = ctx.Table(kSE);
  // Table() has reported the fault already, and without this stop each wanted sound would be
  // listed as missing.
  if (!table) return;
  std::set<std::string> keys;
  const auto& rows = table->rows;
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // The size test guards the three cells read after it. A row turned away here does not record
    // its key, so a wanted sound on it is reported as missing as well.
    if (row.size() < 3 || row[0].empty() || row[1].empty() || row[2].empty()) {
      ctx.ReportAt(kSE, int(r), 0, "a sound row needs a key, a file name and a kind");
      continue;
    }
    if (!keys.insert(row[0]).second) ctx.ReportAt(kSE, int(r), 0, "key " + row[0] + " is listed twice");
    // Both kinds of slash are refused, whatever the platform. Two dots in a row are refused
    // anywhere in the name, so "a..b" fails too.
    if (row[1].find('/') != std::string::npos || row[1].find('\\') != std::string::npos ||
        row[1].find("..") != std::string::npos)
      ctx.ReportAt(kSE, int(r), 1, "file name " + row[1] + " must not name a folder");
  }
  // Needs the complete key set, so it follows the loop. Keys in the table that nobody asks for are
  // not reported.
  for (const auto& [key, who] : WantedSounds(ctx))
    if (!keys.count(key)) ctx.ReportAt(kSE, 0, 0, "missing sound " + key + " (asked for by " + who + ")");
}
