/*
 * Lists the stages, shows the details of the one tapped and starts the battle on it. Init builds a
 * button per playable row of MainManager's stagesSave and shows the first stage; a tap sets
 * TargetStage and calls SetClassMessage, which sets targetNo. EnterClass then copies the player's
 * loadout to SaveManager and loads the battle scene. Stage numbers are counted from 0 inside and
 * from 1 in object names, text keys and the recorded event. The managers are reached through their
 * static instances and tested for null, so the panel does less when one is absent.
 */
#include "progression/class_planel.h"

#include <string>

#include "battle/game_play_manager.h"
#include "battle/idle_manager.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "persistence/save_manager.h"
#include "platform/record_point.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "ui/audio_manager.h"
#include "ui/language_change.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace {

void PlaySE(const std::string& key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

// The textures are filed under the number written as text. A null result leaves the picture
// without a texture.
std::shared_ptr<engine::RenderTexture> Portrait(int number) {
  IdleManager* idle = IdleManager::instance;
  if (!idle) return nullptr;
  auto it = idle->texTure.find(std::to_string(number));
  return it == idle->texTure.end() ? nullptr : it->second;
}

// Accepts a null object and gives null for an index past the end, so callers need a single test.
engine::GameObject* ChildAt(engine::GameObject* g, int i) {
  if (!g || i >= g->transform()->childCount()) return nullptr;
  return g->transform()->GetChild(i)->gameObject();
}

int ClearStage() { return SaveManager::instance ? SaveManager::instance->saveData.ClearStage : 0; }

}  // namespace

void ClassPlanel::Init() {
  // Stays -1 when there is no stage to show, which OnEnable checks before refreshing.
  targetNo = -1;
  MainManager* mm = MainManager::instance;
  if (createTran) {
    std::vector<engine::Transform*> old(createTran->children().begin(), createTran->children().end());
    for (engine::Transform* c : old) engine::Destroy(c->gameObject());
  }
  buttons_.clear();
  const int stages = mm ? static_cast<int>(mm->stagesSave.size()) : 0;
  const int clear = ClearStage();
  // The last row gets no button: six rows give Stage_1 to Stage_5. The count is a signed int so
  // that an empty table gives -2 and the loop does not run. It also means mm is not null inside
  // the loop.
  for (int i = 0; i <= stages - 2; ++i) {
    if (!steagesButtonPerfab || !createTran) break;
    engine::GameObject* button = engine::Instantiate(steagesButtonPerfab.get(), createTran.get());
    button->name = "Stage_" + std::to_string(i + 1);
    button->SetActive(true);
    buttons_.emplace_back(button);
    if (engine::GameObject* label = ChildAt(button, 0)) {
      if (auto* text = label->GetComponent<engine::Text>()) {
        auto* binding = label->GetComponent<LanguageChange>();
        // The name is set through a LanguageChange component holding its key instead of plain
        // text; one already on the label is reused.
        if (!binding) binding = label->AddComponent<LanguageChange>();
        binding->text = engine::Ref<engine::Text>(text);
        binding->LanguageKey = "stage_name_" + std::to_string(i + 1);
        binding->Refresh();
      }
    }
    if (engine::GameObject* pic = ChildAt(button, 1))
      if (auto* raw = pic->GetComponent<engine::RawImage>()) raw->texture = Portrait(mm->stagesSave[i].Boss);
    Open(i);
    auto* b = button->GetComponent<engine::Button>();
    engine::GameObject* lock = ChildAt(button, 3);
    // A locked stage shows its lock and takes no clicks, so it gets no handler.
    if (!IsOpen(i, clear)) {
      if (lock) lock->SetActive(true);
      if (b) b->interactable = false;
    } else {
      if (lock) lock->SetActive(false);
      if (b) {
        b->onClick.RemoveAllListeners();
        b->onClick.AddListener([this, i] {
          PlaySE("Home_page_button_Default");
          if (MainManager::instance) MainManager::instance->TargetStage = i;
          // The highlights are cleared here because SetClassMessage only lights the new one.
          for (auto& other : buttons_)
            if (engine::GameObject* h = ChildAt(other.get(), 2)) h->SetActive(false);
          SetClassMessage(i);
        });
      }
    }
    if (engine::GameObject* h = ChildAt(button, 2)) h->SetActive(false);
  }
  if (EnterButton) {
    EnterButton->onClick.RemoveAllListeners();
    EnterButton->onClick.AddListener([this] {
      PlaySE("Home_page_button_Default");
      EnterClass();
    });
  }
  // Rebuilding returns the choice to the first stage. This follows the loop because
  // SetClassMessage needs the finished buttons to light the first.
  if (mm) mm->TargetStage = 0;
  SetClassMessage(0);
}

