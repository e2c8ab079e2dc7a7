#pragma once
// The fifteen spawn-rate curves, keyed 1-15; x is the curve input of the wave director.
#include <functional>
#include <map>

using RateCurve = std::function<float(float)>;

std::map<int, RateCurve> BuildRateCurves();
