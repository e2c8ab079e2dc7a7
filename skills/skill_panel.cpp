/*
 * Builds and drives two battle screens: the choice of offered buffs, and the settings with the
 * list of owned buffs. SkillSet turns an offer into cards, and a click or key then leads to
 * Choose, Redraw or TakeAll, which run the buffs' actions or ask for another offer. Card i and
 * tmpBuff[i] belong together, so both are refilled for each offer. The choice screen stops the
 * battle through the global timeScale and sets it back to 1 when hidden. The settings screen makes
 * its entries on opening, destroys them on closing, and writes slider changes to the save.
 */
#include "skills/skill_panel.h"

#include <algorithm>
#include <cstdio>

#include "battle/battle_keys.h"
#include "battle/battle_trace.h"
#include "battle/battle_util.h"
#include "battle/buff_choice_panel.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/prefab_scene.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"
#include "persistence/save_manager.h"
#include "skills/buff_manager.h"
#include "ui/audio_manager.h"
#include "ui/language_change.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"

namespace detail_skill_panel {

// The copy is switched on explicitly, so it shows even if its template is kept inactive. Null
// means the template or parent is missing, and callers then go without the part.
engine::GameObject* Part(engine::Transform* parent, const std::string& prefab) {
  engine::GameObject* t = battle_util::Template(prefab);
  if (!t || !parent) return nullptr;
  engine::GameObject* o = engine::Instantiate(t, parent);
  o->SetActive(true);
  return o;
}

// Null at any stage, be it the root, the path or the component, gives null, so callers need one
// check.
template <class T>
T* At(engine::Transform* root, const std::string& path) {
  engine::Transform* t = root ? root->Find(path) : nullptr;
  return t ? t->gameObject()->GetComponent<T>() : nullptr;
}

// Finds parts by position, so the child order of the prefabs matters: a card holds name, image,
// info and key label as children 0 to 3.
template <class T>
T* Child(engine::GameObject* o, int i) {
  if (!o || o->transform()->childCount() <= i) return nullptr;
  return o->transform()->GetChild(i)->gameObject()->GetComponent<T>();
}

}  // namespace detail_skill_panel

std::string BuffNameText(const ISkill& s) {
  return LanguageManager::Text("Buff_" + std::to_string(s.data.skillNo) + "_name");
}

// Level 0 shows the bare numbers, and so does a text whose markers do not parse. For "$5$ HP",
// level 3 gives "15HP", as the character after the marker is dropped, and level 0 gives "5 HP".
std::string BuffInfoText(const ISkill& s, int level) {
  const std::string info = LanguageManager::Text("Buff_" + std::to_string(s.data.skillNo) + "_info");
  if (level <= 0) return StripBuffMarkers(info);
  auto parsed = ParseBuffInfo(info, level);
  return parsed ? *parsed : StripBuffMarkers(info);
}

// ---- choice screen ----

void SkillPanel::Awake() {
  instance = this;
  BuildParts();
}

void SkillPanel::OnDestroy() {
  // A panel that has since taken over as the instance must not be cleared by the old one going
  // away.
  if (instance == this) instance = nullptr;
}

void SkillPanel::BuildParts() {
  using detail_skill_panel::Part;
  // Awake and SkillSet both come here. A second run would add the click listeners again, and one
  // press would then redraw or take twice.
  if (partsBuilt_) return;
  partsBuilt_ = true;
  if (!container) {
    engine::GameObject* list = engine::GameObject::Create("BuffList", transform());
    auto* rect = list->AddComponent<engine::RectTransform>();  // a UI holder spanning the panel
    // Anchors at opposite corners with no extra size make the holder follow the panel's size.
    rect->anchorMin = {0.f, 0.f};
    rect->anchorMax = {1.f, 1.f};
    rect->sizeDelta = {0.f, 0.f};
    container = engine::Ref<engine::Transform>(list->transform());
  }
  if (!buttonTemplate)
    if (engine::GameObject* t = battle_util::Template("Perfab/Skill/BuffButton"))
      buttonTemplate = engine::Ref<engine::GameObject>(t);
  // One missing button is enough to bring in the prefab, and whatever it contains then replaces
  // both button references and the notice.
  if (!redrawButton || !takeAllButton) {
    if (engine::GameObject* extras = Part(transform(), "Perfab/Skill/SkillPanelButtons")) {
      if (auto* b = detail_skill_panel::At<engine::Button>(extras->transform(), "Redraw"))
        redrawButton = engine::Ref<engine::Button>(b);
      if (auto* b = detail_skill_panel::At<engine::Button>(extras->transform(), "TakeAll"))
        takeAllButton = engine::Ref<engine::Button>(b);
      if (auto* t = detail_skill_panel::At<engine::Text>(extras->transform(), "Notice"))
        noticeText = engine::Ref<engine::Text>(t);
    }
  }
  if (redrawButton) redrawButton->onClick.AddListener([this] { Redraw(); });
  if (takeAllButton) takeAllButton->onClick.AddListener([this] { TakeAll(); });
  // The scene's stand-in options give way to the buttons made per offer.
  if (auto* stand = gameObject()->GetComponent<BuffChoicePanel>())
    for (auto& o : stand->options)
      if (o) o->gameObject()->SetActive(false);
}

