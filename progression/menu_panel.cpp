/*
 * Moves the player around the menu: tabs, screens opened and closed by buttons, and a horizontal
 * pager. In PageView the arrow buttons and keys go through GoTo and a finished drag through
 * EndDragAt; both set targethorizontal, restart startTime and clear stopMove, after which
 * FixedUpdate glides the scroller there. PageView::Init has to run once the content's children
 * exist, since the page positions come from their count, and GoTo does nothing while that list is
 * empty.
 */
#include "progression/menu_panel.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/modal.h"
#include "engine/ui/graphic.h"
#include "engine/resources.h"
#include "engine/input.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"
#include "persistence/save_manager.h"
#include "progression/main_manager.h"
#include "progression/spend_confirm.h"
#include "ui/audio_manager.h"

namespace {

void PlaySE(const char* key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

}  // namespace

void MenuPanel::Start() {
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (!buttons[i]) continue;
    // Each listener keeps its own copy of the index, because the loop variable is gone by the time
    // of a click.
    const int tab = static_cast<int>(i);
    buttons[i]->onClick.AddListener([this, tab] { Select(tab); });
  }
}

// An index outside the list, such as -1, still hides the panels and resets the tab images, so no
// tab is left showing. Without MainManager's sprites the images keep what they had.
void MenuPanel::Select(int i) {
  MainManager* mm = MainManager::instance;
  auto sprite = [&](size_t k) -> const engine::Sprite* {
    return mm && mm->buttonSprite.size() > k ? &mm->buttonSprite[k] : nullptr;
  };
  for (auto& img : buttonImage)
    if (img && sprite(1)) img->sprite = *sprite(1);
  PlaySE("Home_page_button_Buttom");
  for (auto& p : panels)
    if (p) p->SetActive(false);
  if (i >= 0 && i < static_cast<int>(panels.size()) && panels[i]) panels[i]->SetActive(true);
  if (i >= 0 && i < static_cast<int>(buttonImage.size()) && buttonImage[i] && sprite(0))
    buttonImage[i]->sprite = *sprite(0);
}

void DestoryPanel::OnDisable() {
  for (auto& t : tran) {
    if (!t) continue;
    // Works on a copy, because destroying a child may change the list being walked.
    std::vector<engine::Transform*> children(t->children().begin(), t->children().end());
    for (engine::Transform* c : children) engine::Destroy(c->gameObject());
  }
}

// For 5 pages this gives 0, 0.25, 0.5, 0.75 and 1; for 1 page only 0.
std::vector<float> PageView::Positions(int n) {
  std::vector<float> out;
  if (n <= 0) return out;
  out.push_back(0.f);
  for (int i = 1; i <= n - 2; ++i) out.push_back(static_cast<float>(i) / static_cast<float>(n - 1));
  if (n > 1) out.push_back(1.f);
  return out;
}

void PageView::Init() {
  int n = 0;
  if (rect && rect->content) n = rect->content->transform()->childCount();
  posList = Positions(n);
  // The distance between neighbouring pages, 0.25 for 5 pages. EndDragAt plays the page sound when
  // a drag covers more than half of it.
  stageChangeLong = posList.size() > 1 ? posList[1] - posList[0] : 0.f;
}

void PageView::Start() {
  if (prevButton) prevButton->onClick.AddListener([this] { GoTo(Page() - 1); });
  if (nextButton) nextButton->onClick.AddListener([this] { GoTo(Page() + 1); });
}

int PageView::Page() const {
  if (posList.empty()) return 0;
  // While a glide is under way its destination counts as the current page, so two quick presses of
  // the right arrow go two pages on. At rest the scroller's real position decides.
  const float at = stopMove && rect ? rect->horizontalNormalizedPosition() : targethorizontal;
  int best = 0;
  for (int i = 1; i < static_cast<int>(posList.size()); ++i)
    if (std::fabs(posList[size_t(i)] - at) < std::fabs(posList[size_t(best)] - at)) best = i;
  return best;
}

void PageView::GoTo(int page) {
  if (posList.empty()) return;
  page = std::clamp(page, 0, static_cast<int>(posList.size()) - 1);
  // Compared before the target changes, since Page() may answer from the target. A key press past
  // either end is clamped back to the same page and stays silent.
  if (page != Page()) PlaySE("Home_page_button_Gacha_change_page");
  targethorizontal = posList[size_t(page)];
  startTime = 0.f;
  stopMove = false;
}

