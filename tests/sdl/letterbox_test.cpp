#include "engine/sdl/letterbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using engine::sdl::Letterbox;

TEST(Letterbox, FitsTheCanvasIntoAnyWindow) {
  struct Case {
    int w, h;
    float scale, offX, offY;
  };
  const Case cases[] = {
      {1280, 720, 1.f, 0, 0},       // exact
      {1920, 1080, 1.5f, 0, 0},     // larger 16:9
      {640, 360, 0.5f, 0, 0},       // smaller 16:9
      {1280, 1024, 1.f, 0, 152},    // taller: bars above and below
      {2560, 720, 1.f, 640, 0},     // wider: bars left and right
      {1000, 1000, 0.78125f, 0, 218.75f},
      {2560, 1600, 2.f, 0, 80},     // high-DPI drawable of a 1280x800 window
  };
  for (const auto& c : cases) {
    Letterbox b = Letterbox::Fit(1280, 720, c.w, c.h);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_FLOAT_EQ(b.scale, c.scale);
    EXPECT_FLOAT_EQ(b.offsetX, c.offX);
    EXPECT_FLOAT_EQ(b.offsetY, c.offY);
    // Canvas corners land on the canvas area's corners, and back.
    auto tl = b.ToOutput(0, 0);
    auto br = b.ToOutput(1280, 720);
    EXPECT_FLOAT_EQ(tl.x, c.offX);
    EXPECT_FLOAT_EQ(tl.y, c.offY);
    EXPECT_FLOAT_EQ(br.x, c.w - c.offX);
    EXPECT_FLOAT_EQ(br.y, c.h - c.offY);
    auto mid = b.ToLogical(c.w / 2.f, c.h / 2.f);
    EXPECT_FLOAT_EQ(mid.x, 640);
    EXPECT_FLOAT_EQ(mid.y, 360);
    // Points on the bars are outside the canvas.
    if (c.offY > 0) {
      EXPECT_FALSE(b.InsideCanvas(c.w / 2.f, c.offY / 2));
    }
    if (c.offX > 0) {
      EXPECT_FALSE(b.InsideCanvas(c.offX / 2, c.h / 2.f));
    }
    EXPECT_TRUE(b.InsideCanvas(c.w / 2.f, c.h / 2.f));
  }
}

TEST(Letterbox, DegenerateSizesDoNotDivideByZero) {
  Letterbox b = Letterbox::Fit(1280, 720, 0, 0);
  EXPECT_GT(b.scale, 0);
  auto p = b.ToLogical(0, 0);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace
