#pragma once
// The published rates of one gacha pool: every entry it can give, in sections, with the chance
// of each computed from the pool's pick-ups and its two rate values, and their sum at the foot.
#include <map>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "account_client/records.h"

// One section of the list: a heading (a key of the language table) and its rows.
struct DrawChanceSection {
  struct Row {
    int number = 0;
    double rate = 0;  // percent
  };
  std::string heading;
  bool pickup = false;
  std::vector<Row> rows;
};

class DrawChancePanel : public engine::Behaviour {
 public:
  std::vector<int> PickUpList;
  std::vector<int> NoPickUpList;
  std::vector<int> NothingList;
  std::map<std::string, std::vector<int>> KeyNothingList;  // "召喚", "魔法", "武具"
  int Up = 0;
  int Down = 0;
  std::vector<std::vector<std::string>> IteamLists;
  std::vector<std::vector<std::string>> CardPoolData;

  engine::Ref<engine::GameObject> titleText;    // section heading template (a Text)
  std::vector<engine::Ref<engine::GameObject>> chanceTran;  // row templates: 0 pick-up, 1 other
  engine::Ref<engine::Transform> content;       // where the headings and rows go
  engine::Ref<engine::ScrollRect> scrollRect;
  engine::Ref<engine::Text> poolTitle;
  engine::Ref<engine::Text> totalText;           // the sum of every rate shown, at the foot
  engine::Ref<engine::Button> closeButton;

  void Init(const QuorvelLogin::Json& pool);
  void Start() override;
  void OnDisable() override;

  // The sections of `pool` against the two catalogues (numbers in catalogue order).
  static std::vector<DrawChanceSection> Sections(const QuorvelLogin::Json& pool, const std::vector<int>& characters,
                                                 const std::vector<int>& items);
  // "7.50%": two decimals, then the percent sign.
  static std::string RateText(double percent);
  // The numbers of a cached catalogue reply (its first member lists entries with a "type").
  static std::vector<int> CatalogueNumbers(const QuorvelLogin::Json& reply);
  // The pick-up numbers of a pool in key order, zeros left out.
  static std::vector<int> Pickups(const QuorvelLogin::Json& pool);

 private:
  void Clear();
  void AddHeading(const std::string& key);
  void AddRow(int templ, int number, double rate, bool asCharacter);
  // Filled by Sections for the panel's own fields.
  void Fill(const std::vector<DrawChanceSection>& sections);
};

REGISTER_COMPONENT(DrawChancePanel, "DrawChancePanel", titleText, chanceTran, content, scrollRect, poolTitle,
                   totalText, closeButton)

// Pictures and names of draw entries, shared by the rates panel, the pool cards and the results.
namespace gacha_art {
// The icon of the item whose "Csv/Iteam" row (column 0) is `number`; empty when there is none.
engine::Sprite ItemIcon(const std::vector<std::vector<std::string>>& iteamRows, int number);
// Shows entry `number` in the Image of `holder` (its RawImage, if any, off): an item's icon or a
// character's picture.
void ShowEntry(engine::GameObject* holder, int number, const std::vector<std::vector<std::string>>& iteamRows);
// The picture of character `number`, as the character screen shows it.
engine::Sprite CharaterPicture(int number);
// The language key of the entry's name.
std::string NameKey(int number);
}  // namespace gacha_art
