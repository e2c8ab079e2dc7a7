/*
 * Keeps the player's battle numbers and the item buttons that depend on them. Player::Init turns
 * the chosen character row and rank into HP, MP and attack, then starts MpUpdate, which adds MP in
 * steps and calls ResetPlayerMp to redraw the bar and dim the buttons the MP cannot cover.
 * ResetPlayerHp does the same for HP and also decides defeat, after which CheckHpFlag keeps it
 * idle until Revive. IteamUI prepares the templates and pools of one item and hands that item to
 * GamePlayManager::Skill when chosen. The small components at the end size the camera, align
 * objects with a target and log what a press hits.
 */
#include "battle/player.h"

#include <cmath>

#include "battle/battle_trace.h"
#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "data/read_csv.h"
#include "engine/render.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/physics.h"
#include "engine/ui/event_system.h"
#include "engine/ui/palette.h"
#include "persistence/save_manager.h"

using engine::Debug;

namespace detail_player {

// A negative ClearStage marks the tutorial; without a save manager it counts as not running.
bool Tutorial() { return SaveManager::instance && SaveManager::instance->saveData.ClearStage < 0; }

ControlleMode Mode() {
  return SaveManager::instance ? SaveManager::instance->saveData.controlleMode : ControlleMode::nothing;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
float RoundEven(double v) { return static_cast<float>(std::nearbyint(v)); }

}  // namespace detail_player

// ---- player ----

void Player::Awake() {
  if (!stetas)
    if (auto* s = gameObject()->GetComponent<Stetas>()) stetas = engine::Ref<Stetas>(s);
}

// The lane is read from the hierarchy, not stored: it is the sibling index of the point the player
// is parented to, so changing the parent changes the lane. Without a parent it is 1.
int Player::Lane() {
  engine::Transform* p = transform()->parent();
  return p ? p->GetSiblingIndex() : 1;
}

bool Player::Init() {
  GamePlayManager* gm = GamePlayManager::instance;
  SaveManager* save = SaveManager::instance;
  ReadCsv::ContentError err;
  err.table = "Csv/Charater";
  if (!gm || !save || save->TargetCharater.empty()) {
    err.message = "no character chosen for the battle";
    gm->FailSetup(err);
    return false;
  }
  int no = 0;
  if (!ReadCsv::ParseIntText(save->TargetCharater[0], no) || no < 1) {
    err.column = 0;
    err.message = "not a character number: \"" + save->TargetCharater[0] + "\"";
    gm->FailSetup(err);
    return false;
  }
  // ReadCharaterRow takes a table and a row index, so the saved row is placed at index `no` of an
  // otherwise empty table. Character 3 gives four rows with only the last one filled.
  ReadCsv::Table t(no + 1);
  t[no] = save->TargetCharater;
  auto row = ReadCsv::ReadCharaterRow(t, no);
  if (!row) {
    gm->FailSetup(row.error());
    return false;
  }
  const float rank = static_cast<float>(save->targetRank);
  const int level = save->targetCharaterLevel;

  mpMaxAdd = 0;
  if (gm->PlayerPoints.size() > 1 && gm->PlayerPoints[1]) {
    transform()->SetParent(gm->PlayerPoints[1].get(), false);
    transform()->localPosition = {0, 0, 0};
  }
  const std::string model = "Player/player_" + std::to_string(row->no);
  engine::GameObject* tmpl = battle_util::Template(model);
  if (!tmpl) {
    err.row = no;
    err.column = 0;
    err.message = "missing character template " + model;
    gm->FailSetup(err);
    return false;
  }
  engine::GameObject* body = engine::Instantiate(tmpl, transform());
  body->SetActive(true);
  if (auto* a = body->GetComponentInChildren<engine::Animator>(true)) animator = engine::Ref<engine::Animator>(a);

  // The player data is created on first use, since a Stetas can arrive without any; the lines
  // below and MpUpdate work on this one object.
  if (!stetas->player) stetas->player = std::make_shared<SO_Player>();
  SO_Player& p = *stetas->player;
  p.PlayerName = row->name;
  // Rank scales the base value linearly: 100 HP with 0.5 per rank at rank 2 becomes (0.5 * 2 + 1)
  // * 100 = 200. MP and attack follow the same pattern, with MP also rounded.
  const float hp = (row->hpPerRank * rank + 1.f) * static_cast<float>(row->hp);
  p.Hp = stetas->Hp = stetas->HpMax = hp;
  tmpBaseMPMax = detail_player::RoundEven((row->mpPerRank * rank + 1.f) * static_cast<float>(row->mp));
  // The opening MP are 30% of the unranked base: a row with 100 MP starts at 30 even when rank has
  // raised the maximum.
  mp = static_cast<float>(row->mp) * 0.3f;
  mpMax = tmpBaseMPMax;
  p.REC = row->REC;
  mpUp = 0;
  p.Atk = (row->atkPerRank * rank + 1.f) * static_cast<float>(row->atk);
  // One skill is added per character level, in row order, and never more than five.
  for (int i = 0; i < level && i <= 4; ++i) {
    const auto& s = row->skills[i];
    if (gm->playerSkillManager) gm->playerSkillManager->AddSkill(s.kind, s.x, s.y);
  }
  // Catches a setup failure already recorded on the manager before the display and the
  // regeneration start.
  if (gm->setupFailed) return false;
  // The display goes live first so the opening values are shown.
  CheckHpFlag = true;
  ResetPlayerHp();
  ResetPlayerMp();
  StartRoutine(MpUpdate());
  return true;
}

// Call this after changing Hp: it clamps the value, redraws the panel and ends the battle at zero.
// While CheckHpFlag is false it does nothing, so the defeat below runs once and not again on later
// hits.
void Player::ResetPlayerHp() {
  if (!CheckHpFlag || !stetas) return;
  GamePlayManager* gm = GamePlayManager::instance;
  stetas->Hp = std::clamp(stetas->Hp, 0.f, stetas->HpMax);
  // The tutorial cannot be lost: HP of 0 are lifted to 1 before the panel and the defeat check see
  // them.
  if (detail_player::Tutorial() && stetas->Hp == 0.f) stetas->Hp = 1.f;
  if (gm && gm->infoPanel) {
    if (gm->infoPanel->PlayerHpText)
      gm->infoPanel->PlayerHpText->text = std::to_string(static_cast<long long>(stetas->Hp)) + " / " +
                                          std::to_string(static_cast<long long>(stetas->HpMax));
    if (gm->infoPanel->PlayerHpImage)
      gm->infoPanel->PlayerHpImage->fillAmount = stetas->HpMax > 0 ? stetas->Hp / stetas->HpMax : 0.f;
  }
  if (stetas->Hp <= 0) {
    engine::Time::timeScale = 0.f;
    battle_util::PlaySE("Stage_GameOver");
    CheckHpFlag = false;
    if (gm) gm->EndBattle("lose");
  }
}

void Player::Revive() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (gm && gm->GameOver) gm->GameOver->SetActive(false);
  stetas->Hp = stetas->HpMax;
  // Must be set before ResetPlayerHp, which returns at once while the flag is down; HP are
  // refilled first so that the call does not end the battle again.
  CheckHpFlag = true;
  ResetPlayerHp();
  // The loss paused the battle; the revive window counts game time, so it must run again.
  engine::Time::timeScale = 1.f;
  if (gm) gm->StartRoutine(gm->IEMpNoCost());
}

