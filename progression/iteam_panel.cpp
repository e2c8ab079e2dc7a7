/*
 * Shows the player's items and equips them into five skill slots. Init reads the table and
 * requests the owned items; the reply goes through ItemReply to FillItems, which builds the list
 * buttons and iteamDatas and then has IteamInit pick the recommended set. Change and
 * FillRecommended equip, and both write a slot twice: the item's name into the save and a full
 * record into MainManager. Inside this class `no` is mostly a row index into IteamLists, not the
 * item's number, while itemLevelDic is keyed by the number.
 */
#include "progression/iteam_panel.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "battle/battle_content.h"
#include "data/read_csv.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "progression/main_manager.h"
#include "progression/panel_util.h"
#include "account_client/game_server.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"

namespace {

// Drops the percent sign without scaling, so "12.5%" gives 12.5, not 0.125. A missing, empty or
// unreadable cell gives 0.
float PercentCell(const std::vector<std::string>& row, size_t col) {
  if (col >= row.size()) return 0.f;
  std::string s;
  for (char c : row[col])
    if (c != '%') s += c;
  try {
    return s.empty() ? 0.f : std::stof(s);
  } catch (...) {
    return 0.f;
  }
}

SaveManager* TheSave() { return SaveManager::instance; }

// Only ever grows the list, so that slots 0 to 4 can be indexed; a longer list keeps its extra
// entries.
void EnsureFiveSlots(std::vector<std::string>& names) {
  if (names.size() < 5) names.resize(5);
}

}  // namespace


// A failed read is logged and leaves the rows already held in place.
void IteamPanel::ReadTable() {
  auto table = ReadCsv::MyReadCSV::Read("Csv/Iteam");
  if (table) IteamLists = *table;
  else engine::Debug::LogError(table.error().ToString());
}

// Can run again: the tabs and the change button are wired only the first time, while the lists,
// their buttons and the recommended set are emptied and requested anew.
void IteamPanel::Init() {
  if (!IsLoadFloag) Wire();
  ReadTable();
  itemLevelDic.clear();
  iteamDatas.clear();
  tmpSaveItemList.clear();
  for (auto& list : listButtons_) list.clear();
  for (auto& p : Panels)
    if (p) DerstorChild(p.get());

  // The callbacks hold a Ref instead of `this`, because the answer can come after the panel is
  // gone; each checks it before touching anything.
  engine::Ref<IteamPanel> self(this);
  const std::string target = QuorvelLogin::UndottedPid(MjSave::instance().playerID);
  // Whoever waits for the list hears of every outcome: a reply, an empty one (no answer) or a
  // service error, which the client passes to its error listeners instead of the callback.
  auto& gs = QuorvelLogin::GameServer::instance();
  // An earlier Init may still have its listener registered; without this, one error would be
  // reported once for each of them.
  if (itemErrorListener_) gs.RemoveSwallowedErrorListener(itemErrorListener_);
  itemErrorListener_ = gs.AddSwallowedErrorListener([self](const std::string& op, const std::string&) {
    IteamPanel* p = self.get();
    if (op != "LoadItem_Server" || !p) return;
    QuorvelLogin::GameServer::instance().RemoveSwallowedErrorListener(p->itemErrorListener_);
    p->itemErrorListener_ = 0;
    if (p->onItemsLoaded) p->onItemsLoaded();
  });
  // Whichever outcome comes first takes the error listener off and sets its id to 0, which stands
  // for none registered. An error here still tells onItemsLoaded, with the lists left empty.
  gs.LoadItem_Server(target, [self](const std::string& err, const nlohmann::json& reply) {
    IteamPanel* p = self.get();
    if (!p) return;
    if (p->itemErrorListener_) QuorvelLogin::GameServer::instance().RemoveSwallowedErrorListener(p->itemErrorListener_);
    p->itemErrorListener_ = 0;
    if (err.empty()) p->ItemReply(reply);
    else if (p->onItemsLoaded) p->onItemsLoaded();
  });

  for (size_t i = 0; i < TargetSkillButton.size(); ++i) {
    engine::Button* b = TargetSkillButton[i].get();
    if (!b) continue;
    b->onClick.RemoveAllListeners();
    const int slot = static_cast<int>(i);
    b->onClick.AddListener([this, slot] {
      panel::PlaySE("Home_page_button_Default");
      TergetSkill(slot);
    });
  }
  // Starts on the first slot, which also sets the menu's targetSkillNo, so a tap on an item has a
  // slot to go to.
  TergetSkill(0);
}

