/*
 * Computes the scale and offsets that centre the canvas, and converts points both ways with them.
 */
#include "engine/sdl/letterbox.h"

#include <algorithm>

namespace engine::sdl {

Letterbox Letterbox::Fit(int logicalW, int logicalH, int outputW, int outputH) {
  Letterbox b;
  // Sizes of at least 1 keep the scale above zero, so ToLogical can divide by it.
  b.logicalW = std::max(1, logicalW);
  b.logicalH = std::max(1, logicalH);
  b.outputW = std::max(1, outputW);
  b.outputH = std::max(1, outputH);
  // For 1280x720 in 1920x1200 the scale is min(1.5, 1.67) = 1.5, leaving bars of 60 pixels above
  // and below.
  b.scale = std::min(float(b.outputW) / b.logicalW, float(b.outputH) / b.logicalH);
  b.offsetX = (b.outputW - b.logicalW * b.scale) / 2;
  b.offsetY = (b.outputH - b.logicalH * b.scale) / 2;
  return b;
}

PointF Letterbox::ToLogical(float px, float py) const {
  return {(px - offsetX) / scale, (py - offsetY) / scale};
}

PointF Letterbox::ToOutput(float lx, float ly) const {
  return {lx * scale + offsetX, ly * scale + offsetY};
}

bool Letterbox::InsideCanvas(float px, float py) const {
  PointF l = ToLogical(px, py);
  return l.x >= 0 && l.y >= 0 && l.x < logicalW && l.y < logicalH;
}

}  // namespace engine::sdl
