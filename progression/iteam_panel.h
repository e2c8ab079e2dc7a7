#pragma once
// The equipment screen: the owned items in three lists by kind, the details of the item last
// tapped, the five skill slots and the recommended set.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // A copy of `data` with its numbers from "Csv/Iteam" (the row whose name column matches).
  std::shared_ptr<ReadCsv::SO_Iteam> ItemInit(const std::shared_ptr<ReadCsv::SO_Iteam>& data);
  int FindItem(const std::string& itemNo);
  std::optional<std::vector<std::string>> FindItemData(const std::string& name);

 private:
  void ReadTable();
};

REGISTER_COMPONENT(IteamPanel, "IteamPanel", Buttons, Panels, IteamsObjButton, Name, Level, DMG, HP, MP, SPD, Special,
                   image, ChangeButton, TargetSkillButton)
