/*
 * Brings the menu scene to its starting state and decides whether the player stays on the menu or
 * goes straight into a stage. Start runs Init, which looks up references left unset, empties the
 * loadout slots, loads the tables and starts the panels; only then does it restore the loadout and
 * the character, because loadout items pass through itemPanel. Init ends by starting the
 * EnterClass routine, which reads the stage list filled by StagesInit and the stage number held by
 * the scene loader. A table that fails to load does not stop this sequence.
 */
#include "progression/main_manager.h"

#include "battle/battle_content.h"
#include "battle/idle_manager.h"
#include "data/read_csv.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "progression/class_planel.h"
#include "progression/iteam_panel.h"
#include "progression/menu_panel.h"
#include "account_client/game_server.h"
#include "ui/audio_manager.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace {

// Tries the named object first, then a search by type, which also covers a named object that lacks
// the component. If both fail the field stays unset, so later code tests it before use.
template <class T>
void FindIfUnset(engine::Ref<T>& field, const char* objectName) {
  if (field) return;
  if (engine::GameObject* g = engine::GameObject::Find(objectName)) field = engine::Ref<T>(g->GetComponent<T>());
  if (!field) field = engine::Ref<T>(engine::FindObjectOfType<T>());
}

}  // namespace

void MainManager::Awake() {
  if (!instance) instance = this;
}

void MainManager::OnDestroy() {
  // A manager that did not get the pointer must not clear it for the one that did.
  if (instance == this) instance = nullptr;
}

void MainManager::Start() {
  if (AudioManager* am = AudioManager::Instance()) am->PlayBGM("Home_page_bgm");
  Init();
}

void MainManager::Init() {
  engine::Time::timeScale = 1.f;
  idle = engine::Ref<IdleManager>(IdleManager::instance);
  if (!instance) instance = this;
  if (!ID)
    if (engine::Transform* t = transform()->Find("ID_Text")) ID = engine::Ref<engine::Text>(t->gameObject()->GetComponent<engine::Text>());
  FindIfUnset(shopPanel, "ShopPanel");
  FindIfUnset(itemPanel, "IteamPanel");
  FindIfUnset(charaterPanel, "CharaterPanel");
  FindIfUnset(classPlanel, "ClassPlanel");

  SaveManager* save = SaveManager::instance;
  // Old items are dropped first, since RestoreLoadout writes only the slots it can fill and would
  // leave the others as they were.
  for (auto& s : skillIteams) s = nullptr;
  if (save)
    for (auto& s : save->skillIteams) s = nullptr;

  QuorvelLogin::GameServer& gs = QuorvelLogin::GameServer::instance();
  auto pools = gs.ServerData_Json.find(QuorvelLogin::ServerData::CardPool);
  // The cache keeps replies in the order-preserving JSON type, so the dump and parse turn this one
  // into the plain type; without a cached reply DailyInit gets a null value.
  if (save) save->DailyInit(pools != gs.ServerData_Json.end() ? nlohmann::json::parse(pools->second.dump()) : nlohmann::json());

  if (auto table = ReadCsv::MyReadCSV::Read("Csv/CardPool")) CardPoolData = *table;
  else engine::Debug::LogError(table.error().ToString());

  const std::string pid = MjSave::instance().playerID;
  if (ID) ID->text = "ID : " + (pid.empty() ? std::string("Null") : pid);

  StagesInit();
  if (charaterPanel) charaterPanel->Init();
  if (itemPanel) itemPanel->Init();
  if (classPlanel) classPlanel->Init();
  RestoreLoadout();
  DefaultCharater();
  StartRoutine(EnterClass());
}

void MainManager::RestoreLoadout() {
  SaveManager* save = SaveManager::instance;
  if (!save) return;
  const auto& names = save->saveData.skillItemList;
  bool missing = false;
  for (size_t i = 0; i < skillIteams.size() && i < names.size(); ++i) {
    if (names[i].empty()) continue;
    auto item = LoadIteamAsset(names[i]);
    if (!item) {
      // A slot naming an item that has no record stays empty (the save keeps its name); the
      // equipment screen fills it.
      engine::Debug::LogError("loadout slot " + std::to_string(i) + ": " + item.error().ToString());
      missing = true;
      continue;
    }
    skillIteams[i] = itemPanel ? itemPanel->ItemInit(*item) : *item;
  }
  if (missing && MainUIManager::instance) MainUIManager::instance->Notic(LanguageManager::Text("Menu_loadout_item_missing"));
}

SANDRIFT_LANGUAGE_KEYS(main_manager, "the menu", "Menu_loadout_item_missing");

void MainManager::DefaultCharater() {
  if (!TargetCharater.empty()) return;
  auto table = ReadCsv::MyReadCSV::Read("Csv/Charater");
  if (!table) return;
  const int saved = SaveManager::instance ? SaveManager::instance->saveData.targetCharaterNo : 0;
  // Row 0 is never chosen. With 5 rows a saved 3 is kept, while 0, -1 or 7 becomes 1; a table
  // without a row 1 leaves the character empty.
  const int no = saved > 0 && saved < static_cast<int>(table->size()) ? saved : 1;
  if (no >= static_cast<int>(table->size())) return;
  TargetCharater = (*table)[no];
  targetCharaterLevel = 1;
  targetRank = 0;
}

void MainManager::StagesInit() {
  // Emptied before loading, so after a failed load the list has no stages and EnterClass skips the
  // new player's entry.
  stagesSave.clear();
  auto stages = LoadStageList();
  if (!stages) {
    engine::Debug::LogError(stages.error().ToString());
    return;
  }
  stagesSave = stages->list;
}

engine::Routine MainManager::EnterClass() {
  co_await engine::WaitSeconds(1.f);
  SaveManager* save = SaveManager::instance;
  // A negative ClearStage selects the last stage of the list: with 12 stages TargetStage becomes
  // 11.
  if (save && save->saveData.ClearStage < 0 && !stagesSave.empty()) {
    TargetStage = static_cast<int>(stagesSave.size()) - 1;
    if (classPlanel) classPlanel->EnterClass();
  }
  if (MainUIManager::instance) MainUIManager::instance->Close();
  if (MenuPanel) MenuPanel->Select(0);
  else if (classPlanel) classPlanel->gameObject()->SetActive(true);
  if (charaterPanel) charaterPanel->gameObject()->SetActive(false);
  SceneLoadManager* loader = SceneLoadManager::instance;
  if (!loader || loader->saveLoadNo.empty()) {
    if (idle) {
      if (idle->bossTran) idle->bossTran->gameObject()->SetActive(true);
      if (idle->enemyTran) idle->enemyTran->gameObject()->SetActive(true);
    }
  } else {
    // The number is taken and the list cleared, so the next menu start does not enter the same
    // stage again.
    TargetStage = loader->saveLoadNo.front();
    loader->saveLoadNo.clear();
    if (classPlanel) {
      classPlanel->targetNo = TargetStage;
      classPlanel->EnterClass();
    }
  }
  if (MainUIManager::instance) MainUIManager::instance->Close_nemu();
}

void MainManager::Open(engine::GameObject* panel) {
  if (!panel) return;
  engine::Debug::Log(panel->name);
  panel->SetActive(true);
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE("Home_page_button_Default");
}

void MainManager::Close(engine::GameObject* panel) {
  if (!panel) return;
  panel->SetActive(false);
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE("Home_page_button_Close");
}
