/*
 * Leads a new player through the first battle as a chain of hints, each waiting for one button
 * press. Begin collects the buttons and calls Init, which stops the clock at the opening picture;
 * First lets the battle run, and AfterStart, Again and BossHint stop it again for the next hint.
 * Attach hooks the next step onto the buttons asked for and Detach undoes it. Mode 2 asks for a
 * skill before a lane, other modes for a lane before a skill. TeachAutoplay polls waiting() and
 * presses the matching button or key.
 */
#include "battle/teach_manager.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_keys.h"
#include "battle/battle_trace.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_click.h"
#include "persistence/save_manager.h"
#include "platform/record_point.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"

using engine::Debug;

namespace detail_teach {

// A negative ClearStage means the tutorial is still to be played. Without a SaveManager it counts
// as done, so no guide starts.
bool TutorialDone() { return !SaveManager::instance || SaveManager::instance->saveData.ClearStage >= 0; }

engine::GameObject* Panel(const std::string& name, engine::Transform* parent, engine::Color color,
                          engine::Vector2 size, engine::Vector2 pos) {
  engine::GameObject* g = engine::GameObject::Create(name, parent);
  auto* rt = g->AddComponent<engine::RectTransform>();
  // With both anchors on the parent's centre, sizeDelta is the plain size and pos is the offset
  // from that centre.
  rt->anchorMin = rt->anchorMax = rt->pivot = {0.5f, 0.5f};
  rt->sizeDelta = size;
  rt->anchoredPosition = pos;
  auto* img = g->AddComponent<engine::Image>();
  img->color = color;
  // Panels let clicks through to what lies behind them; the start button turns this back on for
  // itself.
  img->raycastTarget = false;
  return g;
}

// The lane (0-2) of the monster nearest the player, -1 when none walks yet.
int MonsterLane(GamePlayManager& gm) {
  int lane = -1;
  float best = -1e9f;
  for (int k = 0; k < static_cast<int>(gm.EnemyPoints.size()) && k < 3; ++k) {
    if (!gm.EnemyPoints[k]) continue;
    // Walks the whole subtree with a stack of its own, since monsters can sit at different depths
    // below the lane's anchor.
    std::vector<engine::Transform*> todo(gm.EnemyPoints[k]->children().begin(), gm.EnemyPoints[k]->children().end());
    while (!todo.empty()) {
      engine::Transform* t = todo.back();
      todo.pop_back();
      engine::GameObject* g = t->gameObject();
      // An inactive object is skipped together with its children, so pooled or hidden monsters do
      // not count.
      if (!g->activeInHierarchy()) continue;
      // The player stands at the high end of x, so the greatest x is the nearest monster: with x =
      // 2 in lane 0 and x = 5 in lane 2 the result is 2. On a tie the lane looked at first stays.
      if (g->tag == "Enemy" && t->position().x > best) {
        best = t->position().x;
        lane = k;
      }
      for (engine::Transform* c : t->children()) todo.push_back(c);
    }
  }
  return lane;
}

engine::Text* Label(const std::string& name, engine::Transform* parent, int fontSize, engine::Vector2 size,
                    engine::Vector2 pos) {
  engine::GameObject* g = engine::GameObject::Create(name, parent);
  auto* rt = g->AddComponent<engine::RectTransform>();
  rt->anchorMin = rt->anchorMax = rt->pivot = {0.5f, 0.5f};
  rt->sizeDelta = size;
  rt->anchoredPosition = pos;
  auto* t = g->AddComponent<engine::Text>();
  t->fontSize = fontSize;
  t->alignment = engine::TextAnchor::MiddleCenter;
  t->color = {1.f, 1.f, 1.f, 1.f};
  t->raycastTarget = false;
  return t;
}

}  // namespace detail_teach

// The first guide to wake keeps the static instance, and a second one removes itself.
void TeachManager::Awake() {
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
}

void TeachManager::OnDestroy() {
  // The step listeners hold `this`, so they must leave the buttons before the object goes.
  Detach();
  // A duplicate that is being destroyed must not clear the pointer to the guide in use.
  if (instance == this) instance = nullptr;
}

