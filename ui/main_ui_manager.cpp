/*
 * Builds and drives an overlay canvas with three loading screens and a notice box. Build creates
 * the node tree, adds the manager and hands it references to the parts; the Open and Close calls
 * then forward to the matching Loading. Each Loading animates its own bar in a coroutine that
 * LoadingFlag steers, so an ordinary close takes effect over later frames. The static instance
 * decides which overlay counts when more than one is created.
 */
#include "ui/main_ui_manager.h"

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/modal.h"
#include "engine/ui/rect_transform.h"
#include "ui/language_change.h"

// ---------------------------------------------------------------- Loading

void Loading::OnEnable() {
  if (showIdleFigures) showIdleFigures();
}

// percent_ is the position Progress continues from, so changes to the bar go through here. The
// slider takes a fraction: 45 becomes 0.45.
void Loading::SetBar(int percent) {
  percent_ = percent;
  if (slider) slider->SetValueWithoutNotify(static_cast<float>(percent) / 100.f);
  if (text) text->text = "Loading..." + std::to_string(percent) + "%";
}

void Loading::Open() {
  // A routine left from an earlier Open is stopped first, or two of them would advance the same
  // bar.
  if (progress_) StopRoutine(progress_);
  progress_ = {};
  gameObject()->SetActive(true);
  SetBar(0);
  if (text) text->text = "Loading...100%";
  // Must be raised before Progress starts, since its first loop runs only while the flag is set.
  LoadingFlag = true;
  if (rawImage && idlePicture) rawImage->texture = idlePicture();
  progress_ = StartRoutine(Progress());
}

// Rises by 5 a frame and holds at 65 until the flag drops, then by 1 a frame to 95, then jumps to
// 100 and hides the screen. Closed while holding at 65, it needs 30 more frames; closed at 20, it
// needs 75.
engine::Routine Loading::Progress() {
  while (LoadingFlag) {
    if (percent_ < 65) SetBar(percent_ + 5);
    co_await engine::WaitEndOfFrame();
  }
  while (percent_ < 95) {
    SetBar(percent_ + 1);
    co_await engine::WaitEndOfFrame();
  }
  SetBar(100);
  // The handle is dropped before hiding, so a later Open does not try to stop a finished routine.
  progress_ = {};
  gameObject()->SetActive(false);
}

// Only lowers the flag; Progress finishes the bar and hides the screen.
void Loading::Close() { LoadingFlag = false; }

// Hides the screen within this call, skipping the run-up to 95. The routine is stopped first so
// that it cannot move the bar afterwards.
void Loading::MandatoryClose() {
  if (progress_) StopRoutine(progress_);
  progress_ = {};
  LoadingFlag = false;
  SetBar(100);
  gameObject()->SetActive(false);
}

// ---------------------------------------------------------------- MainUIManager

void MainUIManager::Awake() {
  // The first manager wins. A later one destroys its whole object and leaves instance alone, which
  // Build relies on to detect a duplicate.
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
}

void MainUIManager::Start() {
  // Wired here and not in Awake because Build sets the button after adding the component.
  // closeWired_ keeps the listener from being added twice.
  if (instance != this || closeWired_ || !noticCloseButton) return;
  closeWired_ = true;
  noticCloseButton->onClick.AddListener([this] {
    if (noticPanel) noticPanel->SetActive(false);
  });
}

void MainUIManager::OnDestroy() {
  // A duplicate being destroyed must not clear the pointer to the manager that stays.
  if (instance == this) instance = nullptr;
}

// There is no queue: a second notice replaces the text of the first. The text is recorded and
// logged even when there is no panel to show it.
void MainUIManager::Notic(const std::string& text) {
  lastNotice = text;
  engine::Debug::Log("notice: " + text);
  if (mainText) mainText->text = text;
  if (noticPanel) noticPanel->SetActive(true);
}

