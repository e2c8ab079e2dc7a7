/*
 * Holds the data of drawn elements: a common base with colour and raycast flag, from which the
 * image, text and raw texture elements derive. Drawing happens elsewhere; the classes are mostly
 * public fields, and the registrations at the end list the ones handed to the component registry.
 */
#pragma once
// Drawn UI elements. Each needs a RectTransform on its object for its rectangle.
#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"

namespace engine {

class RectTransform;

class Graphic : public Behaviour {
 public:
  Color color = Color::white();
  bool raycastTarget = true;

  RectTransform* rectTransform() const;
};

class Image : public Graphic {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
  Sprite sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  // A direct write bypasses the clamp that SetFillAmount applies.
  float fillAmount = 1.f;  // 0..1, used when type is Filled
  int fillOrigin = 0;      // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top
  bool fillClockwise = true;
  bool preserveAspect = false;

  void SetFillAmount(float v);
};

// Three columns per row, top row first: MiddleRight is 5, so 5 / 3 = row 1 and 5 % 3 = column 2.
enum class TextAnchor {
  UpperLeft = 0, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 24;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool bold = false;
  float lineSpacing = 1.f;
  bool bestFit = false;  // shrink to fit the rectangle
  Color outlineColor = Color::clear();
};

class RawImage : public Graphic {
 public:
  // Shared ownership keeps the texture alive while an element holds it.
  std::shared_ptr<RenderTexture> texture;
  Rect uvRect{0.f, 0.f, 1.f, 1.f};
};

// Inherited fields have to be named in each list as well.
REGISTER_COMPONENT(Image, "Image", color, raycastTarget, sprite, type, fillMethod, fillAmount, fillOrigin,
                   fillClockwise, preserveAspect)
REGISTER_COMPONENT(Text, "Text", color, raycastTarget, text, fontSize, alignment, bold, lineSpacing, bestFit,
                   outlineColor)
REGISTER_COMPONENT(RawImage, "RawImage", color, raycastTarget, texture, uvRect)

}  // namespace engine
