// Screens that own the input, and the scripted hand that clicks widgets where they are laid out.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/modal.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_click.h"

namespace modal_click_test {
using namespace engine;

class ModalClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    Input::Reset();
    EventSystem::Reset();
    Modal::Reset();
    ui_click::Reset();
    Screen::width = 1280;
    Screen::height = 720;
    InstallEngineServices();
    canvas = Root("Canvas", 0);
  }
  void TearDown() override {
    Engine::Reset();
    Input::Reset();
    EventSystem::Reset();
    Modal::Reset();
  }
  GameObject* Root(const char* name, int order) {
    GameObject* g = GameObject::Create(name);
    g->AddComponent<RectTransform>();
    g->AddComponent<Canvas>()->sortingOrder = order;
    return g;
  }
  GameObject* Element(GameObject* parent, const char* name, Vector2 size, Vector2 pos = {}) {
    GameObject* g = GameObject::Create(name, parent->transform());
    auto* rt = g->AddComponent<RectTransform>();
    rt->sizeDelta = size;
    rt->anchoredPosition = pos;
    return g;
  }
  Button* Counting(GameObject* parent, const char* name, Vector2 size, Vector2 pos, int& count) {
    GameObject* g = Element(parent, name, size, pos);
    g->AddComponent<Image>();
    auto* b = g->AddComponent<Button>();
    b->onClick.AddListener([&count] { ++count; });
    return b;
  }
  // A full-screen panel on its own canvas above the scene, owning the input when `modal`.
  GameObject* Cover(const char* name, bool modal, bool takesPointer) {
    GameObject* root = Root(name, 10);
    GameObject* back = Element(root, "Back", {1280, 720});
    back->AddComponent<Image>()->raycastTarget = takesPointer;
    if (modal) MakeModal(root);
    return root;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Engine::Step();
  }
  GameObject* canvas = nullptr;
};

// A press outside every shown modal screen goes nowhere, even where the screen's own graphics
// let the pointer through; its own buttons work; hidden again, the scene takes clicks again.
TEST_F(ModalClickTest, AModalScreenOwnsThePointerWhileShown) {
  int under = 0, own = 0;
  Counting(canvas, "Under", {200, 80}, {0, 0}, under);
  GameObject* cover = Cover("Dialog", true, false);  // a see-through backdrop
  Counting(cover, "OK", {100, 50}, {0, -200}, own);

  Input::Click(640, 360);
  Steps(3);
  EXPECT_EQ(under, 0);
  Input::Click(640, 160);
  Steps(3);
  EXPECT_EQ(own, 1);

  cover->SetActive(false);
  Input::Click(640, 360);
  Steps(3);
  EXPECT_EQ(under, 1);
}

TEST_F(ModalClickTest, KeyboardHandlersAskWhetherAScreenHoldsTheKeys) {
  GameObject* battle = GameObject::Create("Battle");
  GameObject* offer = Cover("Offer", true, true);
  GameObject* card = Element(offer, "Card", {100, 100});
  EXPECT_TRUE(Modal::KeysBlockedFor(battle));
  EXPECT_FALSE(Modal::KeysBlockedFor(card));
  EXPECT_FALSE(Modal::KeysBlockedFor(offer));
  // The one shown later is on top; with both hidden nothing is held.
  GameObject* notice = Cover("Notice", true, true);
  EXPECT_EQ(Modal::Top(), notice->GetComponent<Modal>());
  offer->SetActive(false);
  notice->SetActive(false);
  EXPECT_EQ(Modal::Top(), nullptr);
  EXPECT_FALSE(Modal::KeysBlockedFor(battle));
  // A screen hidden by its parent counts as hidden.
  GameObject* parent = GameObject::Create("Parent");
  GameObject* inner = Element(parent, "Inner", {10, 10});
  MakeModal(inner);
  EXPECT_TRUE(Modal::KeysBlockedFor(battle));
  parent->SetActive(false);
  EXPECT_FALSE(Modal::KeysBlockedFor(battle));
}

// The hand clicks a widget where it is on screen, only where a click would reach it, and
// one click after the other.
TEST_F(ModalClickTest, TheHandReachesOnlyWhatAPlayerCouldClick) {
  int a = 0, b = 0, covered = 0;
  Button* left = Counting(canvas, "Left", {100, 60}, {-300, 0}, a);
  Button* right = Counting(canvas, "Right", {100, 60}, {300, 0}, b);
  Button* hidden = Counting(canvas, "Hidden", {100, 60}, {0, 200}, covered);
  // Half of `hidden` lies under an opaque card drawn after it: the hand aims at the rest.
  GameObject* card = Element(canvas, "Card", {100, 30}, {0, 215});
  card->AddComponent<Image>();

  ASSERT_TRUE(ui_click::Click(left));
  ASSERT_TRUE(ui_click::Click(right));
  EXPECT_TRUE(ui_click::Busy());
  Steps(6);
  EXPECT_FALSE(ui_click::Busy());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  ASSERT_TRUE(ui_click::Click(hidden));
  Steps(3);
  EXPECT_EQ(covered, 1);

  // Fully covered, switched off or outside the screen that owns the input: no click at all.
  card->GetComponent<RectTransform>()->sizeDelta = {120, 80};
  card->GetComponent<RectTransform>()->anchoredPosition = {0, 200};
  EXPECT_FALSE(ui_click::Click(hidden));
  EXPECT_EQ(ui_click::BlockedBy(hidden), "Card");
  right->gameObject()->SetActive(false);
  EXPECT_FALSE(ui_click::Click(right));
  Cover("Loading", true, true);
  EXPECT_FALSE(ui_click::Click(left));
  EXPECT_EQ(ui_click::BlockedBy(left), "Loading");
  Steps(4);
  EXPECT_EQ(a, 1);
}

// A run started again (Engine::Reset counts frames from 0) with presses of the last run still
// queued: the hand is free at once and its next click lands, instead of waiting for the frame
// the old queue had reached.
TEST_F(ModalClickTest, TheHandStartsAfreshWhenTheEngineStartsAgain) {
  int first = 0;
  Button* button = Counting(canvas, "Button", {100, 60}, {0, 0}, first);
  Steps(200);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ui_click::Click(button));
  EXPECT_TRUE(ui_click::Busy());

  Engine::Reset();
  Input::Reset();  // the undelivered presses go with the run
  InstallEngineServices();
  canvas = Root("Canvas", 0);
  int again = 0;
  Button* fresh = Counting(canvas, "Button", {100, 60}, {0, 0}, again);
  EXPECT_FALSE(ui_click::Busy());
  ASSERT_TRUE(ui_click::Click(fresh));
  Steps(3);
  EXPECT_EQ(again, 1);
  EXPECT_FALSE(ui_click::Busy());
}

}  // namespace modal_click_test
