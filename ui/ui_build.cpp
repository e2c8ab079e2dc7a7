/*
 * Assembles widgets from engine components. The creating functions make a game object under the
 * given parent, size it through Place and then add the graphic, so callers get a widget already
 * attached to the hierarchy. Shapes and emoji are not image files but inline sprite descriptions,
 * with colours written as hex text. Keyed text is looked up through T and also bound to a
 * LanguageChange component, while literal text is set once.
 */
#include "ui/ui_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/language_change.h"
#include "ui/language_manager.h"

namespace uibuild {

namespace {

std::string HexOf(engine::Color c) {
  // Clamping first keeps each channel within two hex digits. An alpha of 0.45 gives 114.75, rounds
  // to 115 and prints as 73.
  auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", b(c.r), b(c.g), b(c.b), b(c.a));
  return buf;
}

}  // namespace

// Reads six or eight hex digits, with or without a leading #. "#c8743a" becomes 200/255, 116/255,
// 58/255 with alpha 1. Any other length gives white, but a pair such as "zz" makes std::stoi
// throw.
engine::Color Hex(const std::string& s) {
  std::string h = s.size() && s[0] == '#' ? s.substr(1) : s;
  auto at = [&](size_t i) { return h.size() >= i + 2 ? std::stoi(h.substr(i, 2), nullptr, 16) / 255.f : 1.f; };
  if (h.size() != 6 && h.size() != 8) return engine::Color::white();
  return {at(0), at(2), at(4), h.size() == 8 ? at(6) : 1.f};
}

engine::Sprite Shape(engine::Color color, float radius, engine::Color outline, float outlineWidth) {
  engine::Sprite s;
  s.path = "<inline>";
  s.desc = {{"kind", "shape"}, {"shape", "roundedRect"}, {"color", HexOf(color)}, {"radius", radius}};
  // A fully transparent outline colour means no outline entry at all, and outlineWidth is then
  // ignored.
  if (outline.a > 0.f) s.desc["outline"] = {{"color", HexOf(outline)}, {"width", outlineWidth}};
  return s;
}

engine::Sprite Emoji(const std::string& glyph) {
  engine::Sprite s;
  s.path = "<inline>";
  s.desc = {{"kind", "emoji"}, {"glyph", glyph}};
  return s;
}

engine::RectTransform* Place(engine::GameObject* go, engine::Vector2 size, engine::Vector2 pos, engine::Vector2 anchor) {
  // An existing rect is reused, so calling this again on the same object moves and resizes it.
  auto* r = go->GetComponent<engine::RectTransform>();
  if (!r) r = go->AddComponent<engine::RectTransform>();
  // With both anchors on one point, sizeDelta is the size itself and does not depend on the
  // parent's size.
  r->anchorMin = r->anchorMax = anchor;
  r->pivot = {0.5f, 0.5f};
  r->sizeDelta = size;
  r->anchoredPosition = pos;
  return r;
}

engine::RectTransform* Fill(engine::GameObject* go, float inset) {
  auto* r = go->GetComponent<engine::RectTransform>();
  if (!r) r = go->AddComponent<engine::RectTransform>();
  r->anchorMin = {0.f, 0.f};
  r->anchorMax = {1.f, 1.f};
  r->pivot = {0.5f, 0.5f};
  // The anchors span the parent, so sizeDelta is added to the parent's size. An inset of 10 in a
  // parent 200 wide gives -20, hence 180, and the centred pivot leaves 10 on each side.
  r->sizeDelta = {-2.f * inset, -2.f * inset};
  r->anchoredPosition = {0.f, 0.f};
  return r;
}

engine::GameObject* Panel(engine::Transform* parent, const std::string& name, engine::Vector2 size, engine::Vector2 pos,
                          engine::Color color, float radius) {
  engine::GameObject* go = engine::GameObject::Create(name, parent);
  Place(go, size, pos);
  auto* img = go->AddComponent<engine::Image>();
  img->sprite = Shape(color, radius);
  return go;
}

engine::Text* Label(engine::Transform* parent, const std::string& name, const std::string& text, engine::Vector2 size,
                    engine::Vector2 pos, int fontSize, engine::TextAnchor align, engine::Color color) {
  engine::GameObject* go = engine::GameObject::Create(name, parent);
  Place(go, size, pos);
  auto* t = go->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = fontSize;
  t->alignment = align;
  t->color = color;
  // Text takes no pointer hits, so a label lying over a button does not block the button's image.
  t->raycastTarget = false;
  return t;
}

engine::Text* KeyLabel(engine::Transform* parent, const std::string& name, const std::string& key, engine::Vector2 size,
                       engine::Vector2 pos, int fontSize, engine::TextAnchor align, engine::Color color) {
  engine::Text* t = Label(parent, name, T(key), size, pos, fontSize, align, color);
  auto* binding = t->gameObject()->AddComponent<LanguageChange>();
  binding->text = engine::Ref<engine::Text>(t);
  binding->LanguageKey = key;
  // Refresh comes last, once the binding has both its text and its key.
  binding->Refresh();
  return t;
}

engine::Button* Button(engine::Transform* parent, const std::string& name, const std::string& key,
                       const std::string& text, engine::Vector2 size, engine::Vector2 pos, engine::Color color,
                       int fontSize) {
  engine::GameObject* go = engine::GameObject::Create(name, parent);
  Place(go, size, pos);
  auto* img = go->AddComponent<engine::Image>();
  img->sprite = Shape(color, 16.f, engine::Color{0.f, 0.f, 0.f, 0.45f}, 2.f);
  auto* b = go->AddComponent<engine::Button>();
  // The button's target graphic is its background image, not the label.
  b->targetGraphic = engine::Ref<engine::Graphic>(img);
  // A non-empty key wins and text is ignored. Either way the child is named "Label" and fills the
  // button's full size.
  if (!key.empty())
    KeyLabel(go->transform(), "Label", key, size, {0.f, 0.f}, fontSize);
  else
    Label(go->transform(), "Label", text, size, {0.f, 0.f}, fontSize);
  return b;
}

engine::Image* Picture(engine::Transform* parent, const std::string& name, const engine::Sprite& sprite,
                       engine::Vector2 size, engine::Vector2 pos) {
  engine::GameObject* go = engine::GameObject::Create(name, parent);
  Place(go, size, pos);
  auto* img = go->AddComponent<engine::Image>();
  img->sprite = sprite;
  // Pictures are decoration and leave pointer hits to what lies behind them.
  img->raycastTarget = false;
  return img;
}

std::string T(const std::string& key) { return LanguageManager::Text(key); }

}  // namespace uibuild