// Stays true for a while after Close, until Progress has hidden the screen.
bool MainUIManager::LoadingShown() const {
  for (const engine::Ref<Loading>* l : {&loadingPanel, &loadingPanel_gameplay, &loadingPanel_menu})
    if (*l && (*l)->gameObject()->activeInHierarchy()) return true;
  return false;
}

// This and the forwarding calls below do nothing when their panel is not set.
void MainUIManager::Open() {
  if (loadingPanel) loadingPanel->Open();
}
void MainUIManager::Close() {
  if (loadingPanel) loadingPanel->Close();
}
void MainUIManager::MandatoryClose() {
  if (loadingPanel) loadingPanel->MandatoryClose();
}
void MainUIManager::Open_GamePlay() {
  if (loadingPanel_gameplay) loadingPanel_gameplay->Open();
}
void MainUIManager::Close_GamePlay() {
  if (loadingPanel_gameplay) loadingPanel_gameplay->Close();
}
void MainUIManager::Open_nemu() {
  if (loadingPanel_menu) loadingPanel_menu->Open();
}
void MainUIManager::Close_nemu() {
  if (loadingPanel_menu) loadingPanel_menu->Close();
}

// ---------------------------------------------------------------- the overlay canvas

namespace detail_main_ui {

constexpr engine::Color kGold{0.949f, 0.827f, 0.608f, 1.f};

// With stretch the anchors span the parent, and the callers then pass a zero size so that the node
// fills it exactly.
engine::GameObject* Node(const std::string& name, engine::Transform* parent, engine::Vector2 size,
                         engine::Vector2 pos, bool stretch = false) {
  engine::GameObject* g = engine::GameObject::Create(name, parent);
  auto* rt = g->AddComponent<engine::RectTransform>();
  if (stretch) {
    rt->anchorMin = {0.f, 0.f};
    rt->anchorMax = {1.f, 1.f};
  }
  rt->sizeDelta = size;
  rt->anchoredPosition = pos;
  return g;
}

// raycast decides whether the image takes the pointer; purely decorative pieces pass false.
engine::Image* Shape(engine::GameObject* g, const char* sprite, engine::Color color, bool raycast = true) {
  auto* img = g->AddComponent<engine::Image>();
  img->sprite = engine::Resources::LoadSprite(sprite);
  img->color = color;
  img->raycastTarget = raycast;
  return img;
}

engine::Text* Label(engine::GameObject* g, const std::string& text, int size, engine::Color color) {
  auto* t = g->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->color = color;
  t->alignment = engine::TextAnchor::MiddleCenter;
  // Keeps the label from catching presses meant for the button under it.
  t->raycastTarget = false;
  return t;
}

// Builds one full-screen panel with a framed picture, a label and a bar, and returns its Loading
// already hidden.
Loading* LoadingScreen(const std::string& name, engine::Transform* canvas, engine::Color tint) {
  engine::GameObject* root = Node(name, canvas, {0.f, 0.f}, {0.f, 0.f}, true);
  // Opaque, and it takes the pointer: nothing behind a loading screen can be pressed.
  Shape(root, "Image/UI/Gradient", tint);
  engine::MakeModal(root);
  engine::GameObject* frame = Node("Frame", root->transform(), {500.f, 290.f}, {0.f, 70.f});
  Shape(frame, "Image/UI/Panel", engine::Color::white(), false);
  engine::GameObject* picture = Node("Picture", frame->transform(), {480.f, 270.f}, {0.f, 0.f});
  auto* raw = picture->AddComponent<engine::RawImage>();
  raw->raycastTarget = false;
  engine::GameObject* label = Node("Label", root->transform(), {600.f, 50.f}, {0.f, -120.f});
  engine::Text* text = Label(label, "Loading...0%", 30, kGold);
  engine::GameObject* bar = Node("Bar", root->transform(), {620.f, 22.f}, {0.f, -170.f});
  Shape(bar, "Image/UI/HpBarBack", engine::Color::white(), false);
  engine::GameObject* fill = Node("Fill", bar->transform(), {0.f, 0.f}, {0.f, 0.f}, true);
  Shape(fill, "Image/UI/MpBarFill", engine::Color::white(), false);
  auto* slider = bar->AddComponent<engine::Slider>();
  // The bar only displays progress; the player cannot drag it.
  slider->interactable = false;
  slider->fillRect = engine::Ref<engine::RectTransform>(fill->GetComponent<engine::RectTransform>());
  // The component goes on before the object is hidden, so its Awake has run when it is opened.
  auto* loading = root->AddComponent<Loading>();
  loading->text = engine::Ref<engine::Text>(text);
  loading->rawImage = engine::Ref<engine::RawImage>(raw);
  loading->slider = engine::Ref<engine::Slider>(slider);
  slider->SetValueWithoutNotify(0.f);
  root->SetActive(false);
  return loading;
}

}  // namespace detail_main_ui

