// The wave banner and the stand-in buff choice screen.
#include <vector>

#include "battle/battle_trace.h"
#include "battle/boss.h"
#include "battle/buff_choice_panel.h"
#include "battle/game_play_manager.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/time.h"

// For a boss banner the number is the boss's, not the wave's; CreateBoss passes it that way. The
// copy needs no owner, because IEMove destroys it at the end.
void WaveManager::SetWave(int no, WaveView::Type type) {
  engine::Debug::Log("Wave: " + std::to_string(no));
  if (!waveViewPerfab) return;
  // One banner at a time: a new one (the boss's) takes the place of one still on screen.
  HideBanners();
  engine::GameObject* banner = engine::Instantiate(waveViewPerfab.get(), transform());
  if (auto* v = banner->GetComponent<WaveView>()) v->SetWave(no, type);
}

// Walks a copy of the child list, so destroying a banner cannot disturb the loop. The template is
// skipped because it may hang under this same transform.
void WaveManager::HideBanners() {
  std::vector<engine::Transform*> shown(transform()->children().begin(), transform()->children().end());
  for (engine::Transform* t : shown)
    if (t->gameObject() != waveViewPerfab.get() && t->gameObject()->activeSelf()) engine::Destroy(t->gameObject());
}

void WaveView::SetWave(int no, Type type) {
  ViewPos = transform()->localPosition;
  // The banner stands at the top of the screen: it comes from above, away from the lanes.
  NoViewPos = ViewPos + engine::Vector3{0, 150, 0};
  gameObject()->SetActive(true);
  if (type == Type::boss) {
    if (viewObjs.size() > 0 && viewObjs[0]) viewObjs[0]->SetActive(false);
    if (BossWave) BossWave->SetActive(true);
    if (BossWave && BossInit::instance)
      if (auto* raw = BossWave->GetComponentInChildren<engine::RawImage>(true)) {
        // Textures are keyed by the boss number as text, so boss 3 looks up "3"; without an entry
        // the image keeps the texture it has.
        auto it = BossInit::instance->texTure.find(std::to_string(no));
        if (it != BossInit::instance->texTure.end()) raw->texture = it->second;
      }
    if (viewObjs.size() > 1 && viewObjs[1]) viewObjs[1]->SetActive(true);
  } else {
    if (viewObjs.size() > 1 && viewObjs[1]) viewObjs[1]->SetActive(false);
    if (WaveViewText) WaveViewText->text = std::to_string(no);
    if (viewObjs.size() > 0 && viewObjs[0]) viewObjs[0]->SetActive(true);
  }
  // Two slides running at once would both write localPosition, so the earlier one is stopped
  // first.
  if (move) StopRoutine(move);
  move = StartRoutine(IEMove());
}

engine::Routine WaveView::IEMove() {
  transform()->localPosition = NoViewPos;
  // A tenth of the remaining way is covered per frame, so after 20 frames about 12% is left, some
  // 18 of the 150 units. The assignment after the loop closes that gap.
  for (int i = 0; i < 20; ++i) {
    co_await engine::NextFrame();
    transform()->localPosition += (ViewPos - transform()->localPosition) * 0.1f;
  }
  transform()->localPosition = ViewPos;
  co_await engine::WaitSeconds(2.f);
  for (int i = 0; i < 20; ++i) {
    co_await engine::NextFrame();
    transform()->localPosition += (NoViewPos - transform()->localPosition) * 0.1f;
  }
  transform()->localPosition = NoViewPos;
  engine::Destroy(gameObject());
}

void BuffChoicePanel::Awake() {
  for (size_t i = 0; i < options.size(); ++i) {
    if (!options[i]) continue;
    // Captured by value, since the listener runs long after the loop variable is gone.
    const int index = static_cast<int>(i);
    options[i]->onClick.AddListener([this, index] { Choose(index); });
  }
}

void BuffChoicePanel::OnEnable() {
  // Show raises showing_ before it activates the panel, so the buttons it has just set up are not
  // hidden again here.
  if (showing_) return;
  for (auto& o : options)
    if (o) o->gameObject()->SetActive(false);
}

void BuffChoicePanel::Show(const std::vector<std::string>& names) {
  showing_ = true;
  offered = names;
  chosen = -1;
  for (size_t i = 0; i < optionTexts.size(); ++i)
    if (optionTexts[i]) optionTexts[i]->text = i < names.size() ? names[i] : std::string();
  // Three names light the first three buttons. An empty offer lights them all, because a click is
  // what closes the panel and restarts time.
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i]) options[i]->gameObject()->SetActive(i < names.size() || names.empty());
  gameObject()->SetActive(true);
}

void BuffChoicePanel::Choose(int index) {
  chosen = index;
  if (index >= 0 && index < static_cast<int>(offered.size())) {
    engine::Debug::Log("buff chosen: " + offered[index]);
    BattleTrace::CountBuffTaken(offered[index]);
  }
  gameObject()->SetActive(false);
  engine::Time::timeScale = 1.f;
}
