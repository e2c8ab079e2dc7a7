#pragma once
// The character screen: the owned characters from the account service, the statistics and the
// five level skills of the one shown, the choice of the character that goes into battle, and the
// level-up for coins.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/levelup_cost.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "progression/base_panel.h"

// A character's statistics as the screen shows them (one per owned character).
struct ItemStetas {
  std::string Name;
  int32_t Level = 1;  // 1..5
  int32_t Rank = 0;   // extra copies owned
  int32_t HP = 0;
  int32_t MP = 0;
  int32_t ATK = 0;
  float REC = 0;
};

// The "+N" badge of the rank of the character shown.
class CharaterRankUpCount : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> UpcountText;
  engine::Ref<engine::GameObject> UpRank;  // not used

  void SetUpRank(int Rank);
};

class CharaterPanel : public BasePanel {
 public:
  static inline const char* kPicturePath = "RenderTexture/Player/Player_";

  engine::Ref<engine::Transform> createrTran;
  engine::Ref<engine::GameObject> charaterButtonPerfab;
  engine::Ref<engine::Button> LevelUpButton;
  engine::Ref<engine::GameObject> cantLevelUp;
  std::vector<std::vector<std::string>> charaterLists;
  std::map<int, ItemStetas> itemStetasList;
  int32_t charaterNo = 1;
  engine::Ref<engine::Text> Name, Level, HP, MP, ATK, REC;
  engine::Ref<engine::Image> image;
  std::vector<engine::Ref<engine::Text>> Lv;
  // By current level 1..4 (element 0 never read), from the table the service charges from.
  ReadCsv::LevelUpCosts LevelUpCost{};
  int32_t targetNo = 0;
  int32_t targetLevel = 0;  // not used
  engine::Ref<engine::Button> TargetCharaterButton;
  engine::Ref<CharaterRankUpCount> RankUp;
  engine::Ref<engine::Text> CoinText;
  engine::Ref<engine::Text> costCoinText;

  void Init() override;
  void ResetPanel() override;
  void OnEnable() override;
  void OnDisable() override;

  void SetCharaterText(int No);
  void SetTargetCharater(int no);
  // The reply of the character request; an object without members changes nothing.
  void CharaterReply(const nlohmann::json& reply);
  // The select button: the character last tapped goes into battle.
  void SelectCharater();
  // The level-up button, for the character shown.
  void LevelUp();
  // Level-up is possible for `no`: below the top level and the coins cover the cost.
  bool CanLevelUp(int no) const;

  // For the campaign driver and tests. Levels up the character chosen for battle when the coins
  // cover it: false when nothing was sent; otherwise `done(ok)` runs once, when the service has
  // answered (and the menu then holds the new level, as after selecting it again).
  bool LevelUpSelected(std::function<void(bool ok)> done = {});
  // Called after each answer to the character request, applied or refused.
  std::function<void()> onCharatersLoaded;
  int OwnedCount() const { return static_cast<int>(itemStetasList.size()); }
  // The character chosen for battle (the saved choice, 1 when none) and its level (0 when not owned).
  int SelectedNo() const;
  int SelectedLevel() const;
  bool LevelUpPending() const { return levelUpPending_; }

 private:
  std::vector<engine::Ref<engine::GameObject>> buttons_;
  bool levelUpPending_ = false;
  std::function<void(bool)> levelUpDone_;
  int swallowListener_ = -1;

  int Coins() const;
  void ShowLevelUpState(bool possible);
  void Figures(bool on);
  void FinishLevelUp(bool ok);
};

REGISTER_COMPONENT(CharaterRankUpCount, "CharaterRankUpCount", UpcountText, UpRank)
REGISTER_COMPONENT(CharaterPanel, "CharaterPanel", createrTran, charaterButtonPerfab, LevelUpButton, cantLevelUp, Name,
                   Level, HP, MP, ATK, REC, image, Lv, TargetCharaterButton, RankUp, CoinText, costCoinText)
