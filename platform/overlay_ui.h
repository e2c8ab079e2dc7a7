#pragma once
// The stand-ins' sheets and dialogs: a root canvas above every scene's UI, a dimmed backdrop
// that takes the pointer, and panels, labels, buttons and entry fields drawn as vector shapes
// and text, in the look of the battle's panels.
#include <functional>
#include <string>

#include "engine/math_types.h"
#include "engine/resources.h"
#include "engine/ui/input_field.h"

namespace engine {
class GameObject;
class Transform;
class Text;
class Button;
}  // namespace engine

namespace platform::overlay {

// Sorting order of the overlays' canvas: above every screen the game builds.
inline constexpr int kSortingOrder = 900;
// Adverts: above everything the game shows (its loading screens sort at 1000).
inline constexpr int kAdvertSortingOrder = 2000;

// A root object kept across scene changes, with a full-screen canvas and the backdrop.
engine::GameObject* MakeRoot(const std::string& name);
// A panel of `size` centred at `pos` (canvas units from the centre).
engine::Transform* MakePanel(engine::Transform* parent, engine::Vector2 size, engine::Vector2 pos = {0, 0});
engine::Text* MakeLabel(engine::Transform* parent, const std::string& name, const std::string& text, int fontSize,
                        engine::Vector2 size, engine::Vector2 pos, engine::Color color = engine::Color::white());
engine::Button* MakeButton(engine::Transform* parent, const std::string& name, const std::string& label,
                           engine::Vector2 size, engine::Vector2 pos, std::function<void()> onClick);
engine::InputField* MakeInput(engine::Transform* parent, const std::string& name, const std::string& placeholder,
                              engine::Vector2 size, engine::Vector2 pos,
                              engine::InputField::ContentType type = engine::InputField::ContentType::Standard);
// A line that shows for `seconds` of real time at the foot of the screen, then goes.
void ShowNotice(const std::string& text, float seconds = 2.5f);

// The text of a key of the text table in the saved language.
std::string Text(const std::string& key);

}  // namespace platform::overlay
