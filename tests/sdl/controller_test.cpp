// A game controller through SDL's virtual joystick and game-controller layer: its buttons and
// stick reach engine::Input, and in a screen of buttons the d-pad moves a visible focus, A
// presses the focused button, B the way back, and a modal screen keeps the focus inside it.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/sdl/sdl_input.h"
#include "engine/sdl/sdl_window.h"
#include "engine/sdl/virtual_pad.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/modal.h"
#include "engine/ui/pad_focus.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace {

using engine::Input;
using engine::PadButton;
using namespace engine::sdl;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowOptions o;
    o.hidden = true;
    o.rememberGeometry = false;
    std::string error;
    ASSERT_TRUE(window.Open(o, &error)) << error;
    input = std::make_unique<SdlInput>(window);
    engine::Engine::Reset();
    engine::InstallEngineServices();
    Input::Reset();
    Input::SetBackend(input.get());
    ASSERT_TRUE(pad.Attach(&error)) << error;
    Steps(3);  // the controller is added and opened
  }
  void TearDown() override {
    pad.Detach();
    Input::SetBackend(nullptr);
    engine::Engine::Reset();
    engine::PadFocus::Reset();
    engine::Modal::Reset();
    Input::Reset();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // With `gameReads`, a game screen holds the controller (as the battle does) and the menu
  // focus leaves the presses alone.
  void Step() {
    if (gameReads) engine::PadFocus::Claim();
    engine::Engine::Step();
  }
  // Down for one frame, then up: true when some frame saw it go down.
  bool Tap(PadButton b) {
    pad.Set(b, true);
    Step();
    const bool seen = Input::GetPadButtonDown(b);
    pad.Set(b, false);
    Steps(2);
    return seen;
  }
  SdlWindow window;
  std::unique_ptr<SdlInput> input;
  VirtualPad pad;
  bool gameReads = false;
};

TEST_F(ControllerTest, ButtonsAndTheStickReachTheInputAsPadButtons) {
  gameReads = true;
  for (PadButton b : {PadButton::A, PadButton::B, PadButton::X, PadButton::Y, PadButton::Start, PadButton::Back,
                      PadButton::LeftShoulder, PadButton::RightShoulder, PadButton::DpadUp, PadButton::DpadRight}) {
    SCOPED_TRACE(engine::PadButtonName(b));
    EXPECT_TRUE(Tap(b));
    EXPECT_FALSE(Input::GetPadButton(b)) << "released";
    EXPECT_EQ(Input::lastDevice(), engine::InputDevice::Pad);
  }
  // The stick: past half way is a d-pad press, held until it comes back.
  struct Move {
    Sint16 x, y;
    PadButton held;
  };
  const Move moves[] = {{0, -30000, PadButton::DpadUp}, {0, -12000, PadButton::DpadUp}, {0, 0, PadButton::None},
                        {30000, 0, PadButton::DpadRight}, {0, 30000, PadButton::DpadDown}};
  for (const Move& m : moves) {
    pad.SetStick(m.x, m.y);
    Steps(2);
    for (PadButton d : {PadButton::DpadUp, PadButton::DpadDown, PadButton::DpadLeft, PadButton::DpadRight})
      EXPECT_EQ(Input::GetPadButton(d), d == m.held) << m.x << "," << m.y << " " << engine::PadButtonName(d);
  }
}

