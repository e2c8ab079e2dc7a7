/*
 * Turns prefabs into live portraits, each a model with a camera child that films it into a texture
 * of its own. Init reads the table, sends each number through portrait::Build, then files the
 * model by number and the texture by its text key through Register. RenderTexture picks from those
 * keys by position, so it relies on Init registering the bosses before the monsters. Awake and
 * OnDestroy keep a single shared instance; Ensure makes one on demand but leaves the call to Init
 * to its caller.
 */
#include "battle/idle_manager.h"

#include <atomic>

#include "data/read_csv.h"
#include "data/records.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/transform.h"

using engine::Debug;

namespace portrait {

// Each portrait needs a copy of its own, since cameras filming into one shared texture would
// overwrite each other. If neither `tmpl` nor the default can be had, a blank texture still gets
// an id and a name; as the first copy it would be "RenderTexture/Portrait#281474976710656", the
// number being 1 << 48.
std::shared_ptr<engine::RenderTexture> CopyTexture(const std::shared_ptr<engine::RenderTexture>& tmpl) {
  // Ids of loaded textures count up from 1; copies take theirs from a range of their own.
  static std::atomic<std::uint64_t> nextId{std::uint64_t{1} << 48};
  auto base = tmpl ? tmpl : engine::Resources::LoadRenderTexture(kTexturePath);
  auto tex = std::make_shared<engine::RenderTexture>(base ? *base : engine::RenderTexture{});
  tex->id = nextId++;
  tex->name = (base ? base->name : std::string(kTexturePath)) + "#" + std::to_string(tex->id);
  return tex;
}

Built Build(const std::string& path, engine::Transform* holder, engine::Vector3 localPos,
            engine::GameObject* camera, const std::shared_ptr<engine::RenderTexture>& texture) {
  Built out;
  engine::GameObject* tmpl = engine::Resources::LoadPrefab(path);
  if (!tmpl) return out;
  engine::GameObject* model = engine::Instantiate(tmpl, holder);
  model->transform()->localPosition = localPos;
  engine::GameObject* cam = nullptr;
  if (camera) {
    cam = engine::Instantiate(camera, model->transform());
  } else {
    cam = engine::GameObject::Create("PortraitCamera", model->transform());
    auto* c = cam->AddComponent<engine::Camera>();
    c->orthographicSize = 0.8f;
    // Clear: the figure stands on whatever panel shows the portrait. The colour is the art's ink,
    // so the soft edges blend towards the outline instead of towards black.
    c->backgroundColor = {0.17f, 0.10f, 0.20f, 0.f};
  }
  // The camera copy is the last child, so it does not count itself.
  const int children = model->transform()->childCount() - 1;
  engine::Vector3 p = cam->transform()->localPosition;
  // z is kept from the camera copy, so a template's own distance from the figure survives.
  cam->transform()->localPosition = {0.f, children > 1 ? 0.4f : 0.f, p.z};
  out.texture = CopyTexture(texture);
  if (auto* c = cam->GetComponent<engine::Camera>()) c->targetTexture = out.texture;
  // Both copies are switched on explicitly, whatever state their templates were in; by now the
  // camera has its texture to draw into.
  cam->SetActive(true);
  model->SetActive(true);
  out.model = model;
  return out;
}

}  // namespace portrait

void IdleManager::Awake() {
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
}

// A duplicate destroyed by Awake also ends up here, so the pointer is compared first; otherwise it
// would clear the surviving manager.
void IdleManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

// Returns the new component itself, so the result does not depend on when Awake sets `instance`.
IdleManager* IdleManager::Ensure() {
  if (instance) return instance;
  engine::GameObject* obj = engine::GameObject::Create("IdleManager");
  engine::DontDestroyOnLoad(obj);
  return obj->AddComponent<IdleManager>();
}

void IdleManager::MakeHolders() {
  // Far from the battlefield so that no game camera sees the models.
  auto make = [this](const char* name, float y) {
    engine::GameObject* h = engine::GameObject::Create(name, transform());
    h->transform()->localPosition = {0.f, y, 0.f};
    return engine::Ref<engine::Transform>(h->transform());
  };
  // Only a manager still at the origin is moved; one placed elsewhere keeps its position, and the
  // holders follow it as children.
  if (transform()->localPosition == engine::Vector3{}) transform()->localPosition = {-5000.f, -5000.f, 0.f};
  if (!charaterTran) charaterTran = make("Charater", 0.f);
  if (!bossTran) bossTran = make("Boss", 10.f);
  if (!enemyTran) enemyTran = make("Enemy", 20.f);
}

