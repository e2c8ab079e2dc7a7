#include "progression/draw_chance_panel.h"

#include <algorithm>
#include <cstdio>

#include "data/read_csv.h"
#include "battle/battle_content.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/ui/selectable.h"
#include "progression/charater_panel.h"
#include "progression/main_manager.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"

namespace r = QuorvelLogin::reply;
using QuorvelLogin::Json;

namespace gacha_art {

// The number is compared as text, so 1001 matches a first cell of exactly "1001". Rows with fewer
// than two cells are skipped, and the first match decides: if its asset fails to load, the search
// stops with an empty sprite.
engine::Sprite ItemIcon(const std::vector<std::vector<std::string>>& rows, int number) {
  const std::string no = std::to_string(number);
  for (const auto& row : rows) {
    if (row.size() < 2 || row[0] != no) continue;
    if (auto asset = LoadIteamAsset(row[1]); asset && *asset) return (*asset)->IteamImage;
    break;
  }
  return {};
}

// Both kinds end up in the Image, with a RawImage on the same holder switched off. A null holder
// is accepted, which lets AddRow pass on RowChild's result unchecked.
void ShowEntry(engine::GameObject* holder, int number, const std::vector<std::vector<std::string>>& rows) {
  if (!holder) return;
  auto* image = holder->GetComponent<engine::Image>();
  auto* raw = holder->GetComponent<engine::RawImage>();
  if (number >= 1000) {
    if (raw) raw->SetEnabled(false);
    if (image) {
      image->SetEnabled(true);
      image->sprite = ItemIcon(rows, number);
    }
    return;
  }
  // A character shows the picture of the character screen (a sprite, not a filmed texture).
  if (raw) raw->SetEnabled(false);
  if (!image) image = holder->AddComponent<engine::Image>();
  image->SetEnabled(true);
  image->sprite = CharaterPicture(number);
}

engine::Sprite CharaterPicture(int number) {
  const std::string path = CharaterPanel::kPicturePath + std::to_string(number);
  if (engine::Resources::Exists(path)) return engine::Resources::LoadSprite(path);
  return engine::Resources::LoadSprite("Image/Player/player_" + std::to_string(number));
}

std::string NameKey(int number) {
  return number >= 1000 ? "Equipment_" + std::to_string(number) + "_name" : "Character_name_" + std::to_string(number);
}

}  // namespace gacha_art

namespace {

engine::Text* RowText(engine::GameObject* g, int child) {
  if (!g || child >= g->transform()->childCount()) return nullptr;
  return g->transform()->GetChild(child)->gameObject()->GetComponent<engine::Text>();
}

engine::GameObject* RowChild(engine::GameObject* g, int child) {
  if (!g || child >= g->transform()->childCount()) return nullptr;
  return g->transform()->GetChild(child)->gameObject();
}

bool Contains(const std::vector<int>& v, int n) { return std::find(v.begin(), v.end(), n) != v.end(); }

// The three item kinds of the rest groups, in the order they are listed.
struct Group {
  const char* name;
  const char* heading;
  int lo, hi;  // inclusive
};
// Each lo is one above the open lower bound that Sections uses for the same kind (5001 against
// 5000), and Sections finds a kind's heading by that step. Change the two together.
constexpr Group kGroups[] = {{"召喚", "Gacya_rate_invoked", 5001, 5999},
                             {"魔法", "Gacya_rate_magic", 3001, 3999},
                             {"武具", "Gacya_rate_weapon", 1001, 1999}};

}  // namespace

std::string DrawChancePanel::RateText(double percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", percent);
  return buf;
}

std::vector<int> DrawChancePanel::Pickups(const Json& pool) {
  std::vector<int> out;
  // An empty slot is 0 and gets dropped, so the size of the result is the P that the rate formulas
  // divide by.
  for (const char* key : {"PickupNo1", "PickupNo2", "PickupNo3"}) {
    const int n = r::Int(pool, key);
    if (n != 0) out.push_back(n);
  }
  return out;
}

std::vector<int> DrawChancePanel::CatalogueNumbers(const Json& reply) {
  std::vector<int> out;
  if (!reply.is_object() || reply.empty() || !reply.begin()->is_array()) return out;
  for (const auto& e : *reply.begin())
    if (e.is_object()) out.push_back(r::Int(e, "type"));
  return out;
}