void IteamPanel::Wire() {
  IsLoadFloag = true;
  for (size_t i = 0; i < Buttons.size(); ++i) {
    if (!Buttons[i]) continue;
    Buttons[i]->onClick.RemoveAllListeners();
    const int tab = static_cast<int>(i);
    Buttons[i]->onClick.AddListener([this, tab] { SelectTab(tab); });
  }
  if (ChangeButton) {
    ChangeButton->onClick.RemoveAllListeners();
    ChangeButton->onClick.AddListener([this] { FillRecommended(); });
  }
  MainManager* mm = MainManager::instance;
  for (int i = 0; i < 5; ++i) ShowSlot(i, mm ? mm->skillIteams[size_t(i)] : nullptr);
}

// Redraws the slots from MainManager, which holds what is equipped, and passes the last shown item
// through SetText again, which looks its name and skill text up afresh.
void IteamPanel::OnEnable() {
  MainManager* mm = MainManager::instance;
  if (mm)
    for (int i = 0; i < 5; ++i) ShowSlot(i, mm->skillIteams[size_t(i)]);
  if (targetData.data) SetText(targetData.data, targetData.no, targetData.level);
}

// Child 0 of a slot button is the item's picture and child 1 the selection highlight. A null item
// hides the picture and leaves the highlight alone.
void IteamPanel::ShowSlot(int i, const std::shared_ptr<ReadCsv::SO_Iteam>& item) {
  if (i < 0 || i >= static_cast<int>(TargetSkillButton.size()) || !TargetSkillButton[size_t(i)]) return;
  engine::GameObject* pic = panel::ChildAt(TargetSkillButton[size_t(i)]->gameObject(), 0);
  if (!pic) return;
  if (!item) {
    pic->SetActive(false);
    return;
  }
  if (auto* img = pic->GetComponent<engine::Image>()) img->sprite = item->IteamImage;
  pic->SetActive(true);
}

// Clears every highlight before lighting one, so at most one slot is lit. A number out of range
// lights none but is still stored; Change then refuses it if it is outside 0 to 4.
void IteamPanel::TergetSkill(int no) {
  for (auto& b : TargetSkillButton)
    if (b)
      if (engine::GameObject* h = panel::ChildAt(b->gameObject(), 1)) h->SetActive(false);
  if (no >= 0 && no < static_cast<int>(TargetSkillButton.size()) && TargetSkillButton[size_t(no)])
    if (engine::GameObject* h = panel::ChildAt(TargetSkillButton[size_t(no)]->gameObject(), 1)) h->SetActive(true);
  if (MainManager::instance) MainManager::instance->targetSkillNo = no;
}

// Takes a row index, not an item number. The asset is found by the name in column 1, and the
// table's numbers are written into the very record LoadIteamAsset returned, with no copy made
// here.
std::shared_ptr<ReadCsv::SO_Iteam> IteamPanel::LoadRow(int no) {
  if (no < 0 || no >= static_cast<int>(IteamLists.size())) return nullptr;
  const auto& row = IteamLists[size_t(no)];
  if (row.size() < 2) return nullptr;
  auto item = LoadIteamAsset(row[1]);
  if (!item) {
    engine::Debug::LogError(item.error().ToString());
    return nullptr;
  }
  auto record = *item;
  record->Hp = PercentCell(row, 9);
  record->Mp = PercentCell(row, 8);
  record->Atk = PercentCell(row, 5);
  // Unlike the other numbers, which become 0 when their cell is missing, this one keeps the
  // asset's value if the cell is missing or empty.
  if (row.size() > 7 && !row[7].empty()) record->Atk_wait = PercentCell(row, 7);
  record->Speed = PercentCell(row, 11);
  return record;
}

void IteamPanel::ItemReply(const nlohmann::json& reply) {
  FillItems(reply);
  if (onItemsLoaded) onItemsLoaded();
}

