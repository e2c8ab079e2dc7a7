/*
 * Evaluates easing curves by cubic Hermite interpolation between keys, and reads such curves from
 * JSON. The reader accepts a list only in strictly rising time order, then fills in missing
 * tangents in a second pass, because an outgoing slope needs the key that follows. Evaluate relies
 * on that order without checking it, so code that fills the keys directly must keep them sorted.
 */
#include "ui/tween_curve.h"

#include <algorithm>
#include <stdexcept>

namespace TweenTools {

TweenCurve TweenCurve::Linear() { return TweenCurve{{{0, 0, 1, 1}, {1, 1, 1, 1}}}; }
TweenCurve TweenCurve::EaseInOut() { return TweenCurve{{{0, 0, 0, 0}, {1, 1, 0, 0}}}; }

float TweenCurve::Evaluate(float t) const {
  if (keys.empty()) return t;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // Here t lies strictly between the first and last key times, so the search finds a later key
  // that has a predecessor.
  auto next = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float x, const CurveKey& k) { return x < k.time; });
  const CurveKey& b = *next;
  const CurveKey& a = *(next - 1);
  const float dt = b.time - a.time;
  if (dt <= 0) return b.value;
  const float s = (t - a.time) / dt;
  const float s2 = s * s, s3 = s2 * s;
  // Tangents are value per unit of time, so dt scales them to the 0 to 1 range of s. EaseInOut at
  // t = 0.25 has zero tangents and gives 3 * 0.0625 - 2 * 0.015625 = 0.15625.
  return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * dt * a.outTangent +
         (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * dt * b.inTangent;
}

void from_json(const nlohmann::json& j, TweenCurve& curve) {
  if (j.is_string()) {
    const auto name = j.get<std::string>();
    if (name == "linear") curve = TweenCurve::Linear();
    else if (name == "easeInOut") curve = TweenCurve::EaseInOut();
    else throw std::runtime_error("unknown curve \"" + name + "\" (linear, easeInOut or a list of keys)");
    return;
  }
  if (!j.is_array()) throw std::runtime_error("a curve is a name or a list of keys");
  TweenCurve out;
  std::vector<bool> hasTangents;
  for (const auto& k : j) {
    CurveKey key;
    bool tangents = false;
    if (k.is_array() && (k.size() == 2 || k.size() == 4)) {
      key.time = k[0].get<float>();
      key.value = k[1].get<float>();
      if (k.size() == 4) {
        key.inTangent = k[2].get<float>();
        key.outTangent = k[3].get<float>();
        tangents = true;
      }
    } else if (k.is_object()) {
      key.time = k.at("time").get<float>();
      key.value = k.at("value").get<float>();
      // One named tangent is enough to skip the automatic slopes; the other then stays 0.
      tangents = k.contains("inTangent") || k.contains("outTangent");
      key.inTangent = k.value("inTangent", 0.f);
      key.outTangent = k.value("outTangent", 0.f);
    } else {
      throw std::runtime_error("a curve key is [time, value] or [time, value, inTangent, outTangent]");
    }
    // Equal times are refused too, since the slopes below divide by the time difference.
    if (!out.keys.empty() && key.time <= out.keys.back().time)
      throw std::runtime_error("curve keys must be in rising time order");
    out.keys.push_back(key);
    hasTangents.push_back(tangents);
  }
  for (std::size_t i = 0; i < out.keys.size(); ++i) {
    if (hasTangents[i]) continue;
    auto slope = [&](std::size_t a, std::size_t b) {
      return (out.keys[b].value - out.keys[a].value) / (out.keys[b].time - out.keys[a].time);
    };
    // For [0,0], [0.5,1], [1,1] the middle key gets 2 coming in and 0 going out, which keeps the
    // corner sharp.
    if (i > 0) out.keys[i].inTangent = slope(i - 1, i);
    if (i + 1 < out.keys.size()) out.keys[i].outTangent = slope(i, i + 1);
  }
  // Assigned last, so a key that throws leaves the caller's curve as it was.
  curve = std::move(out);
}

}  // namespace TweenTools
