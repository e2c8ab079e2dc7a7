#include "progression/affordance.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"
#include "ui/string_function.h"

namespace affordance {

namespace {

engine::Text* MakeReason(engine::GameObject* control) {
  engine::GameObject* o = engine::GameObject::Create("Missing", control->transform());
  auto* r = o->AddComponent<engine::RectTransform>();
  r->anchorMin = {0.f, 0.f};
  r->anchorMax = {1.f, 0.f};
  r->pivot = {0.5f, 1.f};
  r->sizeDelta = {40.f, 26.f};
  r->anchoredPosition = {0.f, -2.f};
  auto* t = o->AddComponent<engine::Text>();
  t->fontSize = 18;
  t->alignment = engine::TextAnchor::MiddleCenter;
  t->color = engine::Color{1.f, 0.72f, 0.62f, 1.f};
  t->outlineColor = engine::Color{0.f, 0.f, 0.f, 0.85f};
  t->bestFit = true;
  t->raycastTarget = false;
  return t;
}

}  // namespace

std::string MissingText(std::int64_t price, std::int64_t held) {
  return StringFunction::Fill(LanguageManager::Text("Coins_missing"),
                              {StringFunction::FormatNumber(static_cast<double>(price), 0),
                               StringFunction::FormatNumber(static_cast<double>(held), 0)});
}

void Show(engine::GameObject* control, bool affordable, const std::string& reason) {
  if (!control) return;
  auto* mark = control->GetComponent<AffordanceMark>();
  if (affordable && !mark) return;
  if (!mark) mark = control->AddComponent<AffordanceMark>();
  auto* image = control->GetComponent<engine::Image>();
  if (!affordable && !mark->dimmed) {
    if (image) {
      mark->original = image->color;
      image->color = engine::Color{image->color.r * 0.45f, image->color.g * 0.45f, image->color.b * 0.45f,
                                   image->color.a};
    }
    mark->dimmed = true;
  } else if (affordable && mark->dimmed) {
    if (image) image->color = mark->original;
    mark->dimmed = false;
  }
  SetReason(control, affordable ? std::string() : reason);
}

void SetReason(engine::GameObject* control, const std::string& reason) {
  if (!control) return;
  auto* mark = control->GetComponent<AffordanceMark>();
  if (!mark && reason.empty()) return;
  if (!mark) mark = control->AddComponent<AffordanceMark>();
  if (!mark->reason && !reason.empty()) mark->reason = engine::Ref<engine::Text>(MakeReason(control));
  if (engine::Text* t = mark->reason.get()) {
    t->text = reason;
    t->gameObject()->SetActive(!reason.empty());
  }
}

std::string ReasonOf(const engine::GameObject* control) {
  auto* mark = control ? control->GetComponent<AffordanceMark>() : nullptr;
  if (!mark || !mark->reason || !mark->reason->gameObject()->activeSelf()) return {};
  return mark->reason->text;
}

bool Dimmed(const engine::GameObject* control) {
  auto* mark = control ? control->GetComponent<AffordanceMark>() : nullptr;
  return mark && mark->dimmed;
}

}  // namespace affordance

SANDRIFT_LANGUAGE_KEYS(affordance, "an unaffordable price", "Coins_missing");
