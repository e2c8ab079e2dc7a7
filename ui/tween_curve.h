#pragma once
// Easing curve of the tweens: keyframes with tangents, evaluated as a cubic Hermite spline.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace TweenTools {

struct CurveKey {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

class TweenCurve {
 public:
  std::vector<CurveKey> keys;

  static TweenCurve Linear();     // 0 → 0, 1 → 1, straight
  static TweenCurve EaseInOut();  // 0 → 0, 1 → 1, flat at both ends

  // Outside the first and last key the end values hold. No keys: the identity.
  float Evaluate(float t) const;
};

// Scene form: "linear", "easeInOut", or a list of keys, each [time, value] or
// [time, value, inTangent, outTangent] (or an object with those names). Keys given without
// tangents take the slopes of their neighbouring segments, so a list of points is piecewise linear.
void from_json(const nlohmann::json& j, TweenCurve& curve);

}  // namespace TweenTools
