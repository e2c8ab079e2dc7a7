#pragma once
// The menu's tab bar, a container that empties itself when hidden, and a paged horizontal
// scroller that snaps to the nearest page.
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/event_system.h"

class MenuPanel : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Button>> buttons;
  std::vector<engine::Ref<engine::Image>> buttonImage;
  std::vector<engine::Ref<engine::GameObject>> panels;

  void Start() override;
  // Shows tab i and hides the others.
  void Select(int i);
};

class DestoryPanel : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Transform>> tran;
  void OnDisable() override;
};

class PageView : public engine::Behaviour, public engine::IBeginDragHandler, public engine::IEndDragHandler {
 public:
  engine::Ref<engine::ScrollRect> rect;
  float targethorizontal = 0.f;
  bool isDrag = false;
  std::vector<float> posList;
  bool stopMove = true;
  float smooting = 4.f;
  float sensitivity = 0.f;
  float startTime = 0.f;
  float startDragHorizontal = 0.f;
  float stageChangeLong = 0.f;

  // The other ways between pages: two arrow buttons, the arrow keys, and a dot per page.
  engine::Ref<engine::Button> prevButton;
  engine::Ref<engine::Button> nextButton;
  engine::Ref<engine::Transform> dotsTran;

  void Init();
  void Start() override;
  void Update() override;
  void OnBeginDrag(engine::PointerEventData& e) override;
  void OnEndDrag(engine::PointerEventData& e) override;
  void FixedUpdate() override;

  // The page shown (or being moved to), counted from 0; GoTo moves there as a drag would.
  int Page() const;
  void GoTo(int page);

  // The drag-end rule on a position: returns the target page position.
  float EndDragAt(float p);
  // The page positions for n pages: n evenly spaced values from 0 to 1.
  static std::vector<float> Positions(int n);
};

REGISTER_COMPONENT(MenuPanel, "MenuPanel", buttons, buttonImage, panels)
REGISTER_COMPONENT(DestoryPanel, "DestoryPanel", tran)
REGISTER_COMPONENT(PageView, "PageView", rect, sensitivity, smooting, prevButton, nextButton, dotsTran)

// The coin balance of the save, kept current on its label.
class CoinText : public engine::Behaviour {
 public:
  void LateUpdate() override;
};

// The menu's top-bar buttons that open the mail and settings screens.
class MenuButtons : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> mailButton;
  engine::Ref<engine::Button> settingButton;
  engine::Ref<engine::GameObject> mailPanel;
  engine::Ref<engine::GameObject> settingPanel;
  void Start() override;
};

// A close button that hides its own screen (MainManager.Close).
class ClosePanelButton : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> button;
  void Start() override;
};

REGISTER_COMPONENT(CoinText, "CoinText")
REGISTER_COMPONENT(MenuButtons, "MenuButtons", mailButton, settingButton, mailPanel, settingPanel)
REGISTER_COMPONENT(ClosePanelButton, "ClosePanelButton", button)
