/*
 * Connects the battle to the buff catalogue, the choice screen and the passive skills. A static
 * object calls Install, which sets two factories on GamePlayManager; one of them builds a
 * SkillShop for a battle. The shop fills its BuffManager from the table rows and hands each offer
 * to SkillPanel, whose redraw goes back to the battle. AddSummary reports the buffs and passives
 * in use.
 */
#include "skills/skills_install.h"

#include "battle/game_play_manager.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/time.h"
#include "battle/player.h"
#include "skills/buff_manager.h"
#include "skills/player_skill_manager.h"
#include "skills/skill_panel.h"

namespace detail_skills_install {

// The battle's buff shop: the catalogue lives on a BuffManager object of the battle scene.
class SkillShop : public BuffShop {
 public:
  explicit SkillShop(GamePlayManager& gm) : gm_(gm) {
    engine::GameObject* obj = engine::GameObject::Create("BuffManager", gm.transform());
    manager_ = engine::Ref<BuffManager>(obj->AddComponent<BuffManager>());
    // A SkillPanel already on the object is kept. Without a skillPanel object, Offer still draws a
    // list but shows nothing.
    if (gm.skillPanel) {
      SkillPanel* panel = gm.skillPanel->GetComponent<SkillPanel>();
      if (!panel) panel = gm.skillPanel->AddComponent<SkillPanel>();
      panel_ = engine::Ref<SkillPanel>(panel);
      GamePlayManager* g = &gm;
      panel->resetBuffList = [g] { g->ResetBuffList(); };
    }
    if (gm.SettingPanel && !gm.SettingPanel->GetComponent<GamePlaySettingPanel>())
      gm.SettingPanel->AddComponent<GamePlaySettingPanel>();
  }
  ~SkillShop() override = default;

  void SetAllSkill(const ReadCsv::Table& rows) override {
    if (!manager_) return;
    if (rows.empty()) {
      ReadCsv::ContentError e;
      e.table = "Csv/Buff";
      e.message = "the buff table is missing or empty";
      gm_.FailSetup(e);
      return;
    }
    if (auto err = manager_->SetAllSkill(rows)) gm_.FailSetup(*err);
  }

  void Offer(int count) override {
    if (!manager_) return;
    auto list = manager_->GetSkillLists(count);
    // With 50 mp and a cost of 30 this makes 80, and the sale's charge brings it back to 50.
    // SkillPanel holds the time scale at 0 while it is open, so an empty offer made then adds
    // nothing.
    if (list.empty()) {
      engine::Debug::Log("no buff left to offer");
      // The sale takes the price after the offer; an empty offer must not cost anything.
      if (gm_.player && gm_.player->mp >= gm_.BuffCost && engine::Time::timeScale != 0.f) gm_.player->mp += gm_.BuffCost;
    }
    if (panel_) panel_->SkillSet(list);
  }

  BuffManager* manager() const { return manager_.get(); }

 private:
  GamePlayManager& gm_;
  engine::Ref<BuffManager> manager_;
  engine::Ref<SkillPanel> panel_;
};

struct Installer {
  Installer() { skills::Install(); }
};

}  // namespace detail_skills_install

namespace skills {

void Install() {
  GamePlayManager::buffShopFactory = [](GamePlayManager& gm) -> std::unique_ptr<BuffShop> {
    return std::make_unique<detail_skills_install::SkillShop>(gm);
  };
  GamePlayManager::passiveFactory = [](GamePlayManager& gm) -> std::unique_ptr<PassiveSkills> {
    return std::make_unique<PlayerSkillManager>(gm);
  };
}

void AddSummary(nlohmann::ordered_json& out, const GamePlayManager* gm) {
  nlohmann::ordered_json buffs = nlohmann::ordered_json::object();
  // Both keys are written even without a manager or a battle, as an empty object and an empty
  // array.
  if (BuffManager* bm = BuffManager::instance)
    for (const auto& [name, s] : bm->BuffsDic)
      if (s.buffLevel > 0) buffs[name] = s.buffLevel;
  nlohmann::ordered_json passives = nlohmann::ordered_json::array();
  // The cast gives null for a missing or different implementation, and the array then stays empty.
  if (gm)
    if (auto* p = dynamic_cast<const PlayerSkillManager*>(gm->playerSkillManager.get()))
      for (int k : p->UsedSkillNo) passives.push_back(k);
  out["buffs"] = std::move(buffs);
  out["passives"] = std::move(passives);
}

}  // namespace skills

// Named by the library's link options so that linking the library runs the installer.
extern "C" {
int sandrift_skills_installed = 0;
}

namespace detail_skills_install {
// Its constructor runs Install during static initialisation.
const Installer installer;
}
