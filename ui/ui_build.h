#pragma once
// Building screens in code: the lists and rows the menus fill at run time, in the look of the
// scene files (rounded shapes, Noto text). Every function returns the new widget; sizes and
// positions are in canvas units.
#include <string>

#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace uibuild {

// A rounded-rectangle sprite of `color` (with an outline when `outline` is not clear).
engine::Sprite Shape(engine::Color color, float radius = 14.f, engine::Color outline = engine::Color::clear(),
                     float outlineWidth = 2.f);
// An emoji glyph as a sprite.
engine::Sprite Emoji(const std::string& glyph);
engine::Color Hex(const std::string& rgba);

// A rect centred on its parent's anchor point (0.5, 0.5) at `pos` with `size`.
engine::RectTransform* Place(engine::GameObject* go, engine::Vector2 size, engine::Vector2 pos = {0.f, 0.f},
                             engine::Vector2 anchor = {0.5f, 0.5f});
// A rect covering its parent, inset by `inset` on every side.
engine::RectTransform* Fill(engine::GameObject* go, float inset = 0.f);

engine::GameObject* Panel(engine::Transform* parent, const std::string& name, engine::Vector2 size,
                          engine::Vector2 pos, engine::Color color, float radius = 18.f);
// A label; `key` non-empty binds it to that text of the language table (it follows the language).
engine::Text* Label(engine::Transform* parent, const std::string& name, const std::string& text,
                    engine::Vector2 size, engine::Vector2 pos, int fontSize = 24,
                    engine::TextAnchor align = engine::TextAnchor::MiddleCenter,
                    engine::Color color = engine::Color::white());
engine::Text* KeyLabel(engine::Transform* parent, const std::string& name, const std::string& key,
                       engine::Vector2 size, engine::Vector2 pos, int fontSize = 24,
                       engine::TextAnchor align = engine::TextAnchor::MiddleCenter,
                       engine::Color color = engine::Color::white());
// A button with a centred label (child "Label"); `key` as for KeyLabel, or a literal `text`.
engine::Button* Button(engine::Transform* parent, const std::string& name, const std::string& key,
                       const std::string& text, engine::Vector2 size, engine::Vector2 pos,
                       engine::Color color = Hex("#c8743a"), int fontSize = 24);
engine::Image* Picture(engine::Transform* parent, const std::string& name, const engine::Sprite& sprite,
                       engine::Vector2 size, engine::Vector2 pos);

// The language text of `key` (the key itself when the table lacks it).
std::string T(const std::string& key);

}  // namespace uibuild
