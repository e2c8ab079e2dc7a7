/*
 * Works out what stands beside each drawn number: its rarity and colour, and whether it is new or
 * raises something owned. LoadOwned asks the service what the player has now, and Before winds
 * such a map back by one draw. KnownOwned builds the same kind of map from the menu's own panels.
 * Marks then replays the draw over an ownership map, and MarkText words each mark.
 */
#include "progression/draw_reveal.h"

#include <algorithm>
#include <memory>

#include "account_client/game_server.h"
#include "engine/ui/palette.h"
#include "persistence/mj_save.h"
#include "progression/charater_panel.h"
#include "progression/panel_util.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"
#include "ui/string_function.h"

namespace draw_reveal {

namespace {

constexpr int kRarityColumn = 4;

}  // namespace

// Numbers below 1000 are characters and skip the table. The first row whose number cell matches
// decides; if it is too short or its rarity name is unknown, the result is N.
Rarity RarityOf(int number, const std::vector<std::vector<std::string>>& rows) {
  if (number < 1000) return Rarity::SSR;
  const std::string no = std::to_string(number);
  for (const auto& row : rows) {
    if (row.empty() || row[0] != no) continue;
    if (row.size() <= kRarityColumn) break;
    for (Rarity r : {Rarity::R, Rarity::SR, Rarity::SSR})
      if (row[kRarityColumn] == RarityName(r)) return r;
    break;
  }
  return Rarity::N;
}

// The order of the names must follow the enum, whose value is the index. RarityOf compares table
// cells with these same spellings.
const char* RarityName(Rarity r) {
  static constexpr const char* kNames[] = {"N", "R", "SR", "SSR"};
  return kNames[static_cast<int>(r)];
}

engine::Color RarityColour(Rarity r) { return engine::Palette::RarityColor(RarityName(r)); }

// `owned` is a copy, so the counting stays local. With 1005 at level 2, drawing it twice gives 2
// to 3, then 3 to 4; an unowned number drawn twice gives a first copy, then 1 to 2.
std::vector<Mark> Marks(const std::vector<int>& numbers, Owned owned) {
  std::vector<Mark> out;
  out.reserve(numbers.size());
  for (int n : numbers) {
    int& have = owned[n];
    Mark m;
    m.character = n < 1000;
    m.first = have <= 0;
    m.from = std::max(0, have);
    m.to = m.from + 1;
    have = m.to;
    out.push_back(m);
  }
  return out;
}

std::string MarkText(const Mark& m) {
  if (m.first) return LanguageManager::Text("Gacya_result_new");
  return StringFunction::Fill(LanguageManager::Text(m.character ? "Gacya_result_rank" : "Gacya_result_level"),
                             {std::to_string(m.from), std::to_string(m.to)});
}

Owned Before(const Owned& after, const std::vector<int>& numbers) {
  Owned before = after;
  for (int n : numbers) before[n] -= 1;
  // Drops whatever this draw itself brought in: an entry at 1 after one copy falls to 0 and counts
  // as not owned.
  std::erase_if(before, [](const auto& kv) { return kv.second <= 0; });
  return before;
}

void LoadOwned(std::function<void(std::optional<Owned>)> done) {
  struct State {
    Owned owned;
    int answered = 0;
    bool failed = false;
    std::function<void(std::optional<Owned>)> done;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  auto take = [state](const std::string& err, const nlohmann::json& reply, const char* value) {
    if (!err.empty() || !reply.is_object() || reply.empty() || !reply.begin()->is_array()) state->failed = true;
    else
      for (const auto& e : *reply.begin())
        if (e.is_object()) state->owned[panel::JsonInt(e, "type")] = panel::JsonInt(e, value);
    // Both requests share one State, so `done` waits for the second answer even if the first has
    // failed, and a failure in either discards both lists.
    if (++state->answered < 2) return;
    if (state->failed) state->done(std::nullopt);
    else state->done(state->owned);
  };
  auto& gs = QuorvelLogin::GameServer::instance();
  const std::string pid = QuorvelLogin::UndottedPid(MjSave::instance().playerID);
  gs.LoadItem_Server(pid, [take](const std::string& err, const nlohmann::json& reply) { take(err, reply, "qty"); });
  gs.LoadCharater_Server(pid, [take](const std::string& err, const nlohmann::json& reply) { take(err, reply, "qty"); });
}

Owned KnownOwned() {
  Owned owned;
  if (MainManager* mm = MainManager::instance) {
    if (mm->itemPanel)
      for (const auto& [no, level] : mm->itemPanel->itemLevelDic) owned[no] = level;
    // A listed character is owned, so its rank is taken as at least 1; with 0, Marks would call a
    // duplicate a first copy.
    if (auto* chara = dynamic_cast<CharaterPanel*>(mm->charaterPanel.get()))
      for (const auto& [no, stetas] : chara->itemStetasList) owned[no] = std::max(1, stetas.Rank);
  }
  return owned;
}

}  // namespace draw_reveal

SANDRIFT_LANGUAGE_KEYS(draw_reveal, "the draw results", "Gacya_result_new", "Gacya_result_level", "Gacya_result_rank");