std::vector<DrawChanceSection> DrawChancePanel::Sections(const Json& pool, const std::vector<int>& characters,
                                                         const std::vector<int>& items) {
  const std::vector<int> picks = Pickups(pool);
  const double P = static_cast<double>(picks.size());
  // Part of R that the pick-ups receive together: 10% plus 10% for each. One pick-up gives 0.2,
  // three give 0.4, and the rest of the kind divides the remaining 1 - share.
  const double share = (P * 10 + 10) / 100.0;
  std::vector<DrawChanceSection> out;
  const std::string type = r::Text(pool, "Type");

  auto pickSection = [&](double R) {
    // Leaving here without picks also avoids the division by P = 0 below.
    if (picks.empty()) return;
    DrawChanceSection s{"Gacya_rate_pickup", true, {}};
    for (int n : picks) s.rows.push_back({n, R * (P * 10 + 10) / 100.0 / P});
    out.push_back(std::move(s));
  };

  if (type == "Charater") {
    const double R = r::Double(pool, "Round1");
    pickSection(R);
    DrawChanceSection others{"Gacya_rate_charater", false, {}};
    const double C = static_cast<double>(characters.size());
    // The pick-ups come off the divisor because they have their own section. With R = 50, one
    // pick-up and 9 characters, the pick-up gets 50 * 20 / 100 = 10 and the 8 others 50 * 0.8 / 8
    // = 5 each, which adds up to R again.
    for (int n : characters)
      if (!Contains(picks, n)) others.rows.push_back({n, R * (1 - share) / (C - P)});
    if (!others.rows.empty()) out.push_back(std::move(others));
    std::vector<int> rest;
    for (int n : items)
      if (!Contains(picks, n)) rest.push_back(n);
    std::sort(rest.begin(), rest.end());
    DrawChanceSection itemSection{"Gacya_rate_iteam", false, {}};
    const double I = static_cast<double>(items.size());
    for (int n : rest) itemSection.rows.push_back({n, (100 - R) / I});
    if (!itemSection.rows.empty()) out.push_back(std::move(itemSection));
    return out;
  }

  const double R = r::Double(pool, "Round2");
  int lo = 0, hi = 0;
  if (type == "Invoked") lo = 5000, hi = 6000;
  else if (type == "Magic") lo = 3000, hi = 4000;
  else if (type == "Weapon") lo = 1000, hi = 2000;
  pickSection(R);
  std::vector<int> kind;
  for (int n : items)
    if (n > lo && n < hi && !Contains(picks, n)) kind.push_back(n);
  const char* kindHeading = "Gacya_rate_iteam";
  for (const Group& g : kGroups)
    if (lo + 1 == g.lo) kindHeading = g.heading;
  DrawChanceSection kindSection{kindHeading, false, {}};
  // With R = 60, two pick-ups and 6 other members of the kind, the pick-ups get 60 * 30 / 100 / 2
  // = 9 each and the others 60 * 0.7 / 6 = 7 each: 18 + 42 = 60.
  for (int n : kind) kindSection.rows.push_back({n, R * (1 - share) / static_cast<double>(kind.size())});
  if (!kindSection.rows.empty()) out.push_back(std::move(kindSection));
  // The pool's own kind yields no members here, as the lo and hi test drops it, so the two other
  // groups each share out half of 100 - R. For R = 60 that is 20 per group, or 4 each for 5
  // members.
  for (const Group& g : kGroups) {
    DrawChanceSection s{g.heading, false, {}};
    std::vector<int> members;
    for (int n : items)
      if (!Contains(picks, n) && !(n > lo && n < hi) && n >= g.lo && n <= g.hi) members.push_back(n);
    for (int n : members) s.rows.push_back({n, (100 - R) * 0.5 / static_cast<double>(members.size())});
    if (!s.rows.empty()) out.push_back(std::move(s));
  }
  return out;
}

void DrawChancePanel::Start() {
  if (!closeButton) return;
  closeButton->onClick.AddListener([this] {
    if (MainManager::instance) MainManager::instance->Close(gameObject());
    else gameObject()->SetActive(false);
  });
}

