#include "ui/main_ui_manager.h"

#include "engine/debug.h"
#include "engine/game_object.h"

void MainUIManager::Awake() {
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
}

void MainUIManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void MainUIManager::Notic(const std::string& text) {
  lastNotice = text;
  engine::Debug::Log("notice: " + text);
}
void MainUIManager::Open() {}
void MainUIManager::Close() {}
void MainUIManager::MandatoryClose() {}
void MainUIManager::Open_GamePlay() {}
void MainUIManager::Close_GamePlay() {}
void MainUIManager::Open_nemu() {}
void MainUIManager::Close_nemu() {}
