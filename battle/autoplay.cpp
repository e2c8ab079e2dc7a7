#include "battle/autoplay.h"

#include <limits>

#include "battle/battle_keys.h"
#include "battle/buff_choice_panel.h"
#include "battle/enemy.h"
#include "battle/game_play_manager.h"
#include "engine/time.h"
#include "engine/ui/ui_click.h"
#include "persistence/save_manager.h"

namespace detail_autoplay {

// A click where the button is on screen, as a player's; a button that cannot be reached
// (covered, hidden) is not pressed.
void Press(engine::Button* b) {
  if (b && b->interactable && b->gameObject()->activeInHierarchy()) engine::ui_click::Click(b);
}

// The key that stands for a button, when the bot plays with the keyboard.
void Key(engine::KeyCode k) { engine::ui_click::Tap(k); }

// How far along the lane the front monster of each lane is (0 at the entry, 1 at the player).
void LaneThreat(GamePlayManager& gm, float out[3], int counts[3]) {
  const float length = gm.LaneLength();
  for (int k = 0; k < 3; ++k) {
    out[k] = -1.f;
    counts[k] = 0;
    if (k >= static_cast<int>(gm.EnemyPoints.size()) || !gm.EnemyPoints[k]) continue;
    engine::Transform* anchor = gm.EnemyPoints[k].get();
    const float x0 = anchor->position().x;
    auto visit = [&](engine::Transform* t) {
      engine::GameObject* g = t->gameObject();
      if (!g->activeInHierarchy()) return;
      Stetas* st = g->GetComponent<Stetas>();
      if (!st || st->Hp <= 0 || g->tag != "Enemy") return;
      counts[k] += 1;
      out[k] = std::max(out[k], (t->position().x - x0) / length);
    };
    for (engine::Transform* c : anchor->children()) {
      if (c->gameObject()->GetComponent<Stetas>()) visit(c);
      else
        for (engine::Transform* m : c->children()) visit(m);
    }
  }
}

}  // namespace detail_autoplay

void BattleAutoplay::Update() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !gm->ready || gm->ended || !gm->player) return;

  // A buff offer holds the game: take the first buff.
  if (gm->skillPanel && gm->skillPanel->activeInHierarchy()) {
    if (offerSeen_ < 0.f) offerSeen_ = engine::Time::unscaledTime;
    if (engine::Time::unscaledTime - offerSeen_ < offerSeconds) return;
    offerSeen_ = -1.f;
    if (chooseBuff && chooseBuff(gm->skillPanel.get())) return;
    if (auto* panel = gm->skillPanel->GetComponent<BuffChoicePanel>()) {
      if (!panel->options.empty() && panel->options[0]) detail_autoplay::Press(panel->options[0].get());
      else panel->Choose(0);
    } else {
      gm->skillPanel->SetActive(false);
      engine::Time::timeScale = 1.f;
    }
    return;
  }
  if (engine::Time::timeScale == 0.f) return;
  if (engine::ui_click::Busy()) return;  // the last presses are still on their way
  if (engine::Time::time < nextThink_) return;
  nextThink_ = engine::Time::time + thinkSeconds;

  float threat[3];
  int counts[3];
  detail_autoplay::LaneThreat(*gm, threat, counts);
  int lane = gm->player->Lane();
  int best = lane;
  for (int k = 0; k < 3; ++k)
    if (threat[k] > threat[best] + 0.05f) best = k;
  // A boss on the field is the target unless something is about to reach the player.
  if (gm->TargetBoss && gm->TargetBoss->activeInHierarchy())
    // Bosses number their lane 1-3.
    if (Stetas* bs = gm->TargetBoss->GetComponent<Stetas>(); bs && bs->Hp > 0 && bs->roadNo >= 1 && bs->roadNo <= 3)
      if (threat[best] < 0.75f) {
        best = bs->roadNo - 1;
        threat[best] = std::max(threat[best], 0.5f);
      }
  const ControlleMode mode =
      SaveManager::instance ? SaveManager::instance->saveData.controlleMode : ControlleMode::nothing;

  // Buy a draw while the field is calm: nothing is past the middle of any lane.
  Player& p = *gm->player;
  const float maxThreat = std::max({threat[0], threat[1], threat[2]});
  if (p.mp >= gm->BuffCost && gm->BuffCost > 0 && maxThreat < 0.5f) {
    if (useKeys) detail_autoplay::Key(BattleKeys::Bindings().Key("buff"));
    else detail_autoplay::Press(gm->BuffButton.get());
    return;
  }
  if (threat[best] < 0.f) return;  // nothing to shoot at

  // The item with the most attack for its MP; a cheaper one only when a monster is close.
  int slot = -1, cheapest = -1;
  float bestValue = -1.f, cheapCost = 1e9f;
  for (size_t i = 0; i < gm->SkillButtonLists.size(); ++i) {
    auto& b = gm->SkillButtonLists[i];
    if (!b || !b->iteamData || !b->gameObject()->activeInHierarchy()) continue;
    const SO_Iteam& it = *b->iteamData;
    const float cost = std::max(it.Mp, 1.f);
    // Summons and sturdy weapons strike more than once.
    const float hits = it.type == ReadCsv::IteamType::召喚 ? 3.f : std::max(1.f, std::min(it.Hp, 3.f));
    const float value = it.Atk * hits / cost;
    if (value > bestValue) {
      bestValue = value;
      slot = static_cast<int>(i);
    }
    if (cost < cheapCost) {
      cheapCost = cost;
      cheapest = static_cast<int>(i);
    }
  }
  if (slot < 0) return;
  if (gm->SkillButtonLists[slot]->iteamData->Mp > p.mp) {
    // Saving for the better item, or for a draw while the monsters are far.
    if (threat[best] < 0.6f || cheapest < 0 || gm->SkillButtonLists[cheapest]->iteamData->Mp > p.mp) return;
    slot = cheapest;
  }
  auto skill = [&](int i) {
    if (useKeys) detail_autoplay::Key(BattleKeys::Bindings().Key("skill" + std::to_string(i + 1)));
    else detail_autoplay::Press(gm->SkillButtonLists[i]->IteanButton.get());
  };
  auto toLane = [&](int k) {
    if (k >= static_cast<int>(gm->PlayerButtons.size())) return;
    if (useKeys) detail_autoplay::Key(BattleKeys::Bindings().Key("lane" + std::to_string(k + 1)));
    else detail_autoplay::Press(gm->PlayerButtons[k].get());
  };
  if (mode == ControlleMode::modeB) {
    if (slot < 0) return;
    skill(slot);
    toLane(best);
    return;
  }
  if (best != lane) toLane(best);
  if (slot >= 0) skill(slot);
}