// Bosses and monsters share one key space. A repeated key keeps the first texture and adds no
// second entry to nameList, so the list and the map stay in step.
bool IdleManager::Register(const std::string& key, const std::shared_ptr<engine::RenderTexture>& tex) {
  if (texTure.count(key)) {
    Debug::LogError("portrait " + key + " listed twice");
    return false;
  }
  texTure[key] = tex;
  nameList.push_back(key);
  return true;
}

bool IdleManager::Init() {
  MakeHolders();
  auto table = ReadCsv::MyReadCSV::Read("Csv/Idle");
  // Cleared before the table is checked, so a failed read leaves no stale entries.
  texTure.clear();
  nameList.clear();
  bossDic.clear();
  enemyDic.clear();
  if (!table) {
    Debug::LogError(table.error().ToString());
    return false;
  }
  const auto& rows = *table;
  auto cell = [&](size_t r, size_t c) { return c < rows[r].size() ? rows[r][c] : std::string(); };
  // Column 1 lists the bosses and column 0 the monsters; each list ends at its first blank cell,
  // and a row too short for the column counts as blank.
  for (size_t i = 0; i < rows.size() && !cell(i, 1).empty(); ++i) {
    int b = 0;
    if (!ReadCsv::ParseIntText(cell(i, 1), b)) {
      Debug::LogError("Csv/Idle row " + std::to_string(i) + ": boss number \"" + cell(i, 1) + "\"");
      return false;
    }
    // Models stand 2 units apart along x, so row 3 is at x = 6.
    auto built = portrait::Build("RenderTexture/Idle/Boss/" + std::to_string(b), bossTran.get(),
                                 {2.f * i, 0.f, 0.f}, tmpCamera.get(), renderTexture);
    if (!built.model) {
      Debug::Log("Idle Obj為空");
      return false;
    }
    bossDic[b] = engine::Ref<engine::GameObject>(built.model);
    Register(std::to_string(b), built.texture);
  }
  if (rows.empty()) return true;
  for (size_t i = 0; i < rows.size() && !cell(i, 0).empty(); ++i) {
    int m = 0;
    if (!ReadCsv::ParseIntText(cell(i, 0), m)) {
      Debug::LogError("Csv/Idle row " + std::to_string(i) + ": monster number \"" + cell(i, 0) + "\"");
      return false;
    }
    auto built = portrait::Build("RenderTexture/Idle/Enemy/Enemy_" + std::to_string(m), enemyTran.get(),
                                 {2.f * i, 0.f, 0.f}, tmpCamera.get(), renderTexture);
    if (!built.model) {
      Debug::LogError("missing monster portrait RenderTexture/Idle/Enemy/Enemy_" + std::to_string(m));
      return false;
    }
    // Every model needs its camera 0.4 up, whatever its children.
    if (auto* cam = built.model->GetComponentInChildren<engine::Camera>(true)) {
      auto p = cam->transform()->localPosition;
      cam->transform()->localPosition = {0.f, 0.4f, p.z};
    }
    enemyDic[m] = engine::Ref<engine::GameObject>(built.model);
    Register(std::to_string(m), built.texture);
  }
  return true;
}

// Index 0 is skipped, which is why two names are needed.
std::shared_ptr<engine::RenderTexture> IdleManager::RenderTexture() const {
  if (nameList.size() < 2) return nullptr;
  const int i = engine::Random::Range(1, static_cast<int>(nameList.size()));
  auto it = texTure.find(nameList[i]);
  return it == texTure.end() ? nullptr : it->second;
}

// Each camera is a child of its model, so this stops the filming too; the textures stay
// registered.
void IdleManager::Alloff() {
  for (auto& [no, obj] : bossDic)
    if (obj) obj->SetActive(false);
  for (auto& [no, obj] : enemyDic)
    if (obj) obj->SetActive(false);
}
