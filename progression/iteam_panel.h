#pragma once
// The equipment screen: the owned items in three lists by kind, the details of the item last
// tapped, the five skill slots and the recommended set.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/records.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "progression/base_panel.h"

struct IteamData {
  int32_t level = 0;
  float costMp = 0;
  float atk = 0;
  int32_t no = 0;
  std::string name;
  std::shared_ptr<ReadCsv::SO_Iteam> iteam;
};

struct TargetData {
  std::shared_ptr<ReadCsv::SO_Iteam> data;
  int32_t no = 0;
  int32_t level = 0;
};

class IteamPanel : public BasePanel {
 public:
  std::vector<IteamData> iteamDatas;
  std::vector<IteamData> tmpSaveItemList;
  std::vector<std::vector<std::string>> IteamLists;
  std::vector<engine::Ref<engine::Button>> Buttons;
  std::vector<engine::Ref<engine::Transform>> Panels;
  engine::Ref<engine::GameObject> IteamsObjButton;
  engine::Ref<engine::Text> Name, Level, DMG, HP, MP, SPD, Special;
  engine::Ref<engine::Image> image;
  engine::Ref<engine::Button> ChangeButton;
  std::vector<engine::Ref<engine::Button>> TargetSkillButton;
  TargetData targetData;
  bool IsLoadFloag = false;
  std::map<int, int> itemLevelDic;

  void Init() override;
  void OnEnable() override;
  // A copy of `data` with its numbers from "Csv/Iteam" (the row whose name column matches).
  std::shared_ptr<ReadCsv::SO_Iteam> ItemInit(const std::shared_ptr<ReadCsv::SO_Iteam>& data);
  int FindItem(const std::string& itemNo);
  std::optional<std::vector<std::string>> FindItemData(const std::string& name);

  // The reply of the item request; an object without members changes nothing. Tells
  // onItemsLoaded either way.
  void ItemReply(const nlohmann::json& reply);
  // Shows an item in the detail area.
  void SetText(const std::shared_ptr<ReadCsv::SO_Iteam>& data, int no, int level);
  // Equips the item shown into the selected slot (the menu's targetSkillNo).
  void Change();
  // Selects slot `no` for the next equip.
  void TergetSkill(int no);
  // The recommended set, into tmpSaveItemList.
  void IteamInit();
  // The recommended-set button: the set into the five slots, empty slots for what it lacks.
  void FillRecommended();
  // List tab i (0 weapons, 1 magic, 2 summons).
  void SelectTab(int i);

  // For the campaign driver and tests.
  int OwnedCount() const { return static_cast<int>(iteamDatas.size()); }
  // Called once after each item request has ended: its reply applied, or none usable came.
  std::function<void()> onItemsLoaded;

 private:
  void FillItems(const nlohmann::json& reply);
  int itemErrorListener_ = 0;
  std::vector<std::vector<engine::Ref<engine::GameObject>>> listButtons_{3};
  void ReadTable();
  void Wire();
  void ShowSlot(int i, const std::shared_ptr<ReadCsv::SO_Iteam>& item);
  std::shared_ptr<ReadCsv::SO_Iteam> LoadRow(int no);
};

REGISTER_COMPONENT(IteamPanel, "IteamPanel", Buttons, Panels, IteamsObjButton, Name, Level, DMG, HP, MP, SPD, Special,
                   image, ChangeButton, TargetSkillButton)