void SkillPanel::OnEnable() {
  engine::Time::timeScale = 0.f;
  // The stand-in screen on this object hides its options when it is shown; they are this offer's.
  for (auto& b : buttons)
    if (b) b->SetActive(true);
}
// Hiding the panel by any route restarts the battle, not just the buttons.
void SkillPanel::OnDisable() { engine::Time::timeScale = 1.f; }

void SkillPanel::Update() {
  using engine::Input;
  using engine::KeyCode;
  // The cards take the keys of the first three skill slots.
  static constexpr const char* kCard[] = {"skill1", "skill2", "skill3"};
  engine::KeyBindings& keys = BattleKeys::Bindings();
  for (int i = 0; i < 3; ++i)
    if (keys.Down(kCard[i]) && i < static_cast<int>(buttons.size()) && buttons[i]) {
      // Marks the key press as used in this frame before the click runs, since the same keys
      // belong to the skill slots. This happens even when the card cannot be clicked.
      BattleKeys::keysTakenFrame = engine::Time::frameCount;
      if (auto* b = buttons[i]->GetComponent<engine::Button>(); b && b->interactable) b->onClick.Invoke();
      // Leaving at once matters: the click can empty `buttons`, and a second card key held down in
      // the same frame must not choose again.
      return;
    }
  // A key does only what a click could do, so the redraw key has no effect while its button is
  // hidden for an empty offer.
  auto press = [](engine::Button* b) {
    if (b && b->interactable && b->gameObject()->activeInHierarchy()) b->onClick.Invoke();
  };
  const bool redraw = keys.Down("buff_redraw");
  // Return counts only when nothing is offered, where the button merely closes the screen. With
  // cards shown it cannot take them all by accident.
  const bool takeAll = keys.Down("buff_take_all") || (tmpBuff.empty() && Input::GetKeyDown(KeyCode::Return));
  if (redraw || takeAll) BattleKeys::keysTakenFrame = engine::Time::frameCount;
  if (redraw) press(redrawButton.get());
  else if (takeAll) press(takeAllButton.get());
}

