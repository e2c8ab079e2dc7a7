/*
 * Works out attack values, applies damage to a fighter and shows the result. The three damage
 * entries differ in scaling and in whether a number pops up; all of them end in ApplyHit, which
 * reports the hit, lowers Hp, plays the effects and redraws the bars. ApplyHit itself removes
 * nobody when Hp reaches zero. The numbers come from DamageManager, which moves a prepared text
 * onto the canvas, where DamageText raises it, fades it and destroys it.
 */
#include "battle/stetas.h"

#include <cmath>

#include "battle/battle_trace.h"
#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/animator.h"
#include "engine/sprite.h"
#include "engine/ui/palette.h"

namespace detail_stetas {

void ShowBar(Stetas& s, bool show) {
  if (s.hpBar && s.hpBar->gameObject()->activeSelf() != show) s.hpBar->gameObject()->SetActive(show);
  if (s.hpBarSprite && s.hpBarSprite->gameObject()->activeSelf() != show) s.hpBarSprite->gameObject()->SetActive(show);
}

void FillBar(Stetas& s, float fill) {
  if (s.hpBar) s.hpBar->fillAmount = fill;
  if (s.hpBarSprite) {
    // The bar shrinks from its right end, like a horizontal fill; its back (a child) stays put.
    // High contrast draws it taller on a black back; its colour is the palette's either way.
    static constexpr float kWidth = 0.9f, kHeight = 0.16f, kBackHeight = 0.24f;
    const bool strong = engine::Palette::highContrast;
    // Clamped because Hp can fall below zero, which would give the sprite a negative width.
    const float f = std::clamp(fill, 0.f, 1.f);
    s.hpBarSprite->size = {kWidth * f, kHeight * (strong ? 1.5f : 1.f)};
    engine::Vector3 p = s.hpBarSprite->transform()->localPosition;
    // Moving the centre by half the lost width keeps the left end fixed. At half HP the bar is
    // 0.45 wide and its centre sits at -0.225, so the left end stays at -0.45 as when full; the
    // back gets +0.225 to cancel the shift.
    p.x = -kWidth * (1.f - f) * 0.5f;
    s.hpBarSprite->transform()->localPosition = p;
    for (engine::Transform* back : s.hpBarSprite->transform()->children()) {
      engine::Vector3 b = back->localPosition;
      b.x = -p.x;
      back->localPosition = b;
      if (auto* sr = back->gameObject()->GetComponent<engine::SpriteRenderer>()) {
        sr->size.y = kBackHeight * (strong ? 1.5f : 1.f);
        sr->color = strong ? engine::Palette::Of(engine::Meaning::HpBack) : engine::Color::white();
      }
    }
  }
}

}  // namespace detail_stetas

// The character's attack is scaled by the item's attack as a percentage. Character attack 200 with
// atkUp 50 gives 300; an item with attack 50 and atkUp 50 gives 0.5 * 1.5 = 0.75, so the result is
// 225. A missing item counts as attack 0 and yields 0.
int Stetas::WeaponAtkChange(Stetas& s) {
  float charAtk = 0, atkUp = 0;
  if (auto* gm = GamePlayManager::instance) {
    if (Player* p = gm->player.get()) {
      atkUp = p->AtkUp;
      if (p->stetas && p->stetas->player) charAtk = p->stetas->player->Atk;
    }
  }
  float itemAtk = s.iteam ? s.iteam->Atk : 0.f;
  float itemAtkUp = s.iteam ? s.iteam->atkUp : 0.f;
  float a = charAtk * ((atkUp + s.temporaryAtkUp) / 100.f + 1.f) *
            (itemAtk / 100.f * (itemAtkUp / 100.f + 1.f));
  // The buff factor is a whole number before it multiplies.
  return static_cast<int>(a) * static_cast<int>(s.BuffAtkUp / 100.f + 1.f);
}

void Stetas::TakeDamage(float damage, float dd, const std::string& objParticle,
                        engine::GameObject* damageObj) {
  // `dd` is a percentage on top of the damage: 10 damage with dd 50 becomes 15. At dd -100 the
  // factor is held at 0.01, giving 0.1, and the outer limit raises that to the minimum of 1.
  float e = std::max(std::max(dd / 100.f + 1.f, 0.01f) * damage, 1.f);
  ApplyHit(e, true, objParticle, damageObj);
}

// Shows no number; TakeDamage2 is the same hit with one.
void Stetas::TakeDamage(float damage, const std::string& objParticle, engine::GameObject* damageObj) {
  ApplyHit(std::max(damage, 1.f), false, objParticle, damageObj);
}

void Stetas::TakeDamage2(float damage, const std::string& objParticle, engine::GameObject* damageObj) {
  ApplyHit(std::max(damage, 1.f), true, objParticle, damageObj);
}