void DrawChancePanel::Init(const Json& pool) {
  // A failed read is logged and the previous IteamLists stays, so the rates still appear; the rows
  // need the table just for the icons.
  if (auto table = ReadCsv::MyReadCSV::Read("Csv/Iteam")) IteamLists = *table;
  else engine::Debug::LogError(table.error().ToString());
  Clear();
  if (MainManager::instance) CardPoolData = MainManager::instance->CardPoolData;
  gameObject()->SetActive(true);
  auto& cache = QuorvelLogin::GameServer::instance().ServerData_Json;
  const auto chars = cache.count(QuorvelLogin::ServerData::Charater)
                         ? CatalogueNumbers(cache[QuorvelLogin::ServerData::Charater])
                         : std::vector<int>{};
  const auto items =
      cache.count(QuorvelLogin::ServerData::Item) ? CatalogueNumbers(cache[QuorvelLogin::ServerData::Item]) : std::vector<int>{};
  const std::string type = r::Text(pool, "Type");
  if (poolTitle) poolTitle->text = LanguageManager::Text("Gacya_name_" + type);
  if (type == "Charater") {
    Up = 999;
    Down = 1;
  } else {
    // Fill treats these bounds as exclusive, and they must be set before it runs: Invoked gives
    // 5000 and 6000, so 5001 to 5999 count as the pool's own kind.
    Down = type == "Invoked" ? 5000 : type == "Magic" ? 3000 : 1000;
    Up = Down + 1000;
  }
  Fill(Sections(pool, chars, items));
}

void DrawChancePanel::Fill(const std::vector<DrawChanceSection>& sections) {
  double total = 0;
  for (const auto& s : sections) {
    AddHeading(s.heading);
    for (const auto& row : s.rows) {
      // Unrounded rates are summed, so three rows of a third print 33.33% each and still total
      // 100.00%.
      total += row.rate;
      if (s.pickup) PickUpList.push_back(row.number);
      else if (row.number > Down && row.number < Up) NoPickUpList.push_back(row.number);
      else {
        NothingList.push_back(row.number);
        for (const Group& g : kGroups)
          if (row.number >= g.lo && row.number <= g.hi) KeyNothingList[g.name].push_back(row.number);
      }
      AddRow(s.pickup ? 0 : 1, row.number, row.rate, row.number < 1000);
    }
  }
  if (totalText) totalText->text = LanguageManager::Text("Gacya_rate_total") + " " + RateText(total);
}

void DrawChancePanel::AddHeading(const std::string& key) {
  if (!titleText || !content) return;
  engine::GameObject* h = engine::Instantiate(titleText.get(), content.get());
  h->SetActive(true);
  if (auto* t = h->GetComponent<engine::Text>()) t->text = LanguageManager::Text(key);
}

void DrawChancePanel::AddRow(int templ, int number, double rate, bool) {
  if (templ >= static_cast<int>(chanceTran.size()) || !chanceTran[templ] || !content) return;
  engine::GameObject* row = engine::Instantiate(chanceTran[templ].get(), content.get());
  row->SetActive(true);
  // The pick-up template has its picture at child 2 and the other one at child 0; name and rate
  // follow directly, giving children 2, 3, 4 or 0, 1, 2.
  const int pic = templ == 0 ? 2 : 0;
  gacha_art::ShowEntry(RowChild(row, pic), number, IteamLists);
  if (engine::Text* name = RowText(row, pic + 1)) name->text = LanguageManager::Text(gacha_art::NameKey(number));
  if (engine::Text* value = RowText(row, pic + 2)) value->text = RateText(rate);
}

void DrawChancePanel::Clear() {
  if (content) {
    std::vector<engine::Transform*> old(content->children().begin(), content->children().end());
    for (engine::Transform* c : old) {
      // Rows leave the list at once so that a showing in the same frame never sees them.
      c->SetParent(nullptr, false);
      engine::Destroy(c->gameObject());
    }
  }
  PickUpList.clear();
  NoPickUpList.clear();
  NothingList.clear();
  KeyNothingList.clear();
  if (totalText) totalText->text.clear();
}

// Closing empties the list and returns the scroll to the top (position 1), so the next showing
// starts at the first heading.
void DrawChancePanel::OnDisable() {
  Clear();
  if (scrollRect) scrollRect->SetVerticalNormalizedPosition(1.f);
}