// The first point speaks for the whole list: if it already has the wanted state, nothing is
// touched. The points must therefore be switched together, and a list whose first entry is null is
// left alone.
void Player::ActivatePoints(const std::vector<engine::Ref<engine::GameObject>>& points, bool isActive) {
  if (points.empty() || !points[0] || points[0]->activeSelf() == isActive) return;
  for (auto& p : points)
    if (p) p->SetActive(isActive);
}

void Player::ResetPlayerMp() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm) return;
  if (gm->infoPanel) {
    if (gm->infoPanel->PlayerMpText)
      gm->infoPanel->PlayerMpText->text = std::to_string(static_cast<long long>(mp)) + " / " +
                                          std::to_string(static_cast<long long>(mpMax));
    if (gm->infoPanel->PlayerMpImage) gm->infoPanel->PlayerMpImage->fillAmount = mpMax > 0 ? mp / mpMax : 0.f;
  }
  // The points show only at full MP; modeA uses the skill points and every other mode the way
  // points.
  ActivatePoints(detail_player::Mode() == ControlleMode::modeA ? gm->skillPoint : gm->wayPoint, mp >= mpMax);
  for (auto& b : gm->SkillButtonLists)
    if (b && b->iteamData) b->ShowCastable(mp >= b->iteamData->Mp);
  const bool afford = mp >= gm->BuffCost;
  // SetActive is called only on a change, because this method runs on every regeneration step.
  if (gm->BuffCostParticles && gm->BuffCostParticles->activeSelf() != afford) gm->BuffCostParticles->SetActive(afford);
  if (gm->colors.size() >= 2)
    for (auto& img : gm->BuffCostImage)
      if (img) img->color = afford ? gm->colors[0] : gm->colors[1];
}