TEST_F(ControllerTest, TheDpadMovesAFocusThatAPressesAndBGoesBack) {
  auto* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  std::vector<std::string> pressed;
  auto button = [&](engine::Transform* parent, const char* name, engine::Vector2 pos) {
    auto* g = engine::GameObject::Create(name, parent);
    auto* rt = g->AddComponent<engine::RectTransform>();
    rt->sizeDelta = {160, 60};
    rt->anchoredPosition = pos;
    g->AddComponent<engine::Image>();
    g->AddComponent<engine::Button>()->onClick.AddListener([&pressed, name] { pressed.push_back(name); });
    return g;
  };
  // A grid: Play top left, Shop top right, Gacha below Play and News along its row; a small
  // Banner between the rows, near Gacha but steeply above it; a Close button at the bottom.
  button(canvas->transform(), "Play", {-200, 100});
  button(canvas->transform(), "Shop", {200, 100});
  button(canvas->transform(), "Gacha", {-200, 0});
  button(canvas->transform(), "News", {150, 0});
  button(canvas->transform(), "Banner", {-170, 50})->GetComponent<engine::RectTransform>()->sizeDelta = {20, 20};
  button(canvas->transform(), "CloseButton", {0, -200});
  auto focus = [] { return engine::PadFocus::focused() ? engine::PadFocus::focused()->gameObject()->name : std::string("-"); };

  struct Step {
    PadButton press;
    const char* focus;
    const char* pressed;  // the last button pressed so far
  };
  const Step steps[] = {
      {PadButton::DpadDown, "Play", ""},  // the first move shows the focus where reading starts
      {PadButton::DpadRight, "Shop", ""},
      {PadButton::DpadRight, "Shop", ""},  // nothing further right
      {PadButton::DpadLeft, "Play", ""},
      {PadButton::DpadDown, "Gacha", ""},
      {PadButton::A, "Gacha", "Gacha"},
      {PadButton::DpadRight, "News", "Gacha"},  // along the row, not up to the nearer Banner
      {PadButton::DpadLeft, "Gacha", "Gacha"},
      {PadButton::DpadDown, "CloseButton", "Gacha"},
      {PadButton::DpadUp, "News", "Gacha"},
      {PadButton::B, "News", "CloseButton"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(engine::PadButtonName(s.press));
    Tap(s.press);
    EXPECT_EQ(focus(), s.focus);
    EXPECT_EQ(pressed.empty() ? "" : pressed.back(), s.pressed);
  }
  EXPECT_GT(engine::PadFocus::shownRect().width, 0.f) << "the focus is drawn";

  // A modal screen over them: only its buttons are reached, and its close goes back.
  auto* dialog = engine::GameObject::Create("Dialog", canvas->transform());
  auto* drt = dialog->AddComponent<engine::RectTransform>();
  drt->sizeDelta = {600, 400};
  engine::MakeModal(dialog);
  button(dialog->transform(), "Yes", {-100, 0});
  button(dialog->transform(), "Cancel", {100, 0});
  Tap(PadButton::DpadRight);
  EXPECT_EQ(focus(), "Yes");
  Tap(PadButton::DpadRight);
  EXPECT_EQ(focus(), "Cancel");
  Tap(PadButton::DpadLeft);
  Tap(PadButton::DpadLeft);
  EXPECT_EQ(focus(), "Yes") << "the buttons under the dialog are out of reach";
  Tap(PadButton::B);
  EXPECT_EQ(pressed.back(), "Cancel");

  // A screen that reads the controller itself keeps the focus still and hidden.
  dialog->SetActive(false);
  for (int i = 0; i < 3; ++i) {
    engine::PadFocus::Claim();
    pad.Set(PadButton::DpadDown, i == 0);
    engine::Engine::Step();
  }
  EXPECT_EQ(engine::PadFocus::shownRect().width, 0.f);
}

TEST_F(ControllerTest, AFlipsAFocusedToggleAndLeftRightMoveAFocusedSlider) {
  auto* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  auto widget = [&](const char* name, float y) {
    auto* g = engine::GameObject::Create(name, canvas->transform());
    auto* rt = g->AddComponent<engine::RectTransform>();
    rt->sizeDelta = {300, 40};
    rt->anchoredPosition = {0, y};
    g->AddComponent<engine::Image>();
    return g;
  };
  auto* sound = widget("Sound", 100)->AddComponent<engine::Toggle>();
  auto* volume = widget("Volume", 0)->AddComponent<engine::Slider>();
  volume->SetValueWithoutNotify(0.5f);
  auto* steps = widget("Steps", -100)->AddComponent<engine::Slider>();
  steps->maxValue = 5.f;
  steps->wholeNumbers = true;

  struct Step {
    PadButton press;
    bool soundOn;
    float volume, steps;
  };
  const Step script[] = {
      {PadButton::DpadDown, true, 0.5f, 0.f},   // shows the focus on Sound
      {PadButton::A, false, 0.5f, 0.f},
      {PadButton::A, true, 0.5f, 0.f},
      {PadButton::DpadDown, true, 0.5f, 0.f},   // to Volume
      {PadButton::DpadRight, true, 0.6f, 0.f},  // a tenth of the range
      {PadButton::DpadLeft, true, 0.5f, 0.f},
      {PadButton::DpadLeft, true, 0.4f, 0.f},
      {PadButton::DpadDown, true, 0.4f, 0.f},   // to Steps: whole numbers go by one
      {PadButton::DpadRight, true, 0.4f, 1.f},
      {PadButton::DpadRight, true, 0.4f, 2.f},
      {PadButton::DpadUp, true, 0.4f, 2.f},
      {PadButton::DpadLeft, true, 0.3f, 2.f},
  };
  int n = 0;
  for (const Step& s : script) {
    SCOPED_TRACE("step " + std::to_string(n++));
    Tap(s.press);
    EXPECT_EQ(sound->isOn, s.soundOn);
    EXPECT_NEAR(volume->value(), s.volume, 1e-4);
    EXPECT_NEAR(steps->value(), s.steps, 1e-4);
  }
}

}  // namespace
