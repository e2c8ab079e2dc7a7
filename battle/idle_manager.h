#pragma once
// Living portraits: models filmed by their own cameras into textures. IdleManager builds the
// menu set once per run from "Csv/Idle"; the battle builds its own boss portraits the same way.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/prefab_registry.h"
#include "engine/render.h"
#include "engine/resources.h"

namespace portrait {

inline constexpr const char* kTexturePath = "RenderTexture/Portrait";

struct Built {
  engine::GameObject* model = nullptr;
  std::shared_ptr<engine::RenderTexture> texture;
};

// A fresh texture like `tmpl` (the default portrait texture when empty), with its own id.
std::shared_ptr<engine::RenderTexture> CopyTexture(const std::shared_ptr<engine::RenderTexture>& tmpl);
// Creates model `path` under `holder` at `localPos`, puts a copy of `camera` (a plain portrait
// camera when none) inside it at height 0.4 when the model has more than one child, else 0,
// filming into a copy of `texture`, and activates the model. Nothing when the model is missing.
Built Build(const std::string& path, engine::Transform* holder, engine::Vector3 localPos,
            engine::GameObject* camera, const std::shared_ptr<engine::RenderTexture>& texture);

}  // namespace portrait

class IdleManager : public engine::Behaviour {
 public:
  static inline IdleManager* instance = nullptr;

  engine::Ref<engine::Transform> charaterTran;
  engine::Ref<engine::Transform> bossTran;
  engine::Ref<engine::Transform> enemyTran;
  std::shared_ptr<engine::RenderTexture> renderTexture;
  engine::Ref<engine::GameObject> tmpCamera;
  std::map<std::string, std::shared_ptr<engine::RenderTexture>> texTure;
  std::vector<std::string> nameList;
  std::map<int, engine::Ref<engine::GameObject>> playerDic;
  std::map<int, engine::Ref<engine::GameObject>> bossDic;
  std::map<int, engine::Ref<engine::GameObject>> enemyDic;

  void Awake() override;
  void OnDestroy() override;

  // Builds every portrait from "Csv/Idle". False when the table is missing or a model is.
  bool Init();
  // A random portrait other than the first boss's; null when there are fewer than two.
  std::shared_ptr<engine::RenderTexture> RenderTexture() const;
  void Alloff();

  // The manager of the running program, made under a persistent object when there is none.
  static IdleManager* Ensure();

 private:
  void MakeHolders();
  bool Register(const std::string& key, const std::shared_ptr<engine::RenderTexture>& tex);
};

REGISTER_COMPONENT(IdleManager, "IdleManager", charaterTran, bossTran, enemyTran, renderTexture, tmpCamera)