// Uses the guide of the scene if there is one, else makes its own under the director. The button
// lists are filled before Init, because Init locks them.
bool TeachManager::Begin(GamePlayManager& gm) {
  TeachManager* t = instance;
  if (!t) {
    if (detail_teach::TutorialDone()) return false;
    engine::GameObject* g = engine::GameObject::Create("TeachManager", gm.transform());
    t = g->AddComponent<TeachManager>();
  }
  t->wayButton = gm.PlayerButtons;
  t->skillsButton.clear();
  // Slots without an item or a button are left out, so a skill hint asks just for slots that hold
  // something.
  for (auto& b : gm.SkillButtonLists)
    if (b && b->iteamData && b->IteanButton) t->skillsButton.push_back(b->IteanButton);
  // The panel's parent later serves as the canvas for the overlays and the arrow, so it has to be
  // known before Init.
  if (!t->RightPanel && !gm.PlayerButtons.empty() && gm.PlayerButtons[0])
    t->RightPanel = engine::Ref<engine::Transform>(gm.PlayerButtons[0]->transform()->parent());
  if (!t->wavePanel && gm.waveManager) t->wavePanel = engine::Ref<engine::Transform>(gm.waveManager->transform());
  // Without a save the mode is 1, which takes the lane-first order.
  const int mode = SaveManager::instance ? static_cast<int>(SaveManager::instance->saveData.controlleMode) : 1;
  t->Init(0, mode);
  return true;
}

void TeachManager::Init(int /*flag*/, int Mode) {
  if (detail_teach::TutorialDone()) {
    // The overlays may be objects of the scene outside this one's subtree, so they are destroyed
    // one by one.
    for (auto& o : ShadowPenel)
      if (o) engine::Destroy(o.get());
    engine::Destroy(gameObject());
    return;
  }
  // The counter is static and outlives the guide, so it starts again from zero here.
  hints = 0;
  count = 0;
  mode_ = Mode;
  // Must come before the firstButton block below, since it may be what creates that button and the
  // opening picture.
  BuildOverlays();
  SetPressable(wayButton, false);
  SetPressable(skillsButton, false);
  // The routine is started on the director, which also keeps the handle, so it does not hang on
  // the life of the guide.
  if (GamePlayManager* gm = GamePlayManager::instance) gm->timeCountHandle = gm->StartRoutine(gm->TimeCount_Teach());
  engine::Time::timeScale = 0.f;
  if (firstButton) {
    firstButton->gameObject()->SetActive(true);
    firstButton->interactable = true;
    // The id is kept for two uses: First removes the listener with it, and waiting() takes a
    // nonzero id as the opening still being open.
    firstListener_ = firstButton->onClick.AddListener([this] { First(); });
  }
  if (spriteRenderer) spriteRenderer->SetActive(true);
  Debug::Log("Game_0_Stage0");
  RecordPointManager::RecordNormalEvent("Game_0_Stage0", {"Game_0_Stage0"}, {"Stage0"});
  BattleTrace::Write("analytics", {{"type", "Game_0_Stage0"}, {"content", "Stage0"}});
}

void TeachManager::BuildOverlays() {
  // A scene that brings both overlays and the start button keeps them untouched.
  if (ShadowPenel.size() >= 2 && firstButton) return;
  // The scene brings none: the guide makes its own over the battle canvas.
  engine::Transform* canvas = RightPanel ? RightPanel->parent() : nullptr;
  if (!canvas) return;
  ShadowPenel.clear();
  for (int i = 0; i < 2; ++i) {
    engine::GameObject* o = detail_teach::Panel("TeachShadow" + std::to_string(i), canvas,
                                                {0.f, 0.f, 0.f, 0.55f}, {1280, 720}, {0, 0});
    // ShowHint finds the parts by position: child 0 is the hint text and child 1 the boss banner.
    // Keep this order of creation.
    detail_teach::Label("Hint", o->transform(), 34, {900, 80}, {0, i == 0 ? 40.f : -60.f});
    engine::GameObject* extra = detail_teach::Panel("Boss", o->transform(), {0.7f, 0.1f, 0.1f, 0.6f}, {500, 60},
                                                    {0, i == 0 ? 110.f : 10.f});
    detail_teach::Label("Warning", extra->transform(), 28, {500, 60}, {0, 0})->text = "BOSS";
    extra->SetActive(false);
    o->SetActive(false);
    ShadowPenel.emplace_back(o);
  }
  engine::GameObject* pic = detail_teach::Panel("TeachOpening", canvas, {0.05f, 0.08f, 0.15f, 0.92f}, {1280, 720}, {0, 0});
  detail_teach::Label("Title", pic->transform(), 44, {1000, 100}, {0, 120})->text = "Sandrift";
  pic->SetActive(false);
  spriteRenderer = engine::Ref<engine::GameObject>(pic);
  // Created after the opening picture on the same canvas, so it is drawn in front of it.
  engine::GameObject* start = detail_teach::Panel("TeachStart", canvas, {0.95f, 0.75f, 0.2f, 1.f}, {260, 80}, {0, -120});
  // Panel switched this off; without it the button would get no clicks.
  start->GetComponent<engine::Image>()->raycastTarget = true;
  auto* b = start->AddComponent<engine::Button>();
  detail_teach::Label("Text", start->transform(), 32, {260, 80}, {0, 0})->text = "START";
  start->SetActive(false);
  firstButton = engine::Ref<engine::Button>(b);
}

