/*
 * Turns a failed start into a reason and advice, and keeps both until the window can show them.
 * EmbeddedServiceError picks the advice from the wording of the service's error, and
 * SetStartupError stores and logs the result. The window modes later read it through
 * PendingStartupError and, when `what` is not empty, build the error screen instead of a game
 * scene. SetStartupError must therefore run before the start scene is loaded.
 */
#include "app/startup_error.h"

#include "engine/debug.h"
#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace app {

namespace detail_startup_error {

// Made on the first call, so it needs no set-up order. There is one slot: a later error replaces
// an earlier one.
StartupError& Pending() {
  static StartupError e;
  return e;
}

// Plain substring search, case-sensitive: "Corrupt" does not match "corrupt".
bool Has(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

engine::Text* Label(engine::Transform* parent, const std::string& name, const std::string& text, int size,
                    engine::Vector2 box, engine::Vector2 pos, engine::Color color) {
  engine::GameObject* g = engine::GameObject::Create(name, parent);
  auto* rt = g->AddComponent<engine::RectTransform>();
  // Both anchors sit at the parent's centre, so `pos` is an offset from there and `box` is the
  // full size.
  rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
  rt->sizeDelta = box;
  rt->anchoredPosition = pos;
  auto* t = g->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->color = color;
  t->alignment = engine::TextAnchor::MiddleCenter;
  // Keeps the button's own label from taking the click meant for the button.
  t->raycastTarget = false;
  return t;
}

}  // namespace detail_startup_error

StartupError EmbeddedServiceError(const std::string& error, const std::string& dir) {
  using detail_startup_error::Has;
  StartupError e;
  e.what = "The game's built-in account service cannot start: " + error;
  // The order decides when several groups match: "keys: No space left" gets the full-disk advice,
  // not the one about a damaged store.
  if (Has(error, {"No space", "disk is full", "database or disk is full", "ENOSPC"}))
    e.todo = "The disk holding " + dir + " is full. Free some space on it, then start the game again.";
  else if (Has(error, {"keys:", "malformed", "not a database", "corrupt", "unsupported file format"}))
    e.todo = "Its store in " + dir +
             " is damaged. Nothing was changed in it. Restore the folder from a backup, or move it away to start "
             "with a new account, then start the game again.";
  else if (Has(error, {"listen", "Address already in use", "bind"}))
    e.todo = "Another program holds its network port. Close that program (or another copy of the game), then start "
             "the game again.";
  else
    e.todo = "The details are in " + dir + "/accountd.log and in sandrift.log. Start the game again once the cause "
             "is fixed.";
  return e;
}

void SetStartupError(const StartupError& e) {
  detail_startup_error::Pending() = e;
  engine::Debug::LogError(e.what + " -- " + e.todo);
}

const StartupError& PendingStartupError() { return detail_startup_error::Pending(); }

bool BuildStartupErrorScene(const StartupError& e) {
  using detail_startup_error::Label;
  engine::GameObject* camObj = engine::GameObject::Create("Main Camera");
  camObj->tag = "MainCamera";
  auto* cam = camObj->AddComponent<engine::Camera>();
  cam->backgroundColor = {0.11f, 0.11f, 0.14f, 1.f};

  engine::GameObject* canvasObj = engine::GameObject::Create("StartupError");
  auto* rt = canvasObj->AddComponent<engine::RectTransform>();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 1};
  rt->sizeDelta = {0, 0};
  canvasObj->AddComponent<engine::Canvas>();
  engine::Transform* ui = canvasObj->transform();
  // Offsets count upwards from the centre. With centred pivots the reason spans 10 to 170 and the
  // advice -160 to 0, so they do not overlap.
  Label(ui, "Title", "Sandrift cannot start", 40, {1100, 60}, {0, 220}, {0.95f, 0.8f, 0.55f, 1.f});
  // The reason and the advice vary in length, unlike the title, so these two use bestFit in their
  // fixed boxes.
  Label(ui, "What", e.what, 24, {1100, 160}, {0, 90}, engine::Color::white())->bestFit = true;
  Label(ui, "Todo", e.todo, 24, {1100, 160}, {0, -80}, {0.75f, 0.9f, 1.f, 1.f})->bestFit = true;

  engine::GameObject* close = engine::GameObject::Create("Close", ui);
  auto* crt = close->AddComponent<engine::RectTransform>();
  crt->anchorMin = crt->anchorMax = {0.5f, 0.5f};
  crt->sizeDelta = {240, 70};
  crt->anchoredPosition = {0, -240};
  auto* back = close->AddComponent<engine::Image>();
  back->color = {0.25f, 0.3f, 0.42f, 1.f};
  // RunWindowed returns this code while an error is pending, matching the 1 it gives when the
  // window itself is closed.
  close->AddComponent<engine::Button>()->onClick.AddListener([] { engine::Application::Quit(1); });
  Label(close->transform(), "Label", "Close", 28, {240, 70}, {0, 0}, engine::Color::white());
  return true;
}

}  // namespace app
