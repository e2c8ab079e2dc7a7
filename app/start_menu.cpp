/*
 * Builds the grid of stage buttons on the start screen and starts the battle behind the tapped
 * one. Start makes sure the system object exists, shows a pending problem, then loads the stage
 * list and turns the scene's single StartButton into one button per stage. Each button carries its
 * index in the list to Play, which prepares the battle from a copy of the launch options and loads
 * its scene.
 */
#include "app/start_menu.h"

#include "app/battle_mode.h"
#include "app/system_object.h"
#include "battle/battle_content.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/prefab_scene.h"
#include "engine/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "ui/language_change.h"
#include "ui/language_manager.h"

namespace app {

void StartMenu::Start() {
  EnsureSystemObject();  // the texts, the sounds and the save
  engine::Transform* canvas = transform();
  if (!problem.empty()) {
    engine::GameObject* notice = engine::GameObject::Create("Problem", canvas);
    auto* rect = notice->AddComponent<engine::RectTransform>();
    rect->anchorMin = rect->anchorMax = {0.5f, 0.f};
    rect->sizeDelta = {1200.f, 90.f};
    rect->anchoredPosition = {0.f, 60.f};
    auto* text = notice->AddComponent<engine::Text>();
    text->text = problem;
    text->fontSize = 22;
    text->color = engine::Color{1.f, 0.55f, 0.5f, 1.f};
    text->alignment = engine::TextAnchor::MiddleCenter;
    text->raycastTarget = false;
    // The text is static and would outlive this scene, so it is cleared once shown.
    problem.clear();
  }
  engine::Transform* first = canvas->Find("StartButton");
  // StartButton is both the first stage's button and the pattern for the others; without it there
  // is no grid.
  if (!first) return;
  auto stages = LoadStageList();
  if (!stages) {
    engine::Debug::LogError(stages.error().ToString());
    return;
  }
  constexpr int kColumns = 4;
  const auto& list = stages->list;
  for (size_t i = 0; i < list.size(); ++i) {
    engine::GameObject* button =
        i == 0 ? first->gameObject() : engine::Instantiate(first->gameObject(), canvas);
    const int column = static_cast<int>(i) % kColumns;
    const int row = static_cast<int>(i) / kColumns;
    if (auto* rect = button->GetComponent<engine::RectTransform>()) {
      rect->sizeDelta = {260.f, 76.f};
      // Four columns centred on the middle: x runs -435, -145, 145, 435, and each row lies 100
      // lower. Stage index 5 is column 1, row 1, at (-145, -60).
      rect->anchoredPosition = {(column - (kColumns - 1) / 2.f) * 290.f, 40.f - row * 100.f};
    }
    const bool tutorial = list[i].steageNumber == 0;
    if (auto* label = button->GetComponentInChildren<engine::Text>()) {
      label->text = list[i].steageName.empty() ? std::to_string(list[i].steageNumber) : list[i].steageName;
      label->fontSize = 30;
      // Stage names are texts of the player's language, keyed by the stage's place in the list.
      const std::string key = "stage_name_" + std::to_string(i + 1);
      LanguageManager* texts = LanguageManager::Instance();
      if (texts && texts->languageSave.count(key)) {
        auto* binding = label->gameObject()->GetComponent<LanguageChange>();
        // A button copied from the first may already carry a binding, so it is reused and pointed
        // at its own label and key.
        if (!binding) binding = label->gameObject()->AddComponent<LanguageChange>();
        binding->text = engine::Ref<engine::Text>(label);
        binding->LanguageKey = key;
        binding->Refresh();
      }
    }
    if (auto* b = button->GetComponent<engine::Button>()) {
      // Drops whatever the button did before, so that one tap runs Play once.
      b->onClick.RemoveAllListeners();
      const int index = static_cast<int>(i);
      b->onClick.AddListener([this, index, tutorial] { Play(index, tutorial); });
    }
  }
}

void StartMenu::Play(int stageIndex, bool tutorial) {
  Options o = launchOptions;
  // Stage number 0 marks the tutorial, which is asked for as -1 instead of by its index.
  o.battle = tutorial ? -1 : stageIndex;
  o.autoplay = false;
  if (PrepareBattle(o) != 0) return;  // PrepareBattle has said why
  engine::SceneManager::LoadSceneAsync(o.scene);
}

}  // namespace app