engine::Routine Player::MpUpdate() {
  GamePlayManager* gm = GamePlayManager::instance;
  while (gameObject()->activeInHierarchy()) {
    co_await engine::WaitSeconds(0.1f);
    if (mp >= mpMax || !gm || !stetas || !stetas->player) continue;
    // Each buff adds 20% to both the maximum and the regeneration. With two buffs f is 1.4, so a
    // base of 100 gives a maximum of 140 plus mpMaxAdd.
    const double f = gm->buffCount * 0.2 + 1.0;
    mpMax = static_cast<float>(static_cast<long long>(std::nearbyint(f * tmpBaseMPMax) + mpMaxAdd));
    // REC is an amount per second, divided by 10 for the 0.1 second step. REC 5 with mpUp 100 and
    // no buffs adds 5 * 2 / 10 = 1 MP per step.
    mp += static_cast<float>(f * (stetas->player->REC * (mpUp / 100.f + 1.f)) / 10.0);
    if (mp > mpMax) mp = mpMax;
    ResetPlayerMp();
  }
}

// ---- skill buttons ----

bool IteamUI::Init(std::shared_ptr<SO_Iteam> data) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!IteanButton)
    if (auto* b = gameObject()->GetComponent<engine::Button>()) IteanButton = engine::Ref<engine::Button>(b);
  tmpIteamData = data;
  // An empty slot is not an error: the button is hidden and setup goes on.
  if (!data || !gm) {
    gameObject()->SetActive(false);
    return true;
  }
  auto table = ReadCsv::MyReadCSV::Read("Csv/Iteam");
  if (!table) {
    gm->FailSetup(table.error());
    return false;
  }
  if (auto row = ReadCsv::FindIteamByNo(*table, data->ItemNo)) {
    // The row is written into `data` before the template is looked up and before the button takes
    // its copy below, so both see the table's values.
    ReadCsv::ApplyIteamRow(*row, *data);
    engine::GameObject* tmpl = battle_util::Template(data->IteamPerfab);
    if (!tmpl) {
      ReadCsv::ContentError e;
      e.table = "Iteam/PlayerItem/" + data->IteamName;
      e.message = "IteamPerfab: missing template " + data->IteamPerfab;
      gm->FailSetup(e);
      return false;
    }
    // The resized copy stays inactive and serves as the item's template under its name; the shared
    // original keeps its scale.
    engine::GameObject* scaled = engine::Instantiate(tmpl, gm->iteamGround_Boss ? gm->iteamGround_Boss->transform() : nullptr);
    scaled->SetActive(false);
    scaled->transform()->localScale = scaled->transform()->localScale * row->size;
    // For this type the first child is scaled a second time on top of its parent, so size 1.5
    // makes it 2.25 times as large as in the original template.
    if (data->type == ReadCsv::IteamType::魔法 && scaled->transform()->childCount() > 0) {
      auto* c = scaled->transform()->GetChild(0);
      c->localScale = c->localScale * row->size;
    }
    gm->itemTemplates[data->IteamName] = engine::Ref<engine::GameObject>(scaled);
    if (!data->BullotPerfab.empty()) {
      engine::GameObject* btmpl = battle_util::Template(data->BullotPerfab);
      if (!btmpl) {
        ReadCsv::ContentError e;
        e.table = "Iteam/PlayerItem/" + data->IteamName;
        e.message = "BullotPerfab: missing template " + data->BullotPerfab;
        gm->FailSetup(e);
        return false;
      }
      // Projectiles get item data of their own: HP and speed come from the row's projectile
      // columns and attack from the item. The five copies made below share this one object.
      auto b = std::make_shared<SO_Iteam>();
      b->Hp = row->bullotHp;
      b->Atk = data->Atk;
      b->Speed = row->bullotSpeed;
      b->ItemNo = data->ItemNo;
      b->IteamPerfab = data->BullotPerfab;
      b->IteamName = btmpl->name + "子彈";
      b->type = ReadCsv::IteamType::武具;
      gm->bullotItems[data->IteamName] = b;
      engine::GameObject* holder = gm->iteamGround_Player.get();
      // The pool is found by name, so items with the same projectile use one holder, and each adds
      // five copies to it.
      engine::Transform* pool = holder->transform()->Find(b->IteamName + "物件池");
      if (!pool) {
        auto* obj = engine::GameObject::Create(b->IteamName + "物件池", holder->transform());
        pool = obj->transform();
      }
      battle_util::RegisterStageSound("Weapon_" + std::to_string(data->ItemNo) + "_Throw");
      for (int i = 0; i < 5; ++i) {
        engine::GameObject* copy = engine::Instantiate(btmpl, pool);
        copy->SetActive(false);
        copy->name = b->IteamName;
        if (auto* st = copy->GetComponent<Stetas>()) st->iteam = b;
      }
    }
  }
  // The button works on a copy, so rounding the cost in RefreshUI does not reach `data`, which
  // tmpIteamData still points to.
  iteamData = std::make_shared<SO_Iteam>(*data);
  if (IteamImage) IteamImage->sprite = data->IteamImage;
  gameObject()->SetActive(true);
  battle_util::RegisterStageSound("Weapon_" + std::to_string(data->ItemNo) + "_Throw");
  battle_util::RegisterStageSound("Weapon_" + std::to_string(data->ItemNo) + "_attack");
  RefreshUI();
  for (int i = 0; i < 5; ++i) gm->CreateIteamInit(*iteamData, gm->iteamGround_Player.get());
  if (shadowObj) shadowObj->SetActive(false);
  if (detail_player::Tutorial() && IteanButton) IteanButton->interactable = false;
  if (IteanButton) IteanButton->onClick.AddListener([this] { Click(); });
  return true;
}

