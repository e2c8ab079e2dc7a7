#pragma once
// Prefab and scene files: JSON nodes
//   {"name", "tag", "layer", "active", "position", "rotation", "scale",
//    "components": [{"type": "Stetas", …fields}], "children": [...], "prefab": "Perfab/…"}
// A node with "prefab" starts as a copy of that file's tree; its own keys override the name,
// tag, active flag and transform, and its components and children are added.
// References to objects of the same file are paths of names from a root: "Canvas/Panel/Ok".
// A field of type Ref<T> takes the T on that object.
#include <string>
#include <string_view>
#include <vector>

#include "engine/game_object.h"
#include "engine/prefab_registry.h"

namespace engine {

struct PrefabError {
  std::string file;
  int line = 0;  // 0 when unknown
  std::string where;    // object path and component
  std::string message;  // names the field or key
  std::string ToString() const;
};

class PrefabLoader {
 public:
  // Builds every root of `text` as a template (never awake, updated or found). The roots of a
  // scene file are its "roots" array (or a bare array); a prefab file is one node. On any
  // error nothing is kept, `errors` lists each fault, and each is logged.
  static std::vector<GameObject*> BuildTemplates(const std::string& text, const std::string& fileName,
                                                 std::vector<PrefabError>* errors = nullptr);
  // Reads content/<path>.json; one root expected.
  static GameObject* LoadTemplate(std::string_view path, std::vector<PrefabError>* errors = nullptr);
  // Builds and drops the file, reporting its faults (content checker).
  static std::vector<PrefabError> Check(std::string_view path);
};

}  // namespace engine
