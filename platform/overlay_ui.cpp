/*
 * Builds simple overlay screens in code, with no prefab. MakeRoot makes a full-screen canvas that
 * blocks what lies below; the caller then hangs a panel under it, and labels, buttons and input
 * fields under the panel, with Place centring each on its parent. Such a sheet stays until its
 * owner destroys or hides it. ShowNotice instead makes a line that blocks nothing and removes
 * itself through NoticeTimer. The three sprites are built once and shared.
 */
#include "platform/overlay_ui.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/modal.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "ui/language_manager.h"

namespace platform::overlay {

namespace detail_overlay {

// The picture is described by JSON instead of an image file; the path is a distinct name for it,
// such as "platform/panel".
engine::Sprite Shape(const std::string& name, nlohmann::json desc) {
  engine::Sprite s;
  s.path = "platform/" + name;
  s.desc = std::move(desc);
  return s;
}

// Built on the first call and returned by reference. The elements assign it to their own sprite
// member, so one of them can be given another sprite without touching the rest.
const engine::Sprite& PanelSprite() {
  static const engine::Sprite s = Shape("panel", {{"kind", "shape"},
                                                  {"shape", "roundedRect"},
                                                  {"color", "#2b1d12f0"},
                                                  {"radius", 22},
                                                  {"outline", {{"color", "#f2d39b"}, {"width", 3}}}});
  return s;
}
const engine::Sprite& ButtonSprite() {
  static const engine::Sprite s = Shape("button", {{"kind", "shape"},
                                                   {"shape", "roundedRect"},
                                                   {"color", "#c8743a"},
                                                   {"radius", 18},
                                                   {"outline", {{"color", "#5a2e12"}, {"width", 3}}}});
  return s;
}
const engine::Sprite& FieldSprite() {
  static const engine::Sprite s = Shape("field", {{"kind", "shape"},
                                                  {"shape", "roundedRect"},
                                                  {"color", "#f5ecd9"},
                                                  {"radius", 10},
                                                  {"outline", {{"color", "#5a2e12"}, {"width", 2}}}});
  return s;
}

// Both anchors sit at the parent's centre, so size is the element's full size and pos its offset
// from that centre. Resizing the parent moves the element with the centre but does not stretch it.
engine::RectTransform* Place(engine::GameObject* o, engine::Vector2 size, engine::Vector2 pos) {
  auto* r = o->AddComponent<engine::RectTransform>();
  r->anchorMin = r->anchorMax = {0.5f, 0.5f};
  r->sizeDelta = size;
  r->anchoredPosition = pos;
  return r;
}

// Counts real time down and removes its object: the notice line.
class NoticeTimer : public engine::Behaviour {
 public:
  // Seconds still to go; ShowNotice overwrites this default with its own argument.
  float left = 2.5f;
  void Update() override {
    // Unscaled time, so a game paused through the time scale does not hold the notice on screen.
    // At 60 updates a second, 2.5 seconds take about 150 updates.
    left -= engine::Time::unscaledDeltaTime;
    // A notice started with zero or negative seconds goes at its first Update.
    if (left <= 0) engine::Destroy(gameObject());
  }
};

}  // namespace detail_overlay

using namespace detail_overlay;

engine::GameObject* MakeRoot(const std::string& name) {
  engine::GameObject* root = engine::GameObject::Create(name);
  // Keeps the sheet through a scene change, so no scene load cleans it up: whoever made it must
  // destroy it.
  engine::DontDestroyOnLoad(root);
  auto* rect = root->AddComponent<engine::RectTransform>();
  // Anchors at opposite corners with a zero sizeDelta make the rectangle fill its parent at
  // whatever size that has; the backdrop below does the same.
  rect->anchorMin = {0, 0};
  rect->anchorMax = {1, 1};
  rect->sizeDelta = {0, 0};
  auto* canvas = root->AddComponent<engine::Canvas>();
  // Sheets share this order, and notices use a higher one.
  canvas->sortingOrder = kSortingOrder;
  engine::GameObject* dim = engine::GameObject::Create("Backdrop", root->transform());
  auto* dr = dim->AddComponent<engine::RectTransform>();
  dr->anchorMin = {0, 0};
  dr->anchorMax = {1, 1};
  dr->sizeDelta = {0, 0};
  auto* img = dim->AddComponent<engine::Image>();
  img->color = engine::Color{0.f, 0.f, 0.f, 0.6f};
  img->raycastTarget = true;  // the screens below must not take the pointer while a sheet is up
  engine::MakeModal(root);   // nor the keys
  return root;
}

engine::Transform* MakePanel(engine::Transform* parent, engine::Vector2 size, engine::Vector2 pos) {
  engine::GameObject* o = engine::GameObject::Create("Panel", parent);
  Place(o, size, pos);
  auto* img = o->AddComponent<engine::Image>();
  img->sprite = PanelSprite();
  // The panel takes the pointer too, so a click between its controls ends on the panel.
  img->raycastTarget = true;
  return o->transform();
}

engine::Text* MakeLabel(engine::Transform* parent, const std::string& name, const std::string& text, int fontSize,
                        engine::Vector2 size, engine::Vector2 pos, engine::Color color) {
  engine::GameObject* o = engine::GameObject::Create(name, parent);
  Place(o, size, pos);
  auto* t = o->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = fontSize;
  t->color = color;
  t->alignment = engine::TextAnchor::MiddleCenter;
  // Labels ignore the pointer. A button's label covers the whole button, and as a target it would
  // stand between the pointer and the button's image.
  t->raycastTarget = false;
  return t;
}

engine::Button* MakeButton(engine::Transform* parent, const std::string& name, const std::string& label,
                           engine::Vector2 size, engine::Vector2 pos, std::function<void()> onClick) {
  engine::GameObject* o = engine::GameObject::Create(name, parent);
  Place(o, size, pos);
  auto* img = o->AddComponent<engine::Image>();
  img->sprite = ButtonSprite();
  auto* b = o->AddComponent<engine::Button>();
  b->targetGraphic = engine::Ref<engine::Graphic>(img);
  // An empty function is not added, since calling one throws; the caller can still add a listener
  // through the returned button.
  if (onClick) b->onClick.AddListener(std::move(onClick));
  MakeLabel(o->transform(), "Label", label, 28, size, {0, 0}, engine::Color{1.f, 0.96f, 0.88f, 1.f});
  return b;
}

engine::InputField* MakeInput(engine::Transform* parent, const std::string& name, const std::string& placeholder,
                              engine::Vector2 size, engine::Vector2 pos, engine::InputField::ContentType type) {
  engine::GameObject* o = engine::GameObject::Create(name, parent);
  Place(o, size, pos);
  auto* img = o->AddComponent<engine::Image>();
  img->sprite = FieldSprite();
  // The text area is 24 narrower than the field and centred, which leaves a margin of 12 on each
  // side: a field 400 wide has 376 for text.
  const engine::Vector2 inner{size.x - 24.f, size.y};
  auto* shown = MakeLabel(o->transform(), "Text", "", 24, inner, {0, 0}, engine::Color{0.2f, 0.12f, 0.06f, 1.f});
  shown->alignment = engine::TextAnchor::MiddleLeft;
  // Lies exactly over the typed text, with the same size, font size and alignment, so the hint
  // stands where the typing will appear.
  auto* hint = MakeLabel(o->transform(), "Placeholder", placeholder, 24, inner, {0, 0},
                         engine::Color{0.45f, 0.38f, 0.3f, 1.f});
  hint->alignment = engine::TextAnchor::MiddleLeft;
  auto* field = o->AddComponent<engine::InputField>();
  field->targetGraphic = engine::Ref<engine::Graphic>(img);
  field->textComponent = engine::Ref<engine::Text>(shown);
  field->placeholder = engine::Ref<engine::Graphic>(hint);
  field->contentType = type;
  field->characterLimit = 100;
  // Follows the wiring of the text and placeholder, so the field starts empty with both already in
  // place.
  field->SetTextWithoutNotify("");
  return field;
}

// Each call makes its own root, so a second notice shown while the first is up lands in the same
// place and runs its own countdown. There is no backdrop and no MakeModal, which leaves the
// screens below usable.
void ShowNotice(const std::string& text, float seconds) {
  engine::GameObject* root = engine::GameObject::Create("PlatformNotice");
  engine::DontDestroyOnLoad(root);
  auto* rect = root->AddComponent<engine::RectTransform>();
  rect->anchorMin = {0, 0};
  rect->anchorMax = {1, 1};
  rect->sizeDelta = {0, 0};
  // Ten above the sheets, so a notice raised while a sheet is open is drawn over it.
  root->AddComponent<engine::Canvas>()->sortingOrder = kSortingOrder + 10;
  engine::Transform* panel = MakePanel(root->transform(), {640, 80}, {0, -260});
  // MakePanel switched this on; a notice must let clicks through to whatever it covers.
  if (auto* img = panel->gameObject()->GetComponent<engine::Image>()) img->raycastTarget = false;
  MakeLabel(panel, "Text", text, 28, {600, 70}, {0, 0});
  root->AddComponent<NoticeTimer>()->left = seconds;
}

std::string Text(const std::string& key) { return LanguageManager::Text(key); }

}  // namespace platform::overlay
