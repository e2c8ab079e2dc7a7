/*
 * Drives the UI layer end to end: layout of RectTransforms, hit testing, the widgets, and the list
 * handed to the renderer. Each test builds a small hierarchy under the fixture's canvas, queues
 * input, and calls Engine::Step to have it handled, then checks widget state, recorded callbacks
 * or screen rectangles. Coordinates are screen pixels with y growing upwards on a 1280 by 720
 * screen, so (640, 360) is the centre where elements land by default. Screen, UI scale, input and
 * the object tree are global, which is why the fixture resets before and after, and why tests that
 * change the scale put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_walk.h"

namespace ui_test {
using namespace engine;

class UiTest : public ::testing::Test {
 protected:
  // The resets come first so that nothing a previous test left behind, such as objects, queued
  // input or focus, reaches this one. The services are installed before the first object is
  // created.
  void SetUp() override {
    Engine::Reset();
    Input::Reset();
    EventSystem::Reset();
    Screen::width = 1280;
    Screen::height = 720;
    InstallEngineServices();
    canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
  }
  void TearDown() override {
    Engine::Reset();
    Input::Reset();
    EventSystem::Reset();
    Screen::width = 1280;
    Screen::height = 720;
  }
  // Adds a RectTransform child. The size is a delta on the span between the anchors: with the
  // default anchors, which coincide, it is the element's size, while with stretched anchors {-40,
  // -20} means 40 narrower and 20 lower than the parent.
  GameObject* Element(GameObject* parent, const char* name, Vector2 size, Vector2 pos = {}, Vector2 aMin = {0.5f, 0.5f},
                      Vector2 aMax = {0.5f, 0.5f}, Vector2 pivot = {0.5f, 0.5f}) {
    GameObject* g = GameObject::Create(name, parent->transform());
    auto* rt = g->AddComponent<RectTransform>();
    rt->anchorMin = aMin;
    rt->anchorMax = aMax;
    rt->pivot = pivot;
    rt->sizeDelta = size;
    rt->anchoredPosition = pos;
    return g;
  }
  // The Image is there to be hit: the pointer finds graphics, and the press then goes to the
  // Button on the same object.
  Button* MakeButton(GameObject* parent, const char* name, Vector2 size, Vector2 pos = {}) {
    GameObject* g = Element(parent, name, size, pos);
    g->AddComponent<Image>();
    return g->AddComponent<Button>();
  }
  // Runs two frames, so that both the press and the release are handled before the caller checks
  // anything.
  void Click(float x, float y) {
    Input::Click(x, y);
    Engine::Step();
    Engine::Step();
  }
  GameObject* canvas = nullptr;
};

TEST_F(UiTest, AnchorsPivotAndSizePlaceTheRectangle) {
  // The rectangle comes from the anchor point, moved by pos, with the pivot placed there. Top
  // right corner: anchor (1280, 720) plus (-10, -20) is (1270, 700), and a pivot at (1, 1) puts
  // the lower left at (1070, 600). On the 2560 by 1440 screen sizes and offsets double: 200 by 100
  // becomes 400 by 200, and the offset of 100 becomes 200.
  const struct {
    const char* what;
    int screenW, screenH;
    Vector2 aMin, aMax, pivot, size, pos;
    Rect expected;
  } cases[] = {
      {"centred", 1280, 720, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0}, {540, 310, 200, 100}},
      {"top right corner", 1280, 720, {1, 1}, {1, 1}, {1, 1}, {200, 100}, {-10, -20}, {1070, 600, 200, 100}},
      {"bottom left, pivot at its corner", 1280, 720, {0, 0}, {0, 0}, {0, 0}, {50, 60}, {5, 5}, {5, 5, 50, 60}},
      {"stretched with margins", 1280, 720, {0, 0}, {1, 1}, {0.5f, 0.5f}, {-40, -20}, {0, 0}, {20, 10, 1240, 700}},
      {"stretched across the top", 1280, 720, {0, 1}, {1, 1}, {0.5f, 1}, {0, 80}, {0, 0}, {0, 640, 1280, 80}},
      {"screen twice the reference", 2560, 1440, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {100, 0},
       {1280 - 200 + 200, 720 - 100, 400, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screen::width = c.screenW;
    Screen::height = c.screenH;
    GameObject* g = Element(canvas, "E", c.size, c.pos, c.aMin, c.aMax, c.pivot);
    Rect r = g->GetComponent<RectTransform>()->screenRect();
    EXPECT_NEAR(r.x, c.expected.x, 1e-3);
    EXPECT_NEAR(r.y, c.expected.y, 1e-3);
    EXPECT_NEAR(r.width, c.expected.width, 1e-3);
    EXPECT_NEAR(r.height, c.expected.height, 1e-3);
    DestroyImmediate(g);
  }
}

TEST_F(UiTest, ChildrenLayOutInsideTheirParentAndFollowItsScale) {
  // The panel's centre is (740, 410), so it covers x 540 to 940 and y 310 to 510. Fill loses 20
  // each way, 10 per side, and starts at (550, 320); Corner hangs from the lower right at (940,
  // 310) and starts at x 930.
  GameObject* panel = Element(canvas, "Panel", {400, 200}, {100, 50});
  GameObject* fill = Element(panel, "Fill", {-20, -20}, {}, {0, 0}, {1, 1});
  GameObject* corner = Element(panel, "Corner", {10, 10}, {}, {1, 0}, {1, 0}, {1, 0});
  EXPECT_EQ(fill->GetComponent<RectTransform>()->screenRect(), (Rect{550, 320, 380, 180}));
  EXPECT_EQ(corner->GetComponent<RectTransform>()->screenRect(), (Rect{930, 310, 10, 10}));

  // Tweens scale and move UI through the transform: about the pivot, carried to children.
  panel->transform()->localScale = {2, 2, 1};
  // localPosition adds to anchoredPosition and does not replace it: 640 + 100 - 100 puts the
  // centre at x 640, with y still 410. Doubled to 800 by 400, the panel starts at (240, 210), and
  // Fill's margin of 10 becomes 20.
  panel->transform()->localPosition = {-100, 0, 0};
  EXPECT_EQ(panel->GetComponent<RectTransform>()->screenRect(), (Rect{240, 210, 800, 400}));
  EXPECT_EQ(fill->GetComponent<RectTransform>()->screenRect(), (Rect{260, 230, 760, 360}));
}

TEST_F(UiTest, ListenersChangedWhileAButtonRaisesItsClick) {
  Button* b = MakeButton(canvas, "B", {100, 100});
  std::vector<std::string> calls;
  // Declared ahead of the listeners because they capture the ids by reference. idC is still 0 when
  // the second listener is added, but has its real value by the time a click runs it.
  ListenerId idB = 0, idC = 0;
  b->onClick.AddListener([&] {
    calls.push_back("A");
    // A listener added during a raise waits for the next one. `calls` is cleared between the
    // clicks, so this is true again on the second click and adds another copy, which does not run
    // in that raise either.
    if (calls.size() == 1) b->onClick.AddListener([&] { calls.push_back("added"); });
  });
  idB = b->onClick.AddListener([&] {
    calls.push_back("B");
    b->onClick.RemoveListener(idC);  // not reached yet: must not run
  });
  idC = b->onClick.AddListener([&] { calls.push_back("C"); });
  b->onClick.AddListener([&] {
    calls.push_back("D");
    b->onClick.RemoveListener(idB);  // already ran this time
  });

  Click(640, 360);
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "D"}));
  calls.clear();
  Click(640, 360);
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "D", "added"}));

  // Removing every listener from inside stops the rest of this raise.
  calls.clear();
  b->onClick.RemoveAllListeners();
  b->onClick.AddListener([&] {
    calls.push_back("first");
    b->onClick.RemoveAllListeners();
  });
  b->onClick.AddListener([&] { calls.push_back("second"); });
  EXPECT_TRUE(b->Press());
  // The second press finds no listeners left but still counts as a press; `calls` stays at the
  // single "first".
  EXPECT_TRUE(b->Press());
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST_F(UiTest, TheSameListenerAddedTwiceRunsTwice) {
  UiEvent<int> e;
  int sum = 0;
  auto add = [&](int v) { sum += v; };
  e.AddListener(add);
  e.AddListener(add);
  // Each AddListener is a registration of its own, even for an equal callable, so 3 is added twice
  // and gives 6.
  e.Invoke(3);
  EXPECT_EQ(sum, 6);
}

TEST_F(UiTest, HitTestingTakesTheTopmostTargetInDrawingOrder) {
  GameObject* back = Element(canvas, "Back", {400, 400});
  back->AddComponent<Image>();
  GameObject* front = Element(canvas, "Front", {200, 200});
  front->AddComponent<Image>();
  GameObject* label = Element(front, "Label", {100, 100});
  label->AddComponent<Text>()->raycastTarget = false;
  const Vector2 centre{640, 360};

  struct Case {
    const char* what;
    std::function<void()> change;
    const char* expected;  // nullptr: nothing hit
  };
  // The cases run in order on the same objects and each change builds on the ones before. By
  // "sibling order decides", Front is active and enabled again but drawn before Back; letting rays
  // through Back then uncovers Front.
  const Case cases[] = {
      {"last sibling is on top", [] {}, "Front"},
      {"a child draws after its parent", [&] { label->GetComponent<Text>()->raycastTarget = true; }, "Label"},
      {"non-raycast targets are skipped", [&] { label->GetComponent<Text>()->raycastTarget = false; }, "Front"},
      {"inactive objects are skipped", [&] { front->SetActive(false); }, "Back"},
      {"disabled graphics are skipped", [&] { front->SetActive(true); front->GetComponent<Image>()->SetEnabled(false); }, "Back"},
      {"sibling order decides", [&] { front->GetComponent<Image>()->SetEnabled(true); front->transform()->SetAsFirstSibling(); }, "Back"},
      {"a canvas group that lets rays through", [&] { back->AddComponent<CanvasGroup>()->blocksRaycasts = false; }, "Front"},
      {"outside every rectangle", [&] {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Back is the largest element, covering x 440 to 840 and y 160 to 560, so (5, 5) misses
    // everything.
    Vector2 p = c.expected ? centre : Vector2{5, 5};
    Graphic* hit = EventSystem::Raycast(p);
    if (!c.expected) EXPECT_EQ(hit, nullptr);
    else {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->gameObject()->name, c.expected);
    }
  }
}

// The hit test walks the UI backwards and stops at the first hit, computing each frame from
// its parent's; it must find what the drawing order's walk finds, and that walk must place each
// element where its own RectTransform says, across nesting, scale, a world-scale layer, a
// scroll view's clip, canvas groups and sorting order, at every UI scale.
TEST_F(UiTest, HitTestAndDrawWalkAgreeWithEachElementsOwnLayout) {
  GameObject* panel = Element(canvas, "Panel", {600, 400}, {-100, 40});
  panel->AddComponent<Image>();
  // Different factors for x and y, so a walk that mixed up the two axes would give a wrong
  // rectangle.
  panel->transform()->localScale = {1.5f, 1.25f, 1};
  GameObject* stretched = Element(panel, "Stretched", {-40, -40}, {}, {0, 0}, {1, 1});
  stretched->AddComponent<Image>()->raycastTarget = false;
  GameObject* corner = Element(stretched, "Corner", {120, 60}, {10, 10}, {0, 0}, {0, 0}, {0, 0});
  corner->AddComponent<Image>();
  GameObject* world = Element(canvas, "WorldLayer", {0, 0}, {}, {0, 0}, {1, 1});
  world->GetComponent<RectTransform>()->followsUiScale = false;
  Element(world, "LaneButton", {200, 120}, {300, -150})->AddComponent<Image>();
  GameObject* view = Element(canvas, "View", {300, 200}, {350, 150});
  view->AddComponent<Image>();
  auto* scroll = view->AddComponent<ScrollRect>();
  GameObject* content = Element(view, "Content", {300, 600}, {0, -150});
  scroll->content = content->GetComponent<RectTransform>();
  // At scale 1 the view covers y 410 to 610. The rows are centred at y 580, 430, 280 and 130 and
  // are 140 high, so the first is cut by the upper edge, the second by the lower edge, and the
  // last two lie outside.
  for (int i = 0; i < 4; ++i) Element(content, "Row", {280, 140}, {0, 220.f - 150.f * i})->AddComponent<Image>();
  GameObject* faded = Element(canvas, "Faded", {200, 200}, {-400, -200});
  faded->AddComponent<CanvasGroup>()->blocksRaycasts = false;
  Element(faded, "Ghost", {150, 150})->AddComponent<Image>();
  // A second root canvas whose Badge is centred on the same point as Panel, (540, 400), so the
  // sorting order decides what is hit there.
  GameObject* overlay = GameObject::Create("Overlay");
  overlay->AddComponent<RectTransform>();
  overlay->AddComponent<Canvas>()->sortingOrder = 3;
  Element(overlay, "Badge", {80, 80}, {-100, 40})->AddComponent<Image>();

  for (float scale : {1.f, 1.25f, 1.5f}) {
    SCOPED_TRACE(scale);
    UiScale::factor = scale;
    std::vector<detail_ui::UiItem> items;
    detail_ui::CollectUi(items);
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(items.empty());
    for (const auto& item : items) {
      const auto* rt = item.draw.graphic->gameObject()->GetComponent<RectTransform>();
      EXPECT_EQ(item.draw.screenRect, rt->screenRect()) << item.draw.graphic->gameObject()->name;
      EXPECT_EQ(item.draw.scale, std::fabs(rt->ComputeFrame().scale.y)) << item.draw.graphic->gameObject()->name;
    }
    // Samples 81 by 46 points, both screen edges included, for each scale. RaycastAll lists hits
    // topmost first, so its front is what the early-stopping Raycast must return.
    for (float x = 0; x <= 1280; x += 16)
      for (float y = 0; y <= 720; y += 16) {
        const auto all = EventSystem::RaycastAll({x, y});
        EXPECT_EQ(EventSystem::Raycast({x, y}), all.empty() ? nullptr : all.front()) << x << "," << y;
      }
  }
  UiScale::factor = 1.f;
}

TEST_F(UiTest, CanvasSortingOrderBeatsHierarchyOrder) {
  GameObject* overlay = GameObject::Create("Overlay");
  overlay->AddComponent<RectTransform>();
  // Overlay is created after the canvas and would be on top by hierarchy order; -1 has to push it
  // below and 5 has to lift it back.
  overlay->AddComponent<Canvas>()->sortingOrder = -1;
  Element(overlay, "Dialog", {300, 300})->AddComponent<Image>();
  Element(canvas, "Hud", {300, 300})->AddComponent<Image>();
  EXPECT_EQ(EventSystem::Raycast({640, 360})->gameObject()->name, "Hud");
  overlay->GetComponent<Canvas>()->sortingOrder = 5;
  EXPECT_EQ(EventSystem::Raycast({640, 360})->gameObject()->name, "Dialog");
  EXPECT_EQ(EventSystem::RaycastAll({640, 360}).size(), 2u);
}

// Which canvas is on top at a point, as the root canvases are found from the list of every
// canvas: nested ones draw with their root, a hidden or switched-off canvas lets one below it
// be a root, equal sorting orders go by hierarchy order, copies and moved canvases count.
TEST_F(UiTest, RootCanvasesAreFoundWhereverTheyAreInTheHierarchy) {
  auto panel = [&](GameObject* parent, const char* name) {
    Element(parent, name, {300, 300})->AddComponent<Image>();
  };
  panel(canvas, "Base");
  GameObject* holder = GameObject::Create("Holder");  // a plain object above a canvas
  GameObject* upper = GameObject::Create("Upper", holder->transform());
  upper->AddComponent<RectTransform>();
  Canvas* upperCanvas = upper->AddComponent<Canvas>();
  panel(upper, "UpperPanel");
  GameObject* nested = GameObject::Create("Nested", upper->transform());
  nested->AddComponent<RectTransform>();
  nested->AddComponent<Canvas>()->sortingOrder = -5;  // drawn with Upper, whatever its order
  panel(nested, "NestedPanel");
  const Vector2 centre{640, 360};
  auto top = [&] {
    Graphic* hit = EventSystem::Raycast(centre);
    return hit ? hit->gameObject()->name : std::string("nothing");
  };
  // These cases are cumulative too, so their order matters: the copy made in the fifth is looked
  // up by name in the sixth and is what remains on top in the last.
  const struct {
    const char* what;
    std::function<void()> change;
    const char* expected;
  } cases[] = {
      {"a later root canvas of equal order is on top, its nested canvas with it", [] {}, "NestedPanel"},
      {"a switched-off canvas lets the one below it be a root", [&] { upperCanvas->SetEnabled(false); }, "Base"},
      {"the nested one's own order counts once it is a root",
       [&] { nested->GetComponent<Canvas>()->sortingOrder = 1; }, "NestedPanel"},
      {"a hidden branch has no canvas", [&] { holder->SetActive(false); }, "Base"},
      {"a copy is a canvas of its own",
       [&] {
         GameObject* copy = Instantiate(upper);
         copy->name = "Copy";
         // Upper's canvas was switched off when it was copied, and the copy takes that state
         // along, so it has to be switched on here.
         copy->GetComponent<Canvas>()->SetEnabled(true);
         copy->GetComponent<Canvas>()->sortingOrder = 2;
         copy->transform()->Find("UpperPanel")->gameObject()->name = "CopyPanel";
         // Nested's own panel would otherwise be drawn over CopyPanel and be hit instead.
         DestroyImmediate(copy->transform()->Find("Nested")->gameObject());
       },
       "CopyPanel"},
      {"a canvas moved under another draws with it",
       [&] {
         holder->SetActive(true);
         upperCanvas->SetEnabled(true);
         GameObject* copy = nullptr;
         for (GameObject* r : Engine::Roots())
           if (r->name == "Copy") copy = r;
         ASSERT_NE(copy, nullptr);
         // Once under the main canvas, the copy's sorting order of 2 no longer counts. Upper and
         // Canvas are then roots of equal order, and Upper comes later, so its nested panel is on
         // top.
         copy->transform()->SetParent(canvas->transform(), false);
       },
       "NestedPanel"},
      {"a destroyed canvas is gone", [&] { DestroyImmediate(holder); }, "CopyPanel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(top(), c.expected);
  }
}

TEST_F(UiTest, ClickReachesOnlyTheTopmostButtonThroughItsLabel) {
  int under = 0, over = 0;
  Button* a = MakeButton(canvas, "Under", {300, 300});
  a->onClick.AddListener([&] { ++under; });
  Button* b = MakeButton(canvas, "Over", {100, 100});
  b->onClick.AddListener([&] { ++over; });
  // The label covers the whole button and is a raycast target, so the click lands on the Text and
  // has to find its way up to the Button.
  Element(b->gameObject(), "Label", {100, 100})->AddComponent<Text>();

  Click(640, 360);
  EXPECT_EQ(over, 1);
  EXPECT_EQ(under, 0);
  // x 760 is outside Over, which ends at 690, but inside Under, which ends at 790.
  Click(640 + 120, 360);
  EXPECT_EQ(under, 1);

  b->interactable = false;
  Click(640, 360);
  EXPECT_EQ(over, 1) << "a button that is not interactable swallows the click";
  EXPECT_EQ(under, 1);

  // Press on one button, release on another: no click.
  b->interactable = true;
  Input::Push(InputEvent::Down(640, 360));
  Input::Push(InputEvent::Up(640 + 120, 360), 1);
  Engine::Step();
  Engine::Step();
  EXPECT_EQ(over, 1);
  EXPECT_EQ(under, 1);
}

TEST_F(UiTest, ScrollViewDragsAndWheelsWithoutClickingItsButtons) {
  GameObject* view = Element(canvas, "View", {200, 300});
  view->AddComponent<Image>();
  auto* scroll = view->AddComponent<ScrollRect>();
  GameObject* content = Element(view, "Content", {200, 900}, {}, {0, 1}, {1, 1}, {0.5f, 1});
  // The content is stretched across the view's width, so the 200 passed at creation would make it
  // 400 wide; a delta of 0 makes it match the view. Its height of 900 in a view of 300 leaves 600
  // to scroll.
  content->GetComponent<RectTransform>()->sizeDelta = {0, 900};
  scroll->content = content->GetComponent<RectTransform>();
  scroll->horizontal = false;
  int clicks = 0;
  Button* item = MakeButton(content, "Item", {200, 100}, {0, -50});
  // Element placed the anchors at the content's centre. Moving them to the top edge makes the
  // offset of -50 count from there, which puts the item's centre at y 460.
  item->GetComponent<RectTransform>()->anchorMin = item->GetComponent<RectTransform>()->anchorMax = {0.5f, 1};
  item->onClick.AddListener([&] { ++clicks; });
  std::vector<Vector2> changes;
  scroll->onValueChanged.AddListener([&](Vector2 p) { changes.push_back(p); });

  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1.f);
  // Item centre on screen: x 640, y = view top (510) - 50.
  Input::Drag(640, 460, 640, 760, 6);
  // The drag moves 300 pixels up, half of the 600 that can be scrolled, so the position goes from
  // 1 (top) to 0.5.
  for (int i = 0; i < 9; ++i) Engine::Step();
  EXPECT_EQ(clicks, 0) << "a drag is not a click";
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.5f, 1e-3);
  EXPECT_FALSE(changes.empty());

  // Dragging past the end stops at the end.
  Input::Drag(640, 300, 640, 1500, 4);
  for (int i = 0; i < 7; ++i) Engine::Step();
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.f, 1e-3);

  // The last drag ended far above the view, so the pointer has to be moved back over it for the
  // wheel to reach it. Two wheel units then scroll 60 of the 600, from 0 to 0.1.
  Input::Push(InputEvent::Move(640, 400));
  Input::Push(InputEvent::WheelEvent(0, 2));
  Engine::Step();
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 60.f / 600.f, 1e-3);

  scroll->SetVerticalNormalizedPosition(1.f);
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.f, 1e-3);
  Click(640, 460);
  EXPECT_EQ(clicks, 1);
}

// A list longer than its scroll view: rows below the viewport are neither drawn nor pressed, and
// a row across its edge shows (and takes the pointer) only inside it.
TEST_F(UiTest, ScrollViewShowsAndHitsOnlyWhatLiesInItsViewport) {
  GameObject* view = Element(canvas, "View", {200, 300});  // y 210..510 on screen
  view->AddComponent<Image>();
  auto* scroll = view->AddComponent<ScrollRect>();
  GameObject* content = Element(view, "Content", {200, 900}, {}, {0, 1}, {1, 1}, {0.5f, 1});
  content->GetComponent<RectTransform>()->sizeDelta = {0, 900};
  scroll->content = content->GetComponent<RectTransform>();
  struct Row {
    const char* name;
    // The content's top is at screen y 510, so the centres are at 460, 190 and -90. With a height
    // of 100, Across covers 140 to 240 and is cut by the viewport's lower edge at 210, while Below
    // is entirely outside.
    float y;  // centre below the content's top
    int clicks = 0;
    Button* button = nullptr;
  } rows[] = {{"Inside", 50}, {"Across", 320}, {"Below", 600}};
  for (Row& r : rows) {
    r.button = MakeButton(content, r.name, {200, 100}, {0, -r.y});
    r.button->GetComponent<RectTransform>()->anchorMin = r.button->GetComponent<RectTransform>()->anchorMax = {0.5f, 1};
    // Capturing r by reference outlives the loop, because r refers to an element of `rows` and not
    // to a copy.
    r.button->onClick.AddListener([&r] { ++r.clicks; });
  }
  const Rect viewRect = view->GetComponent<RectTransform>()->screenRect();
  RenderList list = RenderSystem::BuildRenderList();
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Points into list.ui, so the list must not be rebuilt while this is in use.
    const UiDrawItem* drawn = nullptr;
    for (const UiDrawItem& item : list.ui)
      if (item.graphic == r.button->GetComponent<Image>()) drawn = &item;
    if (std::string(r.name) == "Below") {
      EXPECT_EQ(drawn, nullptr);
      continue;
    }
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->clipped);
    EXPECT_EQ(drawn->clip, viewRect);
  }
  Click(640, 180);  // on the "Across" row, below the viewport
  EXPECT_EQ(rows[1].clicks, 0);
  Click(640, 225);
  EXPECT_EQ(rows[1].clicks, 1);
  Click(640, 460);
  EXPECT_EQ(rows[0].clicks, 1);
  // Scrolled down, the last row comes into the viewport.
  scroll->SetVerticalNormalizedPosition(0.f);
  // A render list is a snapshot, so it is built again after scrolling. The content has moved up by
  // 600, which brings Below's centre from -90 to 510, so its lower half shows inside the viewport.
  list = RenderSystem::BuildRenderList();
  bool below = false;
  for (const UiDrawItem& item : list.ui) below |= item.graphic == rows[2].button->GetComponent<Image>();
  EXPECT_TRUE(below);
}

TEST_F(UiTest, SliderFollowsThePointerAndClamps) {
  GameObject* g = Element(canvas, "Slider", {200, 20});
  g->AddComponent<Image>();
  auto* s = g->AddComponent<Slider>();
  s->minValue = 0;
  s->maxValue = 10;
  GameObject* fill = Element(g, "Fill", {0, 0}, {}, {0, 0}, {1, 1});
  s->fillRect = fill->GetComponent<RectTransform>();
  std::vector<float> values;
  s->onValueChanged.AddListener([&](float v) { values.push_back(v); });

  // The slider covers x 540 to 740. A press at 590 is 50 of 200 along, so the value is 2.5 of 10
  // and the fill's right anchor moves to 0.25.
  Input::Click(540 + 50, 360);  // a quarter along
  Engine::Step();
  EXPECT_FLOAT_EQ(s->value(), 2.5f);
  EXPECT_FLOAT_EQ(fill->GetComponent<RectTransform>()->anchorMax.x, 0.25f);
  // Lets the release go through before a new drag begins.
  Engine::Step();

  s->wholeNumbers = true;
  // The drag ends at x 900, well past the right end at 740, and the value stops at the maximum.
  Input::Drag(540 + 50, 360, 900, 360, 3);
  for (int i = 0; i < 5; ++i) Engine::Step();
  EXPECT_FLOAT_EQ(s->value(), 10.f);
  EXPECT_EQ(values.front(), 2.5f);

  values.clear();
  // Clamped to 10, which is already the value, so nothing is reported. The -3 after it becomes 0
  // and is a change, and SetValueWithoutNotify stays silent, which leaves one entry.
  s->SetValue(42);
  s->SetValue(-3);
  s->SetValueWithoutNotify(5);
  EXPECT_EQ(values, (std::vector<float>{0.f}));
  EXPECT_FLOAT_EQ(s->value(), 5.f);
}

TEST_F(UiTest, TogglesOfAGroupKeepOneOn) {
  GameObject* gg = Element(canvas, "Group", {10, 10}, {-500, -300});
  auto* group = gg->AddComponent<ToggleGroup>();
  std::vector<Toggle*> toggles;
  for (int i = 0; i < 3; ++i) {
    GameObject* t = Element(canvas, "T", {100, 50}, {-200.f + 200.f * i, 0});
    t->AddComponent<Image>();
    auto* toggle = t->AddComponent<Toggle>();
    // Set before any listener is attached, so the starting state does not show up in `changes`.
    // The toggles are centred at x 440, 640 and 840.
    toggle->isOn = i == 0;
    toggle->group = group;
    toggles.push_back(toggle);
  }
  std::vector<std::pair<int, bool>> changes;
  for (int i = 0; i < 3; ++i) toggles[i]->onValueChanged.AddListener([&changes, i](bool on) { changes.push_back({i, on}); });

  Click(640 + 200, 360);
  EXPECT_FALSE(toggles[0]->isOn);
  EXPECT_TRUE(toggles[2]->isOn);
  // The one turning off reports first, so listeners never see two toggles on.
  EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}}));
  changes.clear();
  // Pressing the toggle that is already on would turn the whole group off. The group refuses that
  // and reports no change until allowSwitchOff is set.
  Click(640 + 200, 360);
  EXPECT_TRUE(toggles[2]->isOn) << "the group keeps one on";
  EXPECT_TRUE(changes.empty());
  group->allowSwitchOff = true;
  Click(640 + 200, 360);
  EXPECT_FALSE(group->AnyTogglesOn());
}

TEST_F(UiTest, InputFieldEditsFocusedTextAndEndsTheEdit) {
  GameObject* g = Element(canvas, "Field", {300, 50});
  g->AddComponent<Image>();
  auto* field = g->AddComponent<InputField>();
  GameObject* shown = Element(g, "Text", {300, 50});
  shown->AddComponent<Text>()->raycastTarget = false;
  field->textComponent = shown->GetComponent<Text>();
  field->characterLimit = 4;
  std::vector<std::string> ended;
  field->onEndEdit.AddListener([&](const std::string& t) { ended.push_back(t); });

  Input::TypeText("ignored");  // not focused yet
  Engine::Step();
  EXPECT_EQ(field->text, "");

  Click(640, 360);
  ASSERT_TRUE(field->isFocused());
  // The literal is split because a hex escape takes all the hex digits that follow, so "\x01cd"
  // would be read as one escape. The four characters kept take 8 bytes in UTF-8, which shows that
  // the limit does not count bytes.
  Input::TypeText("箭矢ab\x01" "cd");
  Engine::Step();
  EXPECT_EQ(field->text, "箭矢ab") << "limit counts characters, control bytes are dropped";
  Input::Push(InputEvent::KeyDownEvent(KeyCode::Backspace));
  Input::Push(InputEvent::KeyUpEvent(KeyCode::Backspace), 1);
  Engine::Step();
  Engine::Step();
  EXPECT_EQ(field->text, "箭矢a");
  Input::TapKey(KeyCode::Return);
  Engine::Step();
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"箭矢a"}));

  // A minus sign is accepted only at the start and a decimal point only once, so "-1a2-3" gives
  // -123 and "1.2.5" gives 1.25. A password keeps its real text and masks only what is shown.
  const struct {
    InputField::ContentType type;
    const char* typed;
    const char* expected;
    const char* shownText;
  } cases[] = {
      {InputField::ContentType::IntegerNumber, "-1a2-3", "-123", "-123"},
      {InputField::ContentType::DecimalNumber, "1.2.5", "1.25", "1.25"},
      {InputField::ContentType::Alphanumeric, "a b_9", "ab9", "ab9"},
      {InputField::ContentType::Password, "pw12", "pw12", "****"},
  };
  // 0 lifts the limit of 4 set earlier.
  field->characterLimit = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    field->contentType = c.type;
    field->SetText("");
    field->ActivateInputField();
    Input::TypeText(c.typed);
    Engine::Step();
    EXPECT_EQ(field->text, c.expected);
    EXPECT_EQ(shown->GetComponent<Text>()->text, c.shownText);
  }

  // A press elsewhere ends the edit too.
  ended.clear();
  // The loop leaves the field focused with the password in it. This press lies outside the field,
  // and the event carries the real text, not the asterisks.
  Click(10, 10);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"pw12"}));
}

TEST_F(UiTest, RenderListFollowsDrawingOrderAndSkipsHiddenParts) {
  Element(canvas, "A", {10, 10})->AddComponent<Image>();
  GameObject* b = Element(canvas, "B", {10, 10});
  b->AddComponent<Image>();
  Element(b, "B1", {10, 10})->AddComponent<Text>();
  Element(canvas, "C", {10, 10})->AddComponent<Image>();
  GameObject::Create("Cam")->AddComponent<Camera>();
  auto list = RenderSystem::BuildRenderList();
  std::vector<std::string> names;
  for (auto& item : list.ui) names.push_back(item.graphic->gameObject()->name);
  // Depth first, with a parent before its children: B1 comes straight after B and before B's next
  // sibling C.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "B1", "C"}));
  EXPECT_EQ(list.cameras.size(), 1u);

  b->SetActive(false);
  names.clear();
  // Looping over a member of the returned list is sound here: binding the range to that member
  // keeps the whole temporary alive until the loop ends. Hiding B drops its child B1 as well.
  for (auto& item : RenderSystem::BuildRenderList().ui) names.push_back(item.graphic->gameObject()->name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C"}));
}

}  // namespace ui_test