// A null parent makes the overlay a root object. The result is the manager in charge, which may be
// an earlier one and not the one built here.
MainUIManager* MainUIManager::Build(engine::GameObject* parent) {
  using namespace detail_main_ui;
  engine::GameObject* ui = engine::GameObject::Create("MainUI", parent ? parent->transform() : nullptr);
  ui->AddComponent<engine::RectTransform>();
  auto* canvas = ui->AddComponent<engine::Canvas>();
  canvas->referenceResolution = {1280.f, 720.f};
  canvas->sortingOrder = 1000;  // above every scene's canvas
  engine::Transform* c = ui->transform();

  Loading* general = LoadingScreen("LoadingPanel", c, {0.11f, 0.10f, 0.15f, 1.f});
  Loading* gameplay = LoadingScreen("LoadingPanel_GamePlay", c, {0.16f, 0.10f, 0.10f, 1.f});
  Loading* menu = LoadingScreen("LoadingPanel_Menu", c, {0.10f, 0.12f, 0.16f, 1.f});

  // The notice box stays above the loading screens: a reason shown while loading is read.
  engine::GameObject* notice = Node("NoticPanel", c, {0.f, 0.f}, {0.f, 0.f}, true);
  // Black at 0.6 alpha dims what lies behind the box.
  Shape(notice, "Image/UI/Panel", {0.f, 0.f, 0.f, 0.6f});
  engine::MakeModal(notice);
  engine::GameObject* box = Node("Box", notice->transform(), {760.f, 320.f}, {0.f, 0.f});
  Shape(box, "Image/UI/Panel", engine::Color::white());
  engine::GameObject* message = Node("Text", box->transform(), {680.f, 180.f}, {0.f, 45.f});
  engine::Text* mainText = Label(message, "", 28, engine::Color::white());
  engine::GameObject* close = Node("CloseButton", box->transform(), {240.f, 72.f}, {0.f, -100.f});
  Shape(close, "Image/UI/Button", engine::Color::white());
  auto* closeButton = close->AddComponent<engine::Button>();
  engine::GameObject* closeLabel = Node("Label", close->transform(), {240.f, 72.f}, {0.f, 0.f});
  Label(closeLabel, "OK", 28, engine::Color::white());
  auto* key = closeLabel->AddComponent<LanguageChange>();
  key->LanguageKey = "Notice_close";
  // The key was still empty when the component was added, so the label kept "OK". This call puts
  // in the text for the key, before the panel is hidden.
  key->Refresh();
  notice->SetActive(false);

  auto* m = ui->AddComponent<MainUIManager>();
  // Relies on Awake having run inside AddComponent: by now instance is either m or the older
  // manager.
  if (instance != m) return instance;  // an older overlay stays; this copy is gone at the frame's end
  m->mainText = engine::Ref<engine::Text>(mainText);
  m->noticPanel = engine::Ref<engine::GameObject>(notice);
  m->noticCloseButton = engine::Ref<engine::Button>(closeButton);
  m->loadingPanel = engine::Ref<Loading>(general);
  m->loadingPanel_gameplay = engine::Ref<Loading>(gameplay);
  m->loadingPanel_menu = engine::Ref<Loading>(menu);
  return m;
}
