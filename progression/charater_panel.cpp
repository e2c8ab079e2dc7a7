#include "progression/charater_panel.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "battle/idle_manager.h"
#include "data/read_csv.h"
#include "data/records.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/transform.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "progression/affordance.h"
#include "progression/main_manager.h"
#include "progression/panel_util.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"

namespace {

// Rows are addressed directly by character number. A row or column outside the table gives an
// empty text, so a number from the service that the table lacks does not read out of bounds.
std::string CharaterCell(const std::vector<std::vector<std::string>>& table, int row, size_t col) {
  if (row < 0 || row >= static_cast<int>(table.size()) || col >= table[size_t(row)].size()) return {};
  return table[size_t(row)][col];
}

int IntCharaterCell(const std::vector<std::vector<std::string>>& table, int row, size_t col) {
  int v = 0;
  ReadCsv::ParseIntText(CharaterCell(table, row, col), v);
  return v;
}

float FloatCharaterCell(const std::vector<std::vector<std::string>>& table, int row, size_t col) {
  float v = 0.f;
  ReadCsv::ParseFloatText(CharaterCell(table, row, col), v);
  return v;
}

engine::Sprite CharaterPicture(int no) { return engine::Resources::LoadSprite(CharaterPanel::kPicturePath + std::to_string(no)); }

}  // namespace


// Only extra copies are shown: rank 2 reads "+2", and rank 0 hides the badge.
void CharaterRankUpCount::SetUpRank(int Rank) {
  if (Rank <= 0) {
    gameObject()->SetActive(false);
    return;
  }
  if (UpcountText) UpcountText->text = "+" + std::to_string(Rank);
  gameObject()->SetActive(true);
}

// Without a save manager the player counts as having no coins.
int CharaterPanel::Coins() const { return SaveManager::instance ? SaveManager::instance->saveData.coin : 0; }

void CharaterPanel::Init() {
  if (auto table = ReadCsv::MyReadCSV::Read("Csv/Charater")) charaterLists = *table;
  else engine::Debug::LogError(table.error().ToString());
  if (auto costs = ReadCsv::MyReadCSV::Read(ReadCsv::kLevelUpCostTable)) {
    if (auto read = ReadCsv::ReadLevelUpCost(*costs)) LevelUpCost = *read;
    else read.error().Log();
  } else {
    costs.error().Log();
  }
  Figures(gameObject()->activeInHierarchy());
  if (createrTran) DerstorChild(createrTran.get());
  buttons_.clear();

  QuorvelLogin::GameServer& gs = QuorvelLogin::GameServer::instance();
  const std::string target = QuorvelLogin::UndottedPid(MjSave::instance().playerID);
  engine::Ref<CharaterPanel> self(this);
  gs.LoadCharater_Server(target, [self](const std::string& err, const nlohmann::json& reply) {
    if (!self) return;
    if (err.empty()) self->CharaterReply(reply);
    if (self->onCharatersLoaded) self->onCharatersLoaded();
  });

  if (TargetCharaterButton) {
    TargetCharaterButton->onClick.RemoveAllListeners();
    TargetCharaterButton->onClick.AddListener([this] { SelectCharater(); });
  }
  if (LevelUpButton) {
    LevelUpButton->onClick.RemoveAllListeners();
    LevelUpButton->onClick.AddListener([this] { LevelUp(); });
  }
  ResetPanel();
}

void CharaterPanel::ResetPanel() {
  if (CoinText) CoinText->text = std::to_string(Coins());
  SetCharaterText(targetNo);
}