// The opening is checked first. After it, a null attachedStep_ means that the battle is running
// between two hints and no press is due.
TeachManager::Wait TeachManager::waiting() const {
  if (firstButton && firstListener_ && firstButton->gameObject()->activeInHierarchy()) return Wait::first;
  if (!attachedStep_) return Wait::nothing;
  return attachedToLanes_ ? Wait::lane : Wait::skill;
}

void TeachManager::SetPressable(std::vector<engine::Ref<engine::Button>>& buttons, bool on) {
  for (auto& b : buttons)
    if (b) b->interactable = on;
}

void TeachManager::Attach(Step step, std::vector<engine::Ref<engine::Button>>& buttons) {
  // Must run before attachedToLanes_ is overwritten, because Detach reads the old value to decide
  // whether to reopen the lanes.
  Detach();
  attachedStep_ = step;
  // Compares addresses, so callers have to pass the member list itself; a copy of the lanes would
  // be taken for skills.
  attachedToLanes_ = &buttons == &wayButton;
  // A lane hint asks for the lane the monster walks in, so that the shot asked for next hits.
  const int lane = attachedToLanes_ && GamePlayManager::instance ? detail_teach::MonsterLane(*GamePlayManager::instance) : -1;
  engine::Button* target = nullptr;
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto& b = buttons[i];
    if (!b) continue;
    // A lane of -1 (a skill hint, or no monster yet) asks for the whole list. With lane 1 of
    // three, button 1 gets the listener while 0 and 2 are locked and dimmed to 40% of their
    // colour.
    const bool asked = lane < 0 || static_cast<int>(i) == lane;
    b->interactable = asked;
    if (!asked) {
      // Shown as off: the hint asks for another lane.
      if (auto* img = b->gameObject()->GetComponent<engine::Image>()) {
        // The colour is saved before it is darkened, so that Detach can put it back exactly.
        dimmed_.emplace_back(engine::Ref<engine::Image>(img), img->color);
        img->color = {img->color.r * 0.4f, img->color.g * 0.4f, img->color.b * 0.4f, img->color.a};
      }
      continue;
    }
    if (!target) target = b.get();
    attached_.emplace_back(b, b->onClick.AddListener([this, step] {
      // Only the first press of one click runs the step, whichever button it was.
      if (attachedStep_ == step) (this->*step)();
    }));
  }
  // The buttons asked for stay lit in front of the hint, and an arrow points at the first.
  if (target && target->transform()->parent()) target->transform()->parent()->SetAsLastSibling();
  // Comes after the panel was raised, since PointAt lifts the arrow in front of it. A null target
  // hides the arrow.
  PointAt(target);
}

void TeachManager::PointAt(engine::Button* target) {
  engine::Transform* canvas = RightPanel ? RightPanel->parent() : nullptr;
  // The arrow is made at the first hint and reused by the later ones.
  if (!pointer_ && canvas) {
    engine::GameObject* g = detail_teach::Panel("HintPointer", canvas, engine::Color::white(), {64, 64}, {0, 0});
    g->GetComponent<engine::Image>()->sprite = engine::Resources::LoadSprite("Image/UI/LaneGo");
    pointer_ = engine::Ref<engine::GameObject>(g);
  }
  if (!pointer_) return;
  auto* rt = pointer_->GetComponent<engine::RectTransform>();
  auto* at = target ? target->gameObject()->GetComponent<engine::RectTransform>() : nullptr;
  auto* parent = rt ? rt->parentRect() : nullptr;
  if (!at || !parent) {
    pointer_->SetActive(false);
    return;
  }
  // Left of the button, pointing at it.
  const engine::Rect r = at->screenRect();
  // The gap of 40 is in canvas units and is scaled to the screen: a button 80 units high drawn 120
  // pixels high gives 40 * 1.5 = 60 pixels. The max avoids a division by zero for a flat
  // rectangle.
  pointAt_ = parent->ScreenToLocal({r.x - 40.f * r.height / std::max(1.f, at->rect().height), r.y + r.height * 0.5f});
  rt->anchoredPosition = pointAt_;
  pointer_->SetActive(true);
  pointer_->transform()->SetAsLastSibling();
}