// Reads the reply's first member, whatever its key, as the list. It appends to lists that Init has
// emptied, so a second reply without an Init between would add every item again.
void IteamPanel::FillItems(const nlohmann::json& reply) {
  if (!reply.is_object() || reply.empty()) return;
  const nlohmann::json& list = reply.begin().value();
  if (!list.is_array()) return;
  if (IteamLists.empty()) ReadTable();
  bool shown = false;
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    const std::string type = panel::JsonText(e, "type");
    const int no = FindItem(type);
    auto record = LoadRow(no);
    // A number the table lacks, or a row without its record, has nothing to show or equip.
    if (!record) continue;
    const int level = panel::JsonInt(e, "qty");
    // Keyed by the item number from the reply instead of the row index, because
    // draw_reveal::KnownOwned matches these keys with drawn numbers.
    int key = 0;
    ReadCsv::ParseIntText(type, key);
    itemLevelDic[key] = level;

    // A kind outside 0 to 2 goes to the nearest list, which keeps the index valid for the three
    // entries of listButtons_.
    const int kind = std::clamp(static_cast<int>(record->type), 0, 2);
    if (IteamsObjButton && kind < static_cast<int>(Panels.size()) && Panels[size_t(kind)]) {
      engine::GameObject* button = engine::Instantiate(IteamsObjButton.get(), Panels[size_t(kind)].get());
      button->name = "Iteam_" + type;
      button->SetActive(true);
      listButtons_[size_t(kind)].emplace_back(button);
      if (engine::GameObject* pic = panel::ChildAt(button, 0))
        if (auto* img = pic->GetComponent<engine::Image>()) img->sprite = record->IteamImage;
      if (engine::GameObject* h = panel::ChildAt(button, 1)) h->SetActive(false);
      if (engine::GameObject* label = panel::ChildAt(button, 2))
        if (auto* t = label->GetComponent<engine::Text>()) t->text = "LV" + std::to_string(level);
      if (auto* b = button->GetComponent<engine::Button>()) {
        b->onClick.RemoveAllListeners();
        engine::Ref<engine::GameObject> mine(button);
        b->onClick.AddListener([this, kind, mine, record, no, level] {
          panel::PlaySE("Home_page_button_Default");
          for (auto& other : listButtons_[size_t(kind)])
            if (engine::GameObject* h = panel::ChildAt(other.get(), 1)) h->SetActive(false);
          if (engine::GameObject* h = panel::ChildAt(mine.get(), 1)) h->SetActive(true);
          // A tap both shows and equips. SetText must come first, because Change equips whatever
          // targetData holds.
          SetText(record, no, level);
          Change();
        });
      }
    }
    IteamData d;
    d.level = level;
    d.costMp = record->Mp;
    d.atk = record->Atk;
    d.no = no;
    d.name = IteamLists[size_t(no)][1];
    d.iteam = record;
    iteamDatas.push_back(d);
    // The first usable item fills the detail area so that it does not start blank; nothing is
    // equipped by this.
    if (!shown) {
      shown = true;
      SetText(LoadRow(no), no, level);
    }
  }
  // Runs after the loop because the set is chosen from the complete iteamDatas.
  IteamInit();
}

// Shows and keeps a copy made by ItemInit, which also fills in `levelup`; LoadRow does not set it.
// Null data leaves the previous item on show.
void IteamPanel::SetText(const std::shared_ptr<ReadCsv::SO_Iteam>& data, int no, int level) {
  if (!data) return;
  auto copy = ItemInit(data);
  targetData = TargetData{copy, no, level};
  const std::string number =
      no >= 0 && no < static_cast<int>(IteamLists.size()) && !IteamLists[size_t(no)].empty() ? IteamLists[size_t(no)][0] : "";
  if (Name) Name->text = LanguageManager::Text("Equipment_" + number + "_name");
  // Level 1 has no bonus: with `levelup` 1.5, level 4 gives 1.5 * 3 = 4.5.
  const float bonus = copy->levelup * static_cast<float>(level - 1);
  if (DMG) DMG->text = panel::ShortFloat(copy->Atk) + "% (+" + panel::Fixed(bonus, 2) + "%)";
  if (HP) HP->text = panel::ShortFloat(copy->Hp);
  if (MP) MP->text = panel::ShortFloat(copy->Mp);
  if (SPD) SPD->text = panel::ShortFloat(copy->Speed);
  if (Special) Special->text = LanguageManager::Text("Equipment_" + number + "_skill");
  if (Level) Level->text = "Lv " + std::to_string(level);
  if (image) image->sprite = copy->IteamImage;
}