// The pointers are kept until the next offer, so the ISkill objects must live that long, and none
// may be null because the card texts read them unchecked.
void SkillPanel::SkillSet(const std::vector<ISkill*>& list) {
  BuildParts();  // the first offer may come while the panel is still hidden and asleep
  ClearButtons();
  tmpBuff.clear();
  engine::Time::timeScale = 0.f;
  const int n = static_cast<int>(list.size());
  for (int i = 0; i < n; ++i) {
    ISkill* s = list[i];
    // Recorded even when no card can be made, so indexes stay aligned and TakeAll still works
    // without a template.
    tmpBuff.push_back(s);
    if (!buttonTemplate || !container) continue;
    engine::GameObject* b = engine::Instantiate(buttonTemplate.get(), container.get());
    b->SetActive(true);
    // Centres the row with 320 between cards: three sit at -320, 0 and 320, two at -160 and 160.
    b->transform()->localPosition = {(static_cast<float>(i) - (n - 1) / 2.f) * 320.f, 0.f, 0.f};
    if (auto* t = detail_skill_panel::Child<engine::Text>(b, 0)) t->text = BuffNameText(*s);
    if (auto* img = detail_skill_panel::Child<engine::Image>(b, 1)) {
      char path[48];
      // The number is padded to two digits, so buff 7 loads "Buff_07".
      std::snprintf(path, sizeof path, "Image/Buff/Buff_%02d", s->data.skillNo);
      img->sprite = engine::Resources::LoadSprite(path);
    }
    // An owned buff shows the values it would reach: at level 2 the card gives those of level 3. A
    // new buff shows the unscaled text instead of level 1.
    if (auto* t = detail_skill_panel::Child<engine::Text>(b, 2))
      t->text = BuffInfoText(*s, s->buffLevel == 0 ? 0 : s->buffLevel + 1);
    // Its key: the card takes the key of the skill slot with its number.
    if (auto* t = detail_skill_panel::Child<engine::Text>(b, 3); t && i < 3)
      t->text = engine::KeyName(BattleKeys::Bindings().Key("skill" + std::to_string(i + 1)));
    // The card remembers its position, not the buff; Choose looks it up in tmpBuff.
    if (auto* btn = b->GetComponent<engine::Button>()) btn->onClick.AddListener([this, i] { Choose(i); });
    buttons.emplace_back(b);
  }
  if (noticeText) noticeText->text = n == 0 ? LanguageManager::Text("Buff_empty_info") : std::string();
  if (redrawButton) redrawButton->gameObject()->SetActive(n > 0);
  // With nothing offered the take-all button only closes the screen, and says so.
  if (takeAllButton)
    if (auto* label = takeAllButton->gameObject()->GetComponentInChildren<LanguageChange>()) {
      label->LanguageKey = n == 0 ? "Buff_close" : "Buff_take_all";
      label->Refresh();
    }
  // A bot presses the first option of the stand-in screen: hand it these buttons.
  if (auto* stand = gameObject()->GetComponent<BuffChoicePanel>()) {
    // After an empty offer the take-all button is itself among these options, and hiding it here
    // would take it away from the new offer.
    for (auto& o : stand->options)  // its own cards, or the last offer's, are not this offer
      if (o && o.get() != takeAllButton.get()) o->gameObject()->SetActive(false);
    stand->options.clear();
    for (auto& b : buttons)
      if (auto* btn = b->GetComponent<engine::Button>()) stand->options.emplace_back(btn);
    // With no cards the closing button becomes the option, so a bot does not get stuck on an empty
    // offer.
    if (stand->options.empty() && takeAllButton) stand->options.emplace_back(takeAllButton.get());
    stand->optionTexts.clear();
  }
}

void SkillPanel::Choose(int index) {
  if (index < 0 || index >= static_cast<int>(tmpBuff.size())) return;
  ISkill* s = tmpBuff[index];
  battle_util::PlaySE("Stage_Get_buff");
  // The panel closes and time runs again before the buff's action, which therefore starts in a
  // running battle.
  Hide();
  if (s) BattleTrace::CountBuffTaken(s->data.skillName);
  if (s && s->action) s->action();
  ClearButtons();
}

// The panel stays open and the battle paused. Both hooks are optional, but without resetBuffList
// the screen is left with no cards.
void SkillPanel::Redraw() {
  battle_util::PlaySE("Stage_Default");
  if (showAdvert) showAdvert("Way_Redraw");
  ClearButtons();
  if (resetBuffList) resetBuffList();
}

void SkillPanel::TakeAll() {
  battle_util::PlaySE("Stage_Get_buff");
  // Noted before the actions run, since they may change the offer. Closing an empty screen shows
  // no advert.
  const bool offered = !tmpBuff.empty();
  // Walks a copy, because an action that brings a new offer would refill tmpBuff in the middle of
  // the loop.
  auto taken = tmpBuff;
  for (ISkill* s : taken) {
    if (s) BattleTrace::CountBuffTaken(s->data.skillName);
    if (s && s->action) s->action();
  }
  ClearButtons();
  Hide();
  // After Hide: the advert pauses the battle it finds running and starts it again on close.
  if (showAdvert && offered) showAdvert("Way_TakeAll");
}

void SkillPanel::Hide() {
  gameObject()->SetActive(false);
  // Set here as well as in OnDisable: SkillSet can stop time while the panel is still hidden, and
  // switching off an inactive object need not call OnDisable.
  engine::Time::timeScale = 1.f;
}