// The arrow swings 8 units to either side about once a second (2π / 6 ≈ 1.05 s). The offset is
// added to pointAt_ and not to the present position, so it cannot drift.
void TeachManager::Update() {
  // The arrow nods towards its button, in real time (the hint holds the game's clock).
  if (pointer_ && pointer_->activeSelf())
    if (auto* rt = pointer_->GetComponent<engine::RectTransform>())
      rt->anchoredPosition = {pointAt_.x + 8.f * std::sin(engine::Time::unscaledTime * 6.f), pointAt_.y};
  const int device = static_cast<int>(engine::Input::lastDevice());
  if (hintText_ && device != hintDevice_) {
    hintDevice_ = device;
    hintText_->text = BattleKeys::FillKeys(LanguageManager::Text(hintKey_));
  }
}

// A second call in a row finds empty lists and does no harm. Skill buttons keep their pressable
// state, so a step that wants them locked does that itself.
void TeachManager::Detach() {
  for (auto& [b, id] : attached_)
    if (b) b->onClick.RemoveListener(id);
  // The lanes not asked for are pressable again once the hint is done.
  if (attachedToLanes_) SetPressable(wayButton, true);
  for (auto& [img, colour] : dimmed_)
    if (img) img->color = colour;
  dimmed_.clear();
  attached_.clear();
  // From here waiting() reports nothing, and further listeners of the same click fail their check.
  attachedStep_ = nullptr;
  if (pointer_) pointer_->SetActive(false);
}

void TeachManager::ShowHint(int overlay, const std::string& key, bool last) {
  if (overlay >= static_cast<int>(ShadowPenel.size()) || !ShadowPenel[overlay]) return;
  engine::GameObject* o = ShadowPenel[overlay].get();
  // No wave banner behind the hint's words.
  if (GamePlayManager* gm = GamePlayManager::instance; gm && gm->waveManager) gm->waveManager->HideBanners();
  o->SetActive(true);
  // The overlay now covers its siblings, so a panel that must stay in front has to be raised after
  // this call.
  o->transform()->SetAsLastSibling();
  if (o->transform()->childCount() > 0)
    if (auto* t = o->transform()->GetChild(0)->gameObject()->GetComponent<engine::Text>()) {
      t->text = BattleKeys::FillKeys(LanguageManager::Text(key));
      hintText_ = engine::Ref<engine::Text>(t);
      hintKey_ = key;
      hintDevice_ = static_cast<int>(engine::Input::lastDevice());
    }
  // The boss banner is set on every hint, because the same overlay is reused and would keep it
  // from before.
  if (o->transform()->childCount() > 1) o->transform()->GetChild(1)->gameObject()->SetActive(last);
  ++hints;
  ++count;
  BattleTrace::Write("hint", {{"key", key}, {"count", hints}});
}

void TeachManager::HideOverlays() {
  for (auto& o : ShadowPenel)
    if (o) o->SetActive(false);
}

void TeachManager::First() {
  if (firstButton) {
    firstButton->onClick.RemoveListener(firstListener_);
    // Zero marks the opening as over for waiting().
    firstListener_ = 0;
    firstButton->gameObject()->SetActive(false);
  }
  if (spriteRenderer) spriteRenderer->SetActive(false);
  // The clock runs again before the routine starts, so that the battle moves during its first
  // wait.
  engine::Time::timeScale = 1.f;
  StartRoutine(AfterStart());
}

engine::Routine TeachManager::AfterStart() {
  co_await engine::WaitSeconds(1.f);
  engine::Time::timeScale = 0.f;
  if (mode_ == 2) {
    ShowHint(1, "Beginner_Weapon", false);
    Attach(&TeachManager::B2, skillsButton);
  } else {
    // Overlay 0 goes with lane hints and overlay 1 with skill hints, throughout the guide.
    ShowHint(0, "Beginner_Way", false);
    if (RightPanel) RightPanel->SetAsLastSibling();
    Attach(&TeachManager::A2, wayButton);
  }
}

