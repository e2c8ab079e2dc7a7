// Prefab and scene files: the loader builds them with the engine's components registered (the
// game's own are unknown types here, which the loader must name), and what it builds can be
// copied and destroyed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/prefab.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "tests/fuzz/libfuzzer/target_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    fuzz_target::Quiet();
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
    engine::InstallEngineServices();
    return true;
  }();
  if (!ready) return 0;
  std::vector<engine::PrefabError> errors;
  std::vector<engine::GameObject*> roots =
      engine::PrefabLoader::BuildTemplates(fuzz_target::Text(data, size), "Perfab/Fuzz.json", &errors);
  for (engine::GameObject* g : roots) {
    if (!g) continue;
    engine::Destroy(engine::Instantiate(g));
    engine::Destroy(g);
  }
  engine::Engine::Step();
  return 0;
}
