#pragma once
// The fixed logical canvas inside a window of any size: scaled uniformly to fit, centred,
// with bars on the two sides that are too long. Pure arithmetic, shared by drawing and input.
namespace engine::sdl {

struct PointF {
  float x = 0, y = 0;
};

struct Letterbox {
  int logicalW = 1280, logicalH = 720;
  int outputW = 1280, outputH = 720;  // drawable pixels
  float scale = 1;                    // output pixels per logical unit
  float offsetX = 0, offsetY = 0;     // top-left of the canvas in output pixels

  static Letterbox Fit(int logicalW, int logicalH, int outputW, int outputH);

  // Output pixels (origin top left) <-> logical units (origin top left).
  PointF ToLogical(float px, float py) const;
  PointF ToOutput(float lx, float ly) const;
  bool InsideCanvas(float px, float py) const;
};

}  // namespace engine::sdl