// Fills in the details of a stage and remembers it in targetNo; a number outside the table changes
// nothing. TargetStage, which decides the battle loaded, is left to the caller.
void ClassPlanel::SetClassMessage(int no) {
  MainManager* mm = MainManager::instance;
  if (!mm || no < 0 || no >= static_cast<int>(mm->stagesSave.size())) return;
  targetNo = no;
  shownBefore_ = true;
  const auto& stage = mm->stagesSave[no];
  if (ClassName) ClassName->text = LanguageManager::Text("stage_name_" + std::to_string(no + 1));
  // Element 0 holds the first-clear coins and element 1 the bonus; a shorter list is simply filled
  // as far as it goes.
  if (BouneCoin.size() > 1 && BouneCoin[1]) BouneCoin[1]->text = std::to_string(stage.BounsCoin);
  if (!BouneCoin.empty() && BouneCoin[0]) BouneCoin[0]->text = std::to_string(stage.FirstCoin);
  if (BossImage) BossImage->texture = Portrait(stage.Boss);
  if (EnemyImage.size() > 0 && EnemyImage[0]) EnemyImage[0]->texture = Portrait(stage.monster1);
  if (EnemyImage.size() > 1 && EnemyImage[1]) EnemyImage[1]->texture = Portrait(stage.monster2);
  if (ClearObj) ClearObj->SetActive(IsCleared(no, ClearStage()));
  // There is one button fewer than there are rows, so a valid stage may have none to light.
  if (no < static_cast<int>(buttons_.size()) && buttons_[no])
    if (engine::GameObject* h = ChildAt(buttons_[no].get(), 2)) h->SetActive(true);
}

// Switches on the figures of a stage's boss and two monsters, and does not switch others off. Init
// calls it for locked stages too. Numbers without a figure are skipped.
void ClassPlanel::Open(int no) {
  MainManager* mm = MainManager::instance;
  IdleManager* idle = IdleManager::instance;
  if (!mm || !idle || no < 0 || no >= static_cast<int>(mm->stagesSave.size())) return;
  const auto& stage = mm->stagesSave[no];
  auto on = [](auto& dic, int key) {
    auto it = dic.find(key);
    if (it != dic.end() && it->second) it->second->SetActive(true);
  };
  on(idle->bossDic, stage.Boss);
  on(idle->enemyDic, stage.monster1);
  on(idle->enemyDic, stage.monster2);
}

// Returns true once the battle has been requested, and false when a manager is missing or no skill
// slot is filled. Levels are refreshed before the slots are copied to SaveManager.
bool ClassPlanel::EnterClass() {
  MainManager* mm = MainManager::instance;
  SaveManager* save = SaveManager::instance;
  if (!mm || !save) return false;
  IteamPanel* items = mm->itemPanel.get();
  for (auto& item : mm->skillIteams) {
    if (!item || !items) continue;
    // A slotted item the inventory does not list keeps the level it has.
    auto it = items->itemLevelDic.find(item->ItemNo);
    if (it != items->itemLevelDic.end()) item->level = static_cast<float>(it->second);
  }
  // Copied before the slot check, so SaveManager holds the current loadout even when entry is
  // refused.
  save->skillIteams = mm->skillIteams;
  save->TargetCharater = mm->TargetCharater;
  save->targetCharaterLevel = mm->targetCharaterLevel;
  save->targetRank = mm->targetRank;
  // At least one slot must hold an item; empty slots are null.
  bool any = false;
  for (const auto& item : mm->skillIteams) any = any || item != nullptr;
  if (!any) return false;
  RecordPointManager::RecordNormalEvent("Game_1_GameStart", {"GameStart"}, {std::to_string(targetNo + 1)});
  if (MainUIManager::instance) MainUIManager::instance->Open_GamePlay();
  StageAudioInit();
  // Set before the load so that the requested stage is in place when the scene starts. It counts
  // from 0, unlike the number in the event above.
  GamePlayManager::requestedStage = mm->TargetStage;
  lastEnteredStage = mm->TargetStage;
  if (SceneLoadManager::instance) SceneLoadManager::instance->Load(false, "GamePlay");
  return true;
}

void ClassPlanel::StageAudioInit() {
  AudioManager* am = AudioManager::Instance();
  if (!am) return;
  for (const char* key : {"Stage_Default", "Stage_boss_SE1", "Stage_boss_SE2", "Stage_buff_button", "Stage_Get_buff",
                          "Stage_GameOver", "Stage_Claer"})
    am->AddAudio(key, 1);
}

// Shows or hides boss and enemy figures together; the character figures are left as they are.
void ClassPlanel::Figures(bool on) {
  IdleManager* idle = IdleManager::instance;
  if (!idle) return;
  if (idle->bossTran) idle->bossTran->gameObject()->SetActive(on);
  if (idle->enemyTran) idle->enemyTran->gameObject()->SetActive(on);
}

// Redraws the last stage shown, as its cleared mark or the coins may have changed. Before a first
// SetClassMessage there is nothing to redraw.
void ClassPlanel::OnEnable() {
  if (shownBefore_ && targetNo >= 0) SetClassMessage(targetNo);
  Figures(true);
}

void ClassPlanel::OnDisable() {
  // With MainManager gone the figures are left untouched.
  if (MainManager::instance) Figures(false);
}