void SkillPanel::ClearButtons() {
  for (auto& b : buttons)
    if (b) engine::Destroy(b.get());
  buttons.clear();
}

// ---- settings screen ----

void GamePlaySettingPanel::Awake() { BuildParts(); }

void GamePlaySettingPanel::BuildParts() {
  // The sliders and the button get their listeners below, so a repeat would save and give up twice
  // per action.
  if (built_) return;
  built_ = true;
  if (!entryTemplate)
    if (engine::GameObject* t = battle_util::Template("Perfab/Skill/BuffEntry"))
      entryTemplate = engine::Ref<engine::GameObject>(t);
  // One missing part brings in the whole prefab, but only the empty references are filled from it;
  // parts already set stay in use.
  if (!listContainer || !infoText || !seSlider || !bgmSlider || !giveUpButton) {
    if (engine::GameObject* parts = detail_skill_panel::Part(transform(), "Perfab/Skill/SettingBuffs")) {
      engine::Transform* r = parts->transform();
      if (!listContainer)
        if (auto* t = r->Find("BuffList")) listContainer = engine::Ref<engine::Transform>(t);
      if (!infoText)
        if (auto* t = detail_skill_panel::At<engine::Text>(r, "BuffInfo")) infoText = engine::Ref<engine::Text>(t);
      if (!seSlider)
        if (auto* s = detail_skill_panel::At<engine::Slider>(r, "SESlider")) seSlider = engine::Ref<engine::Slider>(s);
      if (!bgmSlider)
        if (auto* s = detail_skill_panel::At<engine::Slider>(r, "BGMSlider")) bgmSlider = engine::Ref<engine::Slider>(s);
      if (!giveUpButton)
        if (auto* b = detail_skill_panel::At<engine::Button>(r, "GiveUp")) giveUpButton = engine::Ref<engine::Button>(b);
    }
  }
  // Each movement of the slider applies the volume and saves at once, so no confirmation step is
  // needed. Either manager may be absent without stopping the other.
  if (seSlider)
    seSlider->onValueChanged.AddListener([](float v) {
      if (auto* a = AudioManager::Instance()) a->SetSEVolume(v);
      if (auto* s = SaveManager::instance) {
        s->saveData.SEVolume = v;
        s->Save();
      }
    });
  if (bgmSlider)
    bgmSlider->onValueChanged.AddListener([](float v) {
      if (auto* a = AudioManager::Instance()) a->SetBGMVolume(v);
      if (auto* s = SaveManager::instance) {
        s->saveData.BgmVolume = v;
        s->Save();
      }
    });
  if (giveUpButton) giveUpButton->onClick.AddListener([this] { GiveUp(); });
}