void Stetas::ApplyHit(float e, bool show, const std::string& objParticle,
                      engine::GameObject* damageObj) {
  GamePlayManager* gm = GamePlayManager::instance;
  const bool enemySide = gameObject()->tag == "Enemy";
  if (enemySide && gm) {
    // The full hit is counted, even the part that exceeds the HP left.
    gm->DamageCount(e);
    gm->DamageInvoked(damageObj);
  }
  if (show && gm && gm->damageManager) gm->damageManager->Damage(gameObject(), static_cast<int>(e));
  Hp -= e;
  if (enemySide) {
    BattleTrace::stats.damage_dealt += e;
    // Set before the trace entry below, which writes this hit's slot counted from 1.
    lastHitSlot = BattleTrace::CountHit(damageObj, e);
  }
  if (BattleTrace::IsOpen()) {
    nlohmann::ordered_json f;
    f["target"] = gameObject()->name;
    f["source"] = damageObj ? damageObj->name : std::string();
    f["damage"] = e;
    f["hp"] = Hp;
    if (enemySide) f["slot"] = lastHitSlot + 1;
    BattleTrace::Write("hit", std::move(f));
  }
  if (!objParticle.empty())
    battle_util::SpawnEffect(objParticle, transform()->parent(), transform()->position());
  // The figure (the sprite that is posed, not its bars) flashes and is pushed back as it is drawn.
  for (engine::SpriteRenderer* sr : gameObject()->GetComponentsInChildren<engine::SpriteRenderer>())
    if (sr->gameObject()->GetComponent<engine::Animator>()) sr->MarkHit(enemySide ? -1.f : 1.f);
  // A boss's blow, given or taken, shakes the view (when the player has not turned it off).
  const Stetas* by = damageObj ? damageObj->GetComponent<Stetas>() : nullptr;
  if (BossHpBarFlag || (by && by->BossHpBarFlag)) engine::ScreenShake::Kick(0.12f, 0.2f);
  // The bar is hidden by HpBarInit and appears with the first hit that leaves Hp different from
  // HpMax.
  if ((hpBar || hpBarSprite) && Hp != HpMax) {
    detail_stetas::ShowBar(*this, true);
    detail_stetas::FillBar(*this, Hp / HpMax);
  }
  if (BossHpBarFlag && Hp != HpMax && gm && gm->infoPanel && gm->infoPanel->BossHpImage &&
      gm->infoPanel->BossHpImage->gameObject()->activeInHierarchy()) {
    // The boss panel must not show negative HP, so Hp itself is raised to 0 here, not only the
    // text.
    if (Hp < 0) Hp = 0;
    gm->infoPanel->BossHpImage->fillAmount = Hp / HpMax;
    if (gm->infoPanel->BossHpText)
      gm->infoPanel->BossHpText->text = std::to_string(static_cast<long long>(std::nearbyint(Hp))) +
                                        " / " +
                                        std::to_string(static_cast<long long>(std::nearbyint(HpMax)));
  }
}

void Stetas::HpBarInit() {
  // With no maximum set the bar counts as full, which also avoids dividing by zero.
  detail_stetas::FillBar(*this, HpMax > 0 ? Hp / HpMax : 1.f);
  detail_stetas::ShowBar(*this, false);
}

void Stetas::HPUpdate() {
  if (HpMax > 0) detail_stetas::FillBar(*this, Hp / HpMax);
}

// ---- damage numbers ----

void DamageManager::Init() {
  if (!damageMonoTran || !textObj) return;
  for (int i = 0; i < 10; ++i) {
    engine::GameObject* t = engine::Instantiate(textObj.get(), damageMonoTran.get());
    t->SetActive(false);
  }
}

void DamageManager::Damage(engine::GameObject* target, int damage) {
  if (!damageMonoTran || !target) return;
  // Texts leave this holder when shown and are destroyed afterwards, so it runs empty after ten
  // numbers and Init makes ten more. The second check covers an Init that had no text to copy.
  if (damageMonoTran->childCount() == 0) Init();
  if (damageMonoTran->childCount() == 0) return;
  engine::Transform* t = damageMonoTran->GetChild(0);
  if (auto* text = t->gameObject()->GetComponent<engine::Text>()) text->text = std::to_string(damage);
  GamePlayManager* gm = GamePlayManager::instance;
  t->SetParent(gm && gm->Rect ? gm->Rect.get() : nullptr, false);
  // Placed after the new parent is set, because the canvas position is relative to it, and before
  // activation, because OnEnable starts Rise, which climbs from the stored position.
  if (auto* dt = t->gameObject()->GetComponent<DamageText>()) dt->Place(target->transform()->position() + engine::Vector3{0, 0.2f, 0});
  t->gameObject()->SetActive(true);
}

void DamageManager::Close(engine::GameObject* obj) {
  if (obj) engine::Destroy(obj);
}

void DamageText::OnEnable() { move = StartRoutine(Rise()); }

// Stops the running rise, so enabling the text again does not leave two of them moving it.
void DamageText::OnDisable() { StopRoutine(move); }

void DamageText::Close() { engine::Destroy(gameObject()); }

void DamageText::Place(engine::Vector3 world) {
  worldPos = world;
  // The text lives on the canvas: its place there follows the field position it marks.
  auto* rt = gameObject()->GetComponent<engine::RectTransform>();
  engine::Camera* cam = battle_util::MainCamera();
  if (rt && cam) {
    engine::Vector3 s = cam->WorldToScreenPoint(world);
    rt->anchoredPosition = {s.x, s.y};
  } else {
    transform()->SetPosition(world);
  }
}

engine::Routine DamageText::Rise() {
  const float end = battle_util::Now() + fadeSeconds;
  auto* text = gameObject()->GetComponent<engine::Text>();
  while (gameObject()->activeInHierarchy()) {
    co_await engine::WaitFixedUpdate();
    // Place stores the raised position, so the steps add up: ten fixed updates lift the text by
    // 0.35.
    Place(worldPos + engine::Vector3{0, 0.035f, 0});
    const float left = end - battle_util::Now();
    // Opacity is the share of time left, so halfway through fadeSeconds it is 0.5.
    if (text) text->color.a = std::clamp(left / fadeSeconds, 0.f, 1.f);
    if (left <= 0) {
      Close();
      co_return;
    }
  }
}

// The countdown of `cnt` seconds begins on enabling, so an inactive copy can wait without running
// out.
void DestorySelf::OnEnable() { StartRoutine(Wait()); }

engine::Routine DestorySelf::Wait() {
  co_await engine::WaitSeconds(cnt);
  engine::Destroy(gameObject());
}