void IteamPanel::Change() {
  panel::PlaySE("Home_page_button_Default");
  MainManager* mm = MainManager::instance;
  if (!mm || !targetData.data) return;
  const int s = mm->targetSkillNo;
  if (s < 0 || s >= 5) return;
  if (SaveManager* save = TheSave()) {
    EnsureFiveSlots(save->saveData.skillItemList);
    // The save holds only the name, without the level, while the record for MainManager carries
    // both.
    save->saveData.skillItemList[size_t(s)] = targetData.data->IteamName;
    save->Save();
  }
  // A second copy, so that setting the level does not change the record the detail area holds.
  auto record = std::make_shared<ReadCsv::SO_Iteam>(*targetData.data);
  record->level = static_cast<float>(targetData.level);
  mm->skillIteams[size_t(s)] = record;
  ShowSlot(s, record);
}

// Picks up to five items, distinct by name: one costing under 10 MP, one under 30, then the
// highest levels. Take A (level 5, 40 MP), B (level 4, 8 MP), C (level 3, 5 MP) and D (level 3, 20
// MP). The first limit takes B, the second skips A and B and takes C, and the filling adds A and
// D, giving B, C, A, D.
void IteamPanel::IteamInit() {
  tmpSaveItemList.clear();
  auto inSet = [this](const IteamData& d) {
    return std::any_of(tmpSaveItemList.begin(), tmpSaveItemList.end(), [&](const IteamData& t) { return t.name == d.name; });
  };
  std::stable_sort(iteamDatas.begin(), iteamDatas.end(), [](const IteamData& a, const IteamData& b) {
    if (a.level != b.level) return a.level > b.level;
    return a.costMp < b.costMp;
  });
  for (const float limit : {10.f, 30.f})
    for (const auto& d : iteamDatas)
      if (d.costMp < limit && !inSet(d)) {
        tmpSaveItemList.push_back(d);
        // Leaves only the inner loop, so each limit adds at most one item.
        break;
      }
  // The filling breaks ties further, by higher attack and then by row index, so the order does not
  // depend on how the reply was sorted.
  std::stable_sort(iteamDatas.begin(), iteamDatas.end(), [](const IteamData& a, const IteamData& b) {
    if (a.level != b.level) return a.level > b.level;
    if (a.costMp != b.costMp) return a.costMp < b.costMp;
    if (a.atk != b.atk) return a.atk > b.atk;
    return a.no < b.no;
  });
  const size_t want = std::min<size_t>(5, iteamDatas.size());
  while (tmpSaveItemList.size() < want) {
    auto it = std::find_if(iteamDatas.begin(), iteamDatas.end(), [&](const IteamData& d) { return !inSet(d); });
    // Owned entries sharing a name count once, so the set can be smaller than the list.
    if (it == iteamDatas.end()) break;
    tmpSaveItemList.push_back(*it);
  }
}

void IteamPanel::FillRecommended() {
  panel::PlaySE("Home_page_button_Default");
  MainManager* mm = MainManager::instance;
  SaveManager* save = TheSave();
  if (save) EnsureFiveSlots(save->saveData.skillItemList);
  for (int i = 0; i < 5; ++i) {
    // Stays null for a slot the set does not reach, which clears that slot in MainManager, hides
    // its picture and empties its saved name. An item equipped there by hand is therefore removed.
    std::shared_ptr<ReadCsv::SO_Iteam> record;
    if (i < static_cast<int>(tmpSaveItemList.size()) && tmpSaveItemList[size_t(i)].iteam) {
      const IteamData& d = tmpSaveItemList[size_t(i)];
      // Through ItemInit as an equip by hand is, so that the battle gets the level gain too.
      record = ItemInit(d.iteam);
      record->level = static_cast<float>(d.level);
      if (save) save->saveData.skillItemList[size_t(i)] = d.name;
    } else if (save) {
      save->saveData.skillItemList[size_t(i)] = "";
    }
    if (mm) mm->skillIteams[size_t(i)] = record;
    ShowSlot(i, record);
  }
  // Saved once after the loop, so all five slots are written together.
  if (save) save->Save();
}