// Takes the first member of the reply, whatever its name, as the character list. A reply of
// another shape leaves the present list and buttons standing.
void CharaterPanel::CharaterReply(const nlohmann::json& reply) {
  if (!reply.is_object() || reply.empty()) return;
  const nlohmann::json& list = reply.begin().value();
  if (!list.is_array()) return;
  itemStetasList.clear();
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    const int no = panel::JsonInt(e, "type");
    ItemStetas s;
    // The service counts levels from 0 and the screen from 1, so a stored 0 is shown as level 1.
    // The +1 here must agree with the index used for LevelUpCost.
    s.Level = panel::JsonInt(e, "Level") + 1;
    s.Rank = panel::JsonInt(e, "qty");
    s.Name = CharaterCell(charaterLists, no, 1);
    s.HP = IntCharaterCell(charaterLists, no, 3);
    s.MP = IntCharaterCell(charaterLists, no, 4);
    s.ATK = IntCharaterCell(charaterLists, no, 6);
    s.REC = FloatCharaterCell(charaterLists, no, 5);
    // If a type occurs twice, the later entry replaces the earlier one.
    itemStetasList[no] = s;
  }

  if (createrTran) DerstorChild(createrTran.get());
  buttons_.clear();
  for (const auto& [no, stetas] : itemStetasList) {
    if (!charaterButtonPerfab || !createrTran) break;
    engine::GameObject* button = engine::Instantiate(charaterButtonPerfab.get(), createrTran.get());
    button->name = "Charater_" + std::to_string(no);
    button->SetActive(true);
    buttons_.emplace_back(button);
    // The button's children are used by position: 0 is the picture, 1 the highlight, 2 the name.
    // Changing their order in the prefab breaks this.
    if (engine::GameObject* pic = panel::ChildAt(button, 0))
      if (auto* img = pic->GetComponent<engine::Image>()) img->sprite = CharaterPicture(no);
    if (engine::GameObject* h = panel::ChildAt(button, 1)) h->SetActive(false);
    if (engine::GameObject* label = panel::ChildAt(button, 2))
      if (auto* t = label->GetComponent<engine::Text>()) t->text = LanguageManager::Text("Character_name_" + std::to_string(no));
    if (auto* b = button->GetComponent<engine::Button>()) {
      b->onClick.RemoveAllListeners();
      // Copied for the click handler, which outlives this loop and may run after the map has been
      // refilled.
      const int number = no;
      engine::Ref<engine::GameObject> mine(button);
      b->onClick.AddListener([this, number, mine] {
        // All highlights go off before the tapped one goes on, so at most one stays lit. The tap
        // shows the character and notes it in charaterNo; nothing is saved until SelectCharater.
        for (auto& other : buttons_)
          if (engine::GameObject* h = panel::ChildAt(other.get(), 1)) h->SetActive(false);
        panel::PlaySE("Home_page_button_Default");
        SetCharaterText(number);
        auto it = itemStetasList.find(number);
        if (RankUp) RankUp->SetUpRank(it == itemStetasList.end() ? 0 : it->second.Rank);
        charaterNo = number;
        if (engine::GameObject* h = panel::ChildAt(mine.get(), 1)) h->SetActive(true);
      });
    }
  }
  // A saved 0 means no choice has been made yet, and character 1 stands in for it.
  const int saved = SaveManager::instance ? SaveManager::instance->saveData.targetCharaterNo : 0;
  SetTargetCharater(saved == 0 ? 1 : saved);
  // The list starts on the character going into battle.
  charaterNo = targetNo;
  for (auto& b : buttons_)
    if (b && b->name == "Charater_" + std::to_string(targetNo))
      if (engine::GameObject* h = panel::ChildAt(b.get(), 1)) h->SetActive(true);
  if (gameObject()->activeInHierarchy()) Figures(true);
}

// Makes an owned character the one shown and sets targetNo to it. For one that is not owned, both
// the screen and targetNo stay as they were.
void CharaterPanel::SetCharaterText(int No) {
  auto it = itemStetasList.find(No);
  if (it == itemStetasList.end()) return;
  targetNo = No;
  ItemStetas& s = it->second;
  // The entry is a reference, so a level above 5 is also cut to 5 in the map. At the top level
  // there is no next cost, hence the dash; LevelUpCost is indexed only below it.
  if (s.Level > 4) {
    s.Level = 5;
    if (costCoinText) costCoinText->text = " - ";
  } else if (costCoinText) {
    costCoinText->text = std::to_string(LevelUpCost[size_t(s.Level)]);
  }
  if (Level) Level->text = std::to_string(s.Level);
  ShowLevelUpState(CanLevelUp(No));
  if (Name) Name->text = LanguageManager::Text("Character_name_" + std::to_string(No));
  const float gainAtk = FloatCharaterCell(charaterLists, No, 7);
  const float gainHp = FloatCharaterCell(charaterLists, No, 8);
  const float gainMp = FloatCharaterCell(charaterLists, No, 9);
  // The bracket holds the bonus from extra copies: gain times base times rank. A base of 200 with
  // gain 0.05 and rank 2 gives 20; at rank 0 it is 0.
  auto line = [&](int base, float gain) {
    return std::to_string(base) + " (+" + panel::Fixed(gain * static_cast<float>(base) * static_cast<float>(s.Rank), 1) + ")";
  };
  if (HP) HP->text = line(s.HP, gainHp);
  if (MP) MP->text = line(s.MP, gainMp);
  if (ATK) ATK->text = line(s.ATK, gainAtk);
  if (REC) REC->text = panel::ShortFloat(s.REC);
  if (image) image->sprite = CharaterPicture(No);
  for (int k = 1; k <= 5 && k <= static_cast<int>(Lv.size()); ++k) {
    engine::Text* t = Lv[size_t(k - 1)].get();
    if (!t) continue;
    t->text = "Lv " + std::to_string(k) + ": " +
              LanguageManager::Text("Character_skill_" + std::to_string(No) + "_" + std::to_string(k));
    const bool reached = k <= s.Level;
    t->bold = reached;
    t->color.a = reached ? 1.f : 0.5f;
  }
}

// The bounds on level also keep the index into LevelUpCost between 1 and 4. Coins equal to the
// cost are enough.
bool CharaterPanel::CanLevelUp(int no) const {
  auto it = itemStetasList.find(no);
  if (it == itemStetasList.end()) return false;
  const int level = it->second.Level;
  return level <= 4 && level >= 1 && Coins() >= LevelUpCost[size_t(level)];
}

void CharaterPanel::ShowLevelUpState(bool possible) {
  if (LevelUpButton) LevelUpButton->gameObject()->SetActive(possible);
  if (cantLevelUp) cantLevelUp->SetActive(!possible);
  // Below the top level only the coins stand in the way: say how many are missing.
  std::string reason;
  auto it = itemStetasList.find(targetNo);
  if (!possible && it != itemStetasList.end() && it->second.Level >= 1 && it->second.Level <= 4)
    reason = affordance::MissingText(LevelUpCost[size_t(it->second.Level)], Coins());
  affordance::SetReason(cantLevelUp.get(), reason);
}

// Shows the character and passes its table row, level and rank to MainManager for the battle.
// Unlike SelectCharater it leaves the save data alone. For one that is not owned, level and rank
// there keep their former values.
void CharaterPanel::SetTargetCharater(int no) {
  SetCharaterText(no);
  auto it = itemStetasList.find(no);
  if (RankUp) RankUp->SetUpRank(it == itemStetasList.end() ? 0 : it->second.Rank);
  MainManager* mm = MainManager::instance;
  if (!mm) return;
  if (no >= 0 && no < static_cast<int>(charaterLists.size())) mm->TargetCharater = charaterLists[size_t(no)];
  if (it != itemStetasList.end()) {
    mm->targetCharaterLevel = it->second.Level;
    mm->targetRank = it->second.Rank;
  }
}

// Works on charaterNo, the last one tapped, and writes the save last so that it includes the new
// choice.
void CharaterPanel::SelectCharater() {
  panel::PlaySE("Home_page_button_Default");
  MainManager* mm = MainManager::instance;
  SaveManager* save = SaveManager::instance;
  if (mm && charaterNo >= 0 && charaterNo < static_cast<int>(charaterLists.size()))
    mm->TargetCharater = charaterLists[size_t(charaterNo)];
  if (save) save->saveData.targetCharaterNo = charaterNo;
  auto it = itemStetasList.find(charaterNo);
  if (mm && it != itemStetasList.end()) {
    mm->targetCharaterLevel = it->second.Level;
    mm->targetRank = it->second.Rank;
  }
  if (save) save->Save();
}