void GamePlaySettingPanel::OnEnable() {
  BuildParts();
  if (infoText) infoText->text.clear();
  entries.clear();
  BuffManager* bm = BuffManager::instance;
  if (bm && listContainer && entryTemplate) {
    // Owned buffs are counted first, because the number of columns must be known before the first
    // entry is placed.
    int owned = 0;
    for (auto& [name, s] : bm->BuffsDic)
      if (s.buffLevel > 0) ++owned;
    // Columns from the top left of the list, as many as the owned buffs need; the entries
    // narrow to share the width (their labels shrink to fit).
    const auto* area = listContainer->gameObject()->GetComponent<engine::RectTransform>();
    const auto* entryRect = entryTemplate->GetComponent<engine::RectTransform>();
    const float width = area ? area->rect().width : 560.f;
    const float height = area ? area->rect().height : 300.f;
    const float entryW = entryRect ? entryRect->sizeDelta.x : 272.f;
    const float entryH = entryRect ? entryRect->sizeDelta.y : 40.f;
    // A height of 300 with entries of 40 plus a gap of 4 gives 6 rows. The minimum of 1 matters
    // when an entry is taller than the list, since the row count is a divisor below.
    const int rows = std::max(1, static_cast<int>(height / (entryH + 4.f)));
    // Rounds up: 14 buffs in 6 rows need 3 columns.
    const int columns = std::max(1, (owned + rows - 1) / rows);
    // Three columns in a width of 560 get about 187 each, below the usual 284, so the entries are
    // narrowed further down.
    const float columnW = std::min(entryW + 12.f, width / static_cast<float>(columns));
    int n = 0;
    for (auto& [name, s] : bm->BuffsDic) {
      if (s.buffLevel <= 0) continue;
      engine::GameObject* e = engine::Instantiate(entryTemplate.get(), listContainer.get());
      e->SetActive(true);
      // Fills each column from top to bottom before the next: with 6 rows, entry 7 lands in column
      // 1, row 1. The y is negative because the list grows downwards.
      e->transform()->localPosition = {columnW * static_cast<float>(n / rows), -(entryH + 4.f) * static_cast<float>(n % rows),
                                       0.f};
      if (columnW < entryW + 12.f)
        if (auto* r = e->GetComponent<engine::RectTransform>()) {
          // The children are narrowed by the same factor as the entry: a column of 187 leaves
          // about 179 of 272, a scale near 0.66.
          const float scale = (columnW - 8.f) / entryW;
          r->sizeDelta.x = columnW - 8.f;
          for (engine::Transform* c : e->transform()->children())
            if (auto* cr = c->gameObject()->GetComponent<engine::RectTransform>()) cr->sizeDelta.x *= scale;
        }
      if (auto* t = detail_skill_panel::Child<engine::Text>(e, 1))
        t->text = "LV " + std::to_string(s.buffLevel) + " - " + BuffNameText(s);
      const int index = static_cast<int>(entries.size());
      // The listener holds its own copy of the name and Select looks the buff up again, so the
      // info shows the level at the time of the click.
      const std::string key = name;
      if (auto* b = e->GetComponent<engine::Button>()) b->onClick.AddListener([this, index, key] { Select(index, key); });
      entries.emplace_back(e);
      ++n;
    }
  }
  if (SaveManager* save = SaveManager::instance) {
    if (auto* a = AudioManager::Instance()) {
      a->SetSEVolume(save->saveData.SEVolume);
      a->SetBGMVolume(save->saveData.BgmVolume);
    }
    // Set without notice, or opening the screen would fire the listeners and write the save back.
    if (seSlider) seSlider->SetValueWithoutNotify(save->saveData.SEVolume);
    if (bgmSlider) bgmSlider->SetValueWithoutNotify(save->saveData.BgmVolume);
  }
}

void GamePlaySettingPanel::Select(int index, const std::string& name) {
  // Child 0 of an entry is its highlight. All are switched off first, so at most one is lit, and
  // an index out of range leaves none.
  for (auto& e : entries)
    if (e && e->transform()->childCount() > 0) e->transform()->GetChild(0)->gameObject()->SetActive(false);
  if (index >= 0 && index < static_cast<int>(entries.size()) && entries[index] &&
      entries[index]->transform()->childCount() > 0)
    entries[index]->transform()->GetChild(0)->gameObject()->SetActive(true);
  BuffManager* bm = BuffManager::instance;
  ISkill* s = bm ? bm->BuffsDic.Find(name) : nullptr;
  // Shows the values in force at the current level, not those of the next one as the choice cards
  // do. An unknown name leaves the previous text.
  if (s && infoText) infoText->text = BuffInfoText(*s, s->buffLevel);
}

void GamePlaySettingPanel::OnDisable() {
  // The member list is emptied before anything is destroyed, so nothing can reach an entry that is
  // on its way out.
  auto gone = entries;
  entries.clear();
  battle_util::PlaySE("Home_page_button_Close");
  for (auto& e : gone)
    if (e) engine::Destroy(e.get());
}

void GamePlaySettingPanel::GiveUp() {
  // SaveStage(0) is called only while ClearStage is negative, so giving up does not overwrite a
  // stage value already recorded.
  if (SaveManager* save = SaveManager::instance)
    if (save->saveData.ClearStage < 0) save->SaveStage(0);
  // A handler set from outside replaces the default exit completely, including the reset of
  // timeScale.
  if (onGiveUp) {
    onGiveUp();
    return;
  }
  // timeScale is global and would stay at its battle value after leaving, so a paused battle would
  // freeze the menu too.
  engine::Time::timeScale = 1.f;
  battle_util::LeaveToMenu();
}

SANDRIFT_LANGUAGE_KEYS(buff_list, "the in-battle buff list", "Buff_empty_info");
