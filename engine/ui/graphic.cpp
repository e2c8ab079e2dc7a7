/*
 * Looks up a graphic's rectangle and bounds an image's fill.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"

namespace engine {

RectTransform* Graphic::rectTransform() const { return GetComponent<RectTransform>(); }

// NaN would pass through std::clamp unchanged, hence the separate test.
void Image::SetFillAmount(float v) { fillAmount = std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); }

}  // namespace engine