void CharaterPanel::LevelUp() {
  auto it = itemStetasList.find(targetNo);
  const bool possible = CanLevelUp(targetNo);
  if (!possible || levelUpPending_) {
    if (!possible) {
      panel::PlaySE("Home_page_button_Levelup_button_faild");
      ShowLevelUpState(false);
    }
    return;
  }
  const int cost = static_cast<int>(LevelUpCost[size_t(it->second.Level)]);
  const int no = targetNo;
  panel::PlaySE("Home_page_button_Levelup_button_success");
  levelUpPending_ = true;
  QuorvelLogin::GameServer& gs = QuorvelLogin::GameServer::instance();
  engine::Ref<CharaterPanel> self(this);
  // A refused level-up reaches only the error listeners; it ends the wait without a change.
  swallowListener_ = gs.AddSwallowedErrorListener([self](const std::string& op, const std::string&) {
    if (self && op == "LevelUp_Server") self->FinishLevelUp(false);
  });
  gs.LevelUp_Server(cost, std::to_string(no), [self, cost, no](const std::string& err, const nlohmann::json& reply) {
    if (!self) return;
    // No reply at all arrives as an empty object: the service took nothing, so neither does the screen.
    if (!err.empty() || !reply.is_object() || reply.empty()) {
      self->FinishLevelUp(false);
      return;
    }
    if (SaveManager* save = SaveManager::instance) {
      namespace rr = QuorvelLogin::reply;
      save->saveData.coin = rr::Has(reply, "coin") ? rr::Int(reply, "coin") : save->saveData.coin - cost;
    }
    auto it = self->itemStetasList.find(no);
    if (it != self->itemStetasList.end()) {
      it->second.Level += 1;
      // The chosen character goes into the next battle at its new level, without choosing it again.
      MainManager* mm = MainManager::instance;
      if (mm && no == self->SelectedNo()) {
        mm->targetCharaterLevel = it->second.Level;
        mm->targetRank = it->second.Rank;
      }
    }
    self->SetCharaterText(self->targetNo);
    self->ResetPanel();
    if (SaveManager* save = SaveManager::instance) save->Save();
    self->FinishLevelUp(true);
  });
}

// A refusal can be reported by the error listener and by the reply; the first call ends the
// attempt and a later one returns here, so the callback runs once.
void CharaterPanel::FinishLevelUp(bool ok) {
  if (!levelUpPending_) return;
  levelUpPending_ = false;
  if (swallowListener_ >= 0) QuorvelLogin::GameServer::instance().RemoveSwallowedErrorListener(swallowListener_);
  swallowListener_ = -1;
  // The callback is moved out before it is called, so it can start another level-up and store a
  // new callback without losing it.
  auto done = std::move(levelUpDone_);
  levelUpDone_ = nullptr;
  if (done) done(ok);
}

int CharaterPanel::SelectedNo() const {
  const int saved = SaveManager::instance ? SaveManager::instance->saveData.targetCharaterNo : 0;
  return saved == 0 ? 1 : saved;
}

int CharaterPanel::SelectedLevel() const {
  auto it = itemStetasList.find(SelectedNo());
  return it == itemStetasList.end() ? 0 : it->second.Level;
}

// LevelUp acts on the character shown, so the chosen one is shown first. The checks before that
// ensure LevelUp will send the request, and the callback is stored beforehand in case the answer
// arrives within the call.
bool CharaterPanel::LevelUpSelected(std::function<void(bool ok)> done) {
  const int no = SelectedNo();
  if (levelUpPending_ || !CanLevelUp(no)) return false;
  SetCharaterText(no);
  levelUpDone_ = [this, no, done = std::move(done)](bool ok) {
    // LevelUp does not touch MainManager's copy of the level; selecting the character again brings
    // it up to date and saves.
    if (ok) {
      charaterNo = no;
      SelectCharater();
    }
    if (done) done(ok);
  };
  LevelUp();
  return true;
}

// The switch applies to the character figures only. Enemy and boss figures are hidden in both
// cases, as they have no place on this screen.
void CharaterPanel::Figures(bool on) {
  IdleManager* idle = IdleManager::instance;
  if (!idle) return;
  if (idle->charaterTran) idle->charaterTran->gameObject()->SetActive(on);
  if (idle->enemyTran) idle->enemyTran->gameObject()->SetActive(false);
  if (idle->bossTran) idle->bossTran->gameObject()->SetActive(false);
}

// Coins may have changed while another tab was open, so the texts and the level-up state are
// worked out again.
void CharaterPanel::OnEnable() {
  ResetPanel();
  Figures(true);
  if (itemStetasList.count(targetNo)) ShowLevelUpState(CanLevelUp(targetNo));
}

void CharaterPanel::OnDisable() {
  IdleManager* idle = IdleManager::instance;
  if (!idle || !MainManager::instance) return;
  if (idle->charaterTran) idle->charaterTran->gameObject()->SetActive(false);
  if (idle->enemyTran) idle->enemyTran->gameObject()->SetActive(false);
  if (idle->bossTran) idle->bossTran->gameObject()->SetActive(false);
}
