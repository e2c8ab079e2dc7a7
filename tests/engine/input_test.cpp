/*
 * Checks how queued events become the input state of one frame. Each test pushes events or
 * scripted gestures, calls Input::BeginFrame to take them in, and then reads the key, mouse, wheel
 * and text queries for that frame. Input is static state shared by the tests, so the fixture
 * resets it both before and after each one.
 */
#include <gtest/gtest.h>

#include "engine/input.h"

namespace input_test {
using engine::Input;
using engine::InputEvent;
using engine::KeyCode;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { Input::Reset(); }
  void TearDown() override {
    // A test may register a backend that lives on its own stack, and a fatal assertion can end it
    // before it unregisters. Clearing the pointer here keeps it from outliving that object.
    Input::SetBackend(nullptr);
    Input::Reset();
  }
};

TEST_F(InputTest, KeyEdgesLastOneFrame) {
  struct Frame {
    std::vector<InputEvent> events;
    bool down, held, up;
  };
  // The rows run in order against the same state, so each one depends on those before it: the
  // third has no events, yet D reads as held because the second pressed it.
  const Frame frames[] = {
      {{}, false, false, false},
      {{InputEvent::KeyDownEvent(KeyCode::D)}, true, true, false},
      {{}, false, true, false},
      {{[] { auto e = InputEvent::KeyDownEvent(KeyCode::D); e.repeat = true; return e; }()}, false, true, false},
      {{InputEvent::KeyUpEvent(KeyCode::D)}, false, false, true},
      {{}, false, false, false},
      // Pressed and released between two frames: both edges are seen, and it reads as held once.
      {{InputEvent::KeyDownEvent(KeyCode::D), InputEvent::KeyUpEvent(KeyCode::D)}, true, true, true},
      {{}, false, false, false},
      // A release without a press (focus came back with the key up) is not an edge.
      {{InputEvent::KeyUpEvent(KeyCode::D)}, false, false, false},
  };
  int n = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE("frame " + std::to_string(n++));
    for (const auto& e : f.events) Input::Push(e);
    Input::BeginFrame();
    EXPECT_EQ(Input::GetKeyDown(KeyCode::D), f.down);
    EXPECT_EQ(Input::GetKey(KeyCode::D), f.held);
    EXPECT_EQ(Input::GetKeyUp(KeyCode::D), f.up);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::A));
  }
}

TEST_F(InputTest, ScriptedClickAndDragArriveOnTheirFrames) {
  Input::Click(100, 50);
  Input::BeginFrame();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_FLOAT_EQ(Input::mouseX(), 100);
  EXPECT_FLOAT_EQ(Input::mouseY(), 50);
  Input::BeginFrame();
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_FALSE(Input::HasPendingScript());

  // The press lands at 0, then each frame moves 40 / 4 = 10 units. The release comes on the sixth
  // frame, which is why 40 appears twice.
  Input::Drag(0, 0, 40, 0, 4);
  std::vector<float> xs;
  for (int i = 0; i < 6; ++i) {
    Input::BeginFrame();
    xs.push_back(Input::mouseX());
  }
  EXPECT_EQ(xs, (std::vector<float>{0, 10, 20, 30, 40, 40}));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
}

TEST_F(InputTest, WheelAndTextAccumulateWithinAFrameOnly) {
  Input::Push(InputEvent::WheelEvent(0, 1));
  Input::Push(InputEvent::WheelEvent(0, 2));
  Input::TypeText("ab");
  Input::TypeText("箭");
  Input::BeginFrame();
  EXPECT_FLOAT_EQ(Input::scrollY(), 3);
  EXPECT_EQ(Input::inputString(), "ab箭");
  // Two wheel events and two TypeText calls make four; a typed string counts as one event however
  // many characters it has.
  EXPECT_EQ(Input::Events().size(), 4u);
  Input::BeginFrame();
  EXPECT_FLOAT_EQ(Input::scrollY(), 0);
  EXPECT_EQ(Input::inputString(), "");
}

TEST_F(InputTest, BackEndEventsArriveBeforeScriptedOnes) {
  struct Fake : engine::InputBackend {
    void Poll(std::vector<InputEvent>& out) override { out.push_back(InputEvent::Move(7, 8)); }
  } fake;
  Input::SetBackend(&fake);
  Input::Push(InputEvent::Move(1, 2));
  Input::BeginFrame();
  ASSERT_EQ(Input::Events().size(), 2u);
  // The polled move to (7, 8) is applied first and the pushed move to (1, 2) second, so the pushed
  // one decides the final position.
  EXPECT_FLOAT_EQ(Input::mouseX(), 1);
  Input::SetBackend(nullptr);
  Input::BeginFrame();
  EXPECT_TRUE(Input::Events().empty());
}

}  // namespace input_test
