#pragma once
// The overlays that outlive every scene: the notice box and the three loading screens.
// MainUIManager::Build makes them in code under the persistent system object.
#include <functional>
#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

// One loading screen: a picture of the idle scene, "Loading...NN%" and a bar.
class Loading : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> text;
  engine::Ref<engine::RawImage> rawImage;
  bool LoadingFlag = false;
  engine::Ref<engine::Slider> slider;

  // The idle scene belongs to the battle's portraits, which this library does not know:
  // the program hands over its picture and the switch for its boss and monster figures.
  static inline std::function<std::shared_ptr<engine::RenderTexture>()> idlePicture;
  static inline std::function<void()> showIdleFigures;

  void OnEnable() override;

  void Open();
  // Lets the bar run out; the overlay hides itself when it is full.
  void Close();
  void MandatoryClose();

  // The bar in hundredths (0..100); steps of 0.05 and 0.01 are kept exact this way.
  int percent() const { return percent_; }
  bool running() const { return bool(progress_); }

 private:
  engine::Routine Progress();
  void SetBar(int percent);

  int percent_ = 0;
  engine::RoutineHandle progress_;
};

class MainUIManager : public engine::Behaviour {
 public:
  static inline MainUIManager* instance = nullptr;

  engine::Ref<engine::Text> mainText;
  engine::Ref<engine::GameObject> noticPanel;
  engine::Ref<engine::Button> noticCloseButton;  // the notice box's own close control
  engine::Ref<Loading> loadingPanel;
  engine::Ref<Loading> loadingPanel_gameplay;
  engine::Ref<Loading> loadingPanel_menu;
  std::string lastNotice;  // the text of the last notice, shown or not

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void Notic(const std::string& text);
  void Open();
  void Close();
  void MandatoryClose();
  void Open_GamePlay();
  void Close_GamePlay();
  void Open_nemu();
  void Close_nemu();
  // True while one of the loading screens covers the screen.
  bool LoadingShown() const;

  // The overlay canvas (drawn above every scene) with all its parts, as a child of `parent`.
  static MainUIManager* Build(engine::GameObject* parent);

 private:
  bool closeWired_ = false;
};

REGISTER_COMPONENT(Loading, "Loading", text, rawImage, LoadingFlag, slider)
REGISTER_COMPONENT(MainUIManager, "MainUIManager", mainText, noticPanel, noticCloseButton, loadingPanel,
                   loadingPanel_gameplay, loadingPanel_menu)