// Leaves the clock stopped: the lane and the skill are asked for within one freeze, and A3 ends
// it.
void TeachManager::A2() {
  HideOverlays();
  ShowHint(1, "Beginner_Weapon", false);
  if (RightPanel && ShadowPenel.size() > 1 && ShadowPenel[1]) {
    // Just behind overlay 1.
    RightPanel->SetAsLastSibling();
    ShadowPenel[1]->transform()->SetAsLastSibling();
  }
  Attach(&TeachManager::A3, skillsButton);
}

void TeachManager::A3() {
  HideOverlays();
  Detach();
  engine::Time::timeScale = 1.f;
  StartRoutine(Again());
}

engine::Routine TeachManager::Again() {
  co_await engine::WaitSeconds(1.f);
  engine::Time::timeScale = 0.f;
  if (mode_ == 2) {
    ShowHint(0, "Beginner_Again", false);
    Attach(&TeachManager::B4, wayButton);
  } else {
    ShowHint(1, "Beginner_Again", false);
    Attach(&TeachManager::A4, skillsButton);
  }
}

void TeachManager::A4() {
  HideOverlays();
  Detach();
  // Detach leaves the skills pressable, so they are locked here until BossHint attaches to them
  // again.
  SetPressable(skillsButton, false);
  engine::Time::timeScale = 1.f;
  if (wavePanel) wavePanel->SetAsLastSibling();
  StartRoutine(BossHint());
}

// Last hint of both orders. It repeats the kind of button that Again asked for: a lane in mode 2,
// else a skill.
engine::Routine TeachManager::BossHint() {
  co_await engine::WaitSeconds(3.5f);
  const int overlay = mode_ == 2 ? 0 : 1;
  ShowHint(overlay, "Beginner_Use_Boss", true);
  engine::Time::timeScale = 0.f;
  Attach(&TeachManager::End, mode_ == 2 ? wayButton : skillsButton);
}

void TeachManager::B2() {
  HideOverlays();
  ShowHint(0, "Beginner_Way", false);
  // The lane buttons to press stand in front of the lane hint, as in the first hint of mode A.
  if (RightPanel) RightPanel->SetAsLastSibling();
  Attach(&TeachManager::B3, wayButton);
}

void TeachManager::B3() {
  HideOverlays();
  Detach();
  engine::Time::timeScale = 1.f;
  StartRoutine(Again());
}

void TeachManager::B4() {
  HideOverlays();
  Detach();  // the lane buttons stay pressable
  engine::Time::timeScale = 1.f;
  if (wavePanel) wavePanel->SetAsLastSibling();
  StartRoutine(BossHint());
}

// Nothing is attached after this, so the clock stays running. With no overlay missing, the trace
// reports 4 hints.
void TeachManager::End() {
  HideOverlays();
  Detach();
  engine::Time::timeScale = 1.f;
  BattleTrace::Write("tutorial_end", {{"hints", hints}});
}

void TeachAutoplay::Update() {
  TeachManager* t = TeachManager::instance;
  GamePlayManager* gm = GamePlayManager::instance;
  // While a click is still being carried out no new one is begun, so presses come one at a time.
  if (!t || !gm || engine::ui_click::Busy()) return;
  // The first button that a click reaches, or its key.
  auto pressOne = [](std::vector<engine::Ref<engine::Button>>& buttons, const char* prefix) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      engine::Button* b = buttons[i].get();
      if (!b || !b->IsInteractable() || !b->gameObject()->activeInHierarchy()) continue;
      if (useKeys) {
        // Key names count from 1, so index 0 of the lanes is "lane1". With keys, just the first
        // pressable button is tried.
        const engine::KeyCode k = BattleKeys::Bindings().Key(prefix + std::to_string(i + 1));
        if (k != engine::KeyCode::None) engine::ui_click::Tap(k);
        return;
      }
      // If the click does not reach this button, the next one gets its turn.
      if (engine::ui_click::Click(b)) return;
    }
  };
  switch (t->waiting()) {
    case TeachManager::Wait::first:
      if (useKeys) engine::ui_click::Tap(engine::KeyCode::Return);
      else if (t->firstButton) engine::ui_click::Click(t->firstButton.get());
      break;
    case TeachManager::Wait::lane: pressOne(t->wayButton, "lane"); break;
    case TeachManager::Wait::skill: pressOne(t->skillsButton, "skill"); break;
    case TeachManager::Wait::nothing: break;
  }
}

// These are the text keys that the steps hand to ShowHint; a new hint needs its key added here.
SANDRIFT_LANGUAGE_KEYS(tutorial_stage, "the tutorial stage", "Beginner_Way", "Beginner_Weapon", "Beginner_Again",
                       "Beginner_Use_Boss");