// Hides all the lists, then shows one. What is switched is the container's grandparent, the whole
// scroll area, not the container itself. Sprite 1 marks an unselected tab and sprite 0 the
// selected one; an index out of range leaves every list hidden.
void IteamPanel::SelectTab(int i) {
  panel::PlaySE("Home_page_button_Default");
  MainManager* mm = MainManager::instance;
  auto scrollArea = [](engine::Transform* container) -> engine::GameObject* {
    if (!container || !container->parent() || !container->parent()->parent()) return nullptr;
    return container->parent()->parent()->gameObject();
  };
  auto tabImage = [](engine::Button* b) -> engine::Image* {
    if (!b) return nullptr;
    if (auto* img = b->gameObject()->GetComponent<engine::Image>()) return img;
    return nullptr;
  };
  for (size_t k = 0; k < Panels.size(); ++k)
    if (engine::GameObject* area = scrollArea(Panels[k].get())) area->SetActive(false);
  for (auto& b : Buttons)
    if (engine::Image* img = tabImage(b.get()); img && mm && mm->buttonSprite.size() > 1) img->sprite = mm->buttonSprite[1];
  if (i < 0 || i >= static_cast<int>(Panels.size())) return;
  if (engine::GameObject* area = scrollArea(Panels[size_t(i)].get())) area->SetActive(true);
  if (i < static_cast<int>(Buttons.size()))
    if (engine::Image* img = tabImage(Buttons[size_t(i)].get()); img && mm && !mm->buttonSprite.empty())
      img->sprite = mm->buttonSprite[0];
  // Only the highlights in the opened list are cleared; the detail area and the equipped slots
  // stay as they are.
  for (auto& b : listButtons_[size_t(std::min(i, 2))])
    if (engine::GameObject* h = panel::ChildAt(b.get(), 1)) h->SetActive(false);
}

// Returns a row index. An unknown number gives 0, which is also the index of the first row, so
// FillItems skips such an item only if row 0 has no loadable record.
int IteamPanel::FindItem(const std::string& itemNo) {
  if (IteamLists.empty()) ReadTable();
  for (size_t i = 0; i < IteamLists.size(); ++i)
    if (!IteamLists[i].empty() && IteamLists[i][0] == itemNo) return static_cast<int>(i);
  engine::Debug::Log("沒找到對應編號道具");
  return 0;
}

// The first row with the name wins. The row is returned as a copy, so it stays valid when the
// table is read again.
std::optional<std::vector<std::string>> IteamPanel::FindItemData(const std::string& name) {
  if (IteamLists.empty()) ReadTable();
  for (const auto& row : IteamLists)
    if (row.size() > 1 && row[1] == name) return row;
  engine::Debug::Log("沒找到對應編號道具");
  return std::nullopt;
}

// Leaves `data` untouched, so callers can set a level on the result without changing the shared
// record. If no row has the name, the copy keeps the numbers it came with.
std::shared_ptr<ReadCsv::SO_Iteam> IteamPanel::ItemInit(const std::shared_ptr<ReadCsv::SO_Iteam>& data) {
  if (!data) return nullptr;
  auto copy = std::make_shared<ReadCsv::SO_Iteam>(*data);
  auto row = FindItemData(data->IteamName);
  if (!row) return copy;
  const auto& r = *row;
  // An unreadable number cell must not stop the rest from being filled, so the copy then keeps its
  // old ItemNo.
  try {
    copy->ItemNo = r.size() > 0 && !r[0].empty() ? std::stoi(r[0]) : copy->ItemNo;
  } catch (...) {
  }
  copy->Hp = PercentCell(r, 9);
  copy->Mp = PercentCell(r, 8);
  copy->Atk = PercentCell(r, 5);
  copy->Speed = PercentCell(r, 11);
  // The gain per level above the first, which SetText multiplies; a record that skips this method
  // lacks the table's value.
  copy->levelup = PercentCell(r, 6);
  return copy;
}