// In modeB a click only selects the item. In the other modes it is used at once; SetSkill takes no
// argument, so the item has to be in gm->Skill first.
void IteamUI::Click() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !iteamData) return;
  if (detail_player::Mode() == ControlleMode::modeB) {
    SetFirst();
    return;
  }
  gm->Skill = iteamData;
  gm->SetSkill();
}

void IteamUI::SetFirst() {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !iteamData || detail_player::Mode() != ControlleMode::modeB) return;
  // Every button is shaded first and this one cleared afterwards; the other way round, the loop
  // would shade it again if it is in the list.
  for (auto& b : gm->SkillButtonLists)
    if (b && b->shadowObj) b->shadowObj->SetActive(true);
  if (shadowObj) shadowObj->SetActive(false);
  gm->Skill = iteamData;
}

void IteamUI::ShowCastable(bool castable) {
  // The cost reads in the display palette's MP colour (the colour-blind option switches it) and
  // in red while the MP fall short.
  if (castable == castable_ && paletteRevision_ == engine::Palette::revision) return;
  castable_ = castable;
  paletteRevision_ = engine::Palette::revision;
  if (IteamImage) IteamImage->color = castable ? engine::Color::white() : engine::Color{0.45f, 0.45f, 0.45f, 0.7f};
  if (SkillLimitText)
    SkillLimitText->color = castable ? engine::Palette::Of(engine::Meaning::Mp) : engine::Color{1.f, 0.45f, 0.4f, 1.f};
}

void IteamUI::RefreshUI() {
  if (!iteamData) return;
  // The stored cost is rounded, not just the text, so the number shown is the one ResetPlayerMp
  // compares with the MP.
  iteamData->Mp = static_cast<float>(std::nearbyint(iteamData->Mp));
  if (SkillLimitText) SkillLimitText->text = std::to_string(static_cast<int>(iteamData->Mp));
}

// ---- layout helpers ----

void CameraSizeChange::Awake() {
  engine::Camera* cam = mainCamera ? mainCamera->GetComponent<engine::Camera>() : engine::Camera::main();
  if (!cam) return;
  const float w = static_cast<float>(engine::Screen::width);
  const float h = static_cast<float>(engine::Screen::height);
  if (w <= 0) return;
  // Fits the view to the background's width, less a margin of 0.6. orthographicSize is half the
  // visible height, hence the 0.5: at 1920 x 1080 it is 17.2 * 1080 / 1920 * 0.5 = 4.8375.
  orthoSize = (backgroundWidth - 0.6f) * h / w * 0.5f;
  cam->orthographicSize = orthoSize;
}

void GetWorldPos::OnEnable() {
  if (!targetObj) return;
  transform()->SetPosition(targetObj->position());
  // Here z is cleared relative to the parent, while GetWaveTextPos clears it in world space. Both
  // align once per enabling and do not follow the target afterwards.
  engine::Vector3 lp = transform()->localPosition;
  transform()->localPosition = {lp.x, lp.y, 0};
}

void GetWaveTextPos::OnEnable() {
  if (!targetObj) return;
  engine::Vector3 p = targetObj->position();
  transform()->SetPosition({p.x, p.y, 0});
}

void MouseManager::Awake() {
  // The pointer is left free: on a desktop it must be able to leave the window.
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
}

// A duplicate removed by Awake must not clear the pointer to the manager that stays.
void MouseManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void MouseManager::Update() {
  if (!engine::Input::GetMouseButtonDown(0)) return;
  engine::Camera* cam = battle_util::MainCamera();
  if (!cam) return;
  engine::Vector3 w = cam->ScreenToWorldPoint({engine::Input::mouseX(), engine::Input::mouseY(), 0.f});
  for (engine::Collider2D* c : engine::Physics2D::OverlapPointAll({w.x, w.y})) Debug::Log(c->gameObject()->name);
}

bool MouseManager::InterUI() { return engine::EventSystem::IsPointerOverGameObject(); }