void PageView::Update() {
  // A screen over the menu (the Controls page waiting for a key) keeps the arrows.
  if (!isDrag && !posList.empty() && !SpendConfirm::Shown() && !engine::Modal::KeysBlockedFor(gameObject())) {
    if (engine::Input::GetKeyDown(engine::KeyCode::LeftArrow)) GoTo(Page() - 1);
    if (engine::Input::GetKeyDown(engine::KeyCode::RightArrow)) GoTo(Page() + 1);
  }
  const int page = Page(), n = static_cast<int>(posList.size());
  if (prevButton) prevButton->gameObject()->SetActive(n > 1 && page > 0);
  if (nextButton) nextButton->gameObject()->SetActive(n > 1 && page < n - 1);
  if (!dotsTran) return;
  // One dot per page, the shown one lit.
  while (dotsTran->childCount() < n) {
    engine::GameObject* dot = engine::GameObject::Create("Dot", dotsTran.get());
    auto* r = dot->AddComponent<engine::RectTransform>();
    r->anchorMin = r->anchorMax = {0.5f, 0.5f};
    r->sizeDelta = {14.f, 14.f};
    auto* img = dot->AddComponent<engine::Image>();
    img->sprite = engine::Resources::LoadSprite("Image/UI/Circle");
    img->raycastTarget = false;
  }
  // Dots are reused and not removed: surplus ones are hidden when the page count falls, and a
  // single page shows none. Centring puts 4 dots at -39, -13, 13 and 39.
  for (int i = 0; i < dotsTran->childCount(); ++i) {
    engine::GameObject* dot = dotsTran->GetChild(i)->gameObject();
    dot->SetActive(i < n && n > 1);
    if (auto* r = dot->GetComponent<engine::RectTransform>()) r->anchoredPosition = {(i - (n - 1) / 2.f) * 26.f, 0.f};
    if (auto* img = dot->GetComponent<engine::Image>())
      img->color = i == page ? engine::Color{0.95f, 0.83f, 0.61f, 1.f} : engine::Color{1.f, 1.f, 1.f, 0.35f};
  }
}

void PageView::OnBeginDrag(engine::PointerEventData&) {
  isDrag = true;
  if (rect) startDragHorizontal = rect->horizontalNormalizedPosition();
}

float PageView::EndDragAt(float p) {
  if (p > 0.f && p < 1.f && std::fabs(p - startDragHorizontal) > stageChangeLong / 2.f)
    PlaySE("Home_page_button_Gacha_change_page");
  // Sensitivity carries the drag further the way it went. With pages 0.25 apart, a drag from 0.25
  // to 0.35 falls back to 0.25 at sensitivity 0, but at 0.5 it aims at 0.40 and lands on 0.5.
  float aim = p + (p - startDragHorizontal) * sensitivity;
  aim = std::clamp(aim, 0.f, 1.f);
  if (!posList.empty()) {
    float best = posList[0];
    float bestDist = std::fabs(aim - best);
    for (float q : posList) {
      const float d = std::fabs(aim - q);
      if (d < bestDist) {
        best = q;
        bestDist = d;
      }
    }
    targethorizontal = best;
  }
  isDrag = false;
  startTime = 0.f;
  stopMove = false;
  return targethorizontal;
}

void PageView::OnEndDrag(engine::PointerEventData&) {
  if (rect) EndDragAt(rect->horizontalNormalizedPosition());
}

void PageView::FixedUpdate() {
  if (isDrag || stopMove || !rect) return;
  startTime += engine::Time::fixedDeltaTime;
  // Each step covers the share t of the distance still left, and t grows with time. With smooting
  // at 4, t reaches 1 after 0.25 seconds, which puts the scroller on the target and ends the move.
  const float t = std::clamp(startTime * smooting, 0.f, 1.f);
  const float p = rect->horizontalNormalizedPosition();
  rect->SetHorizontalNormalizedPosition(p + (targethorizontal - p) * t);
  if (t >= 1.f) stopMove = true;
}

void CoinText::LateUpdate() {
  auto* t = gameObject()->GetComponent<engine::Text>();
  SaveManager* save = SaveManager::instance;
  if (!t || !save) return;
  std::string shown = std::to_string(save->saveData.coin);
  if (t->text != shown) t->text = shown;
}

void MenuButtons::Start() {
  auto wire = [](engine::Ref<engine::Button>& b, engine::Ref<engine::GameObject>& panel) {
    if (!b) return;
    engine::Ref<engine::GameObject> target = panel;
    b->onClick.AddListener([target] {
      if (MainManager::instance && target) MainManager::instance->Open(target.get());
    });
  };
  wire(mailButton, mailPanel);
  wire(settingButton, settingPanel);
}

// Without a MainManager the screen still hides, only without the close sound.
void ClosePanelButton::Start() {
  if (!button) return;
  engine::Ref<engine::GameObject> self(gameObject());
  button->onClick.AddListener([self] {
    if (!self) return;
    if (MainManager::instance) MainManager::instance->Close(self.get());
    else self->SetActive(false);
  });
}
