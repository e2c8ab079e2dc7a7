/*
 * Turns prefab JSON into template objects. Text reaches Build from BuildTemplates or LoadTemplate;
 * Build parses it, creates objects recursively through BuildNode, ReadComponent and BuildNested,
 * and only then fills in the object references that were put off with Defer. Errors are collected
 * in one BuildContext instead of stopping at the first, and a single one makes the whole build
 * return nothing. Component types come from the registry at the end, so a type must be registered
 * before a file that uses it is built.
 */
#include "engine/prefab.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/debug.h"
#include "engine/engine.h"
#include "base/json_nesting.h"
#include "engine/resources.h"

namespace engine {

std::string PrefabError::ToString() const {
  std::string s = file;
  if (line > 0) s += ":" + std::to_string(line);
  s += ": ";
  if (!where.empty()) s += where + ": ";
  return s + message;
}

namespace detail_prefab {

// JSON key of a component field named "type": the component's name with a lower-case first
// letter, then "Type" ("Image" → "imageType").
std::string TypeFieldKey(const std::string& componentType) {
  std::string key = componentType;
  if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') key[0] = char(key[0] - 'A' + 'a');
  return key + "Type";
}

std::string Describe(const PrefabJson& j) {
  // The replace handler keeps dump from throwing on invalid UTF-8, which would hide the error this
  // text is meant to describe.
  std::string d = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (d.size() > 40) d = d.substr(0, 37) + "...";
  return d;
}

float Number(const PrefabJson& j) {
  if (!j.is_number()) throw FieldError("expected a number, got " + Describe(j));
  return j.get<float>();
}

Color ParseColor(const PrefabJson& j) {
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    Color c{Number(j[0]), Number(j[1]), Number(j[2]), j.size() == 4 ? Number(j[3]) : 1.f};
    return c;
  }
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    auto hex = [](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    // Seven characters are # and three pairs, nine add a pair for alpha; with seven, alpha keeps
    // the 1 set below.
    if (!s.empty() && s[0] == '#' && (s.size() == 7 || s.size() == 9)) {
      float v[4] = {1.f, 1.f, 1.f, 1.f};
      bool ok = true;
      // i steps over pairs, whose digits sit at i + 1 and i + 2. "#FF8000" gives 255/255 = 1,
      // 128/255 = about 0.502 and 0 for i = 0, 2 and 4, and the loop ends at i = 6 because 7 is
      // not below the size.
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) ok = false;
        else v[i / 2] = float(hi * 16 + lo) / 255.f;
      }
      // A bad digit falls through to the throw at the end, so it gets the same message as a wrong
      // length or type.
      if (ok) return Color{v[0], v[1], v[2], v[3]};
    }
  }
  throw FieldError("expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b(, a)], got " + Describe(j));
}

Sprite ParseSprite(const PrefabJson& j) {
  if (j.is_null()) return Sprite{};
  if (j.is_string()) {
    Sprite s = Resources::LoadSprite(j.get<std::string>());
    if (!s.valid()) throw FieldError("sprite not found: " + j.get<std::string>());
    return s;
  }
  if (j.is_object()) {
    // An inline description ({"emoji": "🐺"}, {"shape": "circle", …}) for the back end.
    if (j.contains("file") && j["file"].is_string() && !Resources::Exists(j["file"].get<std::string>()))
      throw FieldError("picture not found: " + j["file"].get<std::string>());
    Sprite s;
    s.path = "<inline>";
    // Going through text yields a plain nlohmann::json whatever type PrefabJson is.
    s.desc = nlohmann::json::parse(j.dump());
    return s;
  }
  throw FieldError("expected a sprite path or description, got " + Describe(j));
}

// Finds the line of `token` in the source text, searching forward from `from`.
struct LineLocator {
  const std::string* text = nullptr;
  // A search of the raw text, not of the parsed document. It serves only to find lines for error
  // messages; what gets built never depends on it.
  size_t Find(const std::string& token, size_t from) const {
    if (!text) return std::string::npos;
    return text->find(token, std::min(from, text->size()));
  }
  // Every field asks for its line: the line feeds are found once, and each line by halving.
  int LineAt(size_t pos) const {
    // 0 stands for an unknown line, so the npos of a failed Find can be passed straight in.
    if (!text || pos == std::string::npos) return 0;
    // The index is tied to the string's address, not its content, so the text must stay unchanged
    // once a line has been asked for.
    if (indexed != text) {
      indexed = text;
      feeds.clear();
      for (size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 1)) feeds.push_back(at);
    }
    const size_t end = std::min(pos, text->size());
    return 1 + int(std::lower_bound(feeds.begin(), feeds.end(), end) - feeds.begin());
  }
  mutable const std::string* indexed = nullptr;
  mutable std::vector<size_t> feeds;
};

// The state of one file during a build. The locator points into text and Deferred entries point at
// the scope, so a scope must not move; BuildContext holds each through a unique_ptr until the
// build is over.
struct Scope {
  std::string file;
  std::string text;
  LineLocator locator;
  size_t cursor = 0;
  std::vector<GameObject*> roots;
  std::vector<std::string> rootNames;  // as written in the file; a nesting node may rename it
};

// An object reference waiting for its target. It keeps the scope it was read in, because the path
// is looked up among that file's roots and not those of a file nesting it.
struct Deferred {
  Scope* scope;
  std::string path;
  std::function<bool(GameObject*)> assign;
  std::string where;
  std::string field;
  int line;
};

struct BuildContext : PrefabRefResolver {
  std::vector<std::unique_ptr<Scope>> scopes;
  std::vector<Deferred> deferred;
  std::vector<PrefabError> errors;
  std::vector<GameObject*> created;  // template roots to drop on failure
  std::vector<std::string> fileStack;

  // Set while one field is read.
  Scope* scope = nullptr;
  std::string where, field;
  int line = 0;

  // Copies the current place along with the path: by the time Build runs the assignment, these
  // members describe some later field.
  void Defer(std::string path, std::function<bool(GameObject*)> assign) override {
    deferred.push_back({scope, std::move(path), std::move(assign), where, field, line});
  }
  void Error(Scope& s, int ln, std::string w, std::string msg) {
    errors.push_back({s.file, ln, std::move(w), std::move(msg)});
  }
};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

const std::vector<std::string> kNodeKeys = {"name", "tag", "layer", "active", "position", "rotation",
                                           "scale", "components", "children", "prefab"};

GameObject* BuildNode(BuildContext& ctx, Scope& scope, const PrefabJson& node, Transform* parent,
                      const std::string& parentPath);

// Splits at the first slash: "Panel/Icon" looks for a root written as "Panel" and then for "Icon"
// below it, while "Panel" alone gives the root itself. When several roots share the name, one
// without the rest of the path is passed over for the next.
GameObject* ResolvePath(const Scope& scope, const std::string& path) {
  std::string first = path.substr(0, path.find('/'));
  std::string rest = path.size() > first.size() ? path.substr(first.size() + 1) : std::string();
  for (size_t i = 0; i < scope.roots.size(); ++i) {
    GameObject* root = scope.roots[i];
    if (scope.rootNames[i] != first) continue;
    if (rest.empty()) return root;
    if (Transform* t = root->transform()->Find(rest)) return t->gameObject();
  }
  return nullptr;
}

// Builds the root node of another file in place of a node that names it with "prefab".
GameObject* BuildNested(BuildContext& ctx, Scope& outer, const std::string& path, Transform* parent,
                        const std::string& where, int line) {
  // The stack holds the nested files being built right now, so using one prefab twice side by side
  // is fine and only a file inside itself is refused. The size test caps the depth: 17 nested
  // files still build, and an eighteenth gets the same message.
  if (std::find(ctx.fileStack.begin(), ctx.fileStack.end(), path) != ctx.fileStack.end() ||
      ctx.fileStack.size() > 16) {
    ctx.Error(outer, line, where, "prefab " + Quote(path) + " contains itself");
    return nullptr;
  }
  auto file = Resources::Resolve(path, {".json"});
  auto text = file ? Resources::TryLoadText(path + ".json") : std::nullopt;
  if (!text) {
    ctx.Error(outer, line, where, "prefab not found: " + path);
    return nullptr;
  }
  auto scope = std::make_unique<Scope>();
  scope->file = file->string();
  scope->text = std::move(*text);
  scope->locator.text = &scope->text;
  // The reference stays good after the move below, since only the owning pointer moves and not the
  // Scope.
  Scope& s = *scope;
  ctx.scopes.push_back(std::move(scope));
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // test catches.
  PrefabJson j = PrefabJson::parse(s.text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    ctx.Error(s, 0, "", "not a JSON object node");
    return nullptr;
  }
  ctx.fileStack.push_back(path);
  // The empty parent path makes places in this file's errors start at its own root, matching the
  // file name they are reported with.
  GameObject* g = BuildNode(ctx, s, j, parent, "");
  ctx.fileStack.pop_back();
  if (g) {
    // Recorded before the caller applies a "name" of its own, so paths written inside this file
    // keep working under the name its author used.
    s.roots.push_back(g);
    s.rootNames.push_back(g->name);
  }
  return g;
}

void ReadComponent(BuildContext& ctx, Scope& scope, GameObject& go, const PrefabJson& comp,
                   const std::string& objPath) {
  const int objLine = scope.locator.LineAt(scope.cursor);
  if (!comp.is_object() || !comp.contains("type") || !comp["type"].is_string()) {
    ctx.Error(scope, objLine, objPath, "a component needs a \"type\" text");
    return;
  }
  const std::string type = comp["type"].get<std::string>();
  // Fields are searched for from here and not from the moved cursor, since a key may stand before
  // "type" in the text.
  const size_t searchFrom = scope.cursor;
  size_t pos = scope.locator.Find(Quote(type), scope.cursor);
  // Moving past the match lets the next component of the same type find its own occurrence instead
  // of this one.
  if (pos != std::string::npos) scope.cursor = pos + 1;
  const int typeLine = scope.locator.LineAt(pos);
  const std::string where = objPath + " component " + type;
  const ComponentTypeInfo* info = ComponentRegistry::Find(type);
  if (!info) {
    ctx.Error(scope, typeLine, objPath, "unknown component type " + Quote(type));
    return;
  }
  // The component is added before its fields are read, and a bad field does not take it off again;
  // the recorded error makes Build drop the whole result instead.
  Component* c = info->add(go);
  if (!c) {
    ctx.Error(scope, typeLine, where, "cannot add this component");
    return;
  }
  for (auto it = comp.begin(); it != comp.end(); ++it) {
    const std::string& key = it.key();
    if (key == "type") continue;
    const int line = scope.locator.LineAt(scope.locator.Find(Quote(key), searchFrom));
    // Handled here rather than looked up among the type's fields, because it goes through
    // SetEnabled.
    if (key == "enabled") {
      auto* b = dynamic_cast<Behaviour*>(c);
      if (!b || !it.value().is_boolean()) {
        ctx.Error(scope, line, where, "field \"enabled\" needs a Behaviour and true or false");
        continue;
      }
      b->SetEnabled(it.value().get<bool>());
      continue;
    }
    // "type" names the component, so a field that is itself called "type" is written with
    // the component's name in front: Image.type is "imageType".
    const std::string field = key == detail_prefab::TypeFieldKey(type) ? std::string("type") : key;
    const FieldInfo* f = info->FindField(field);
    if (!f) {
      ctx.Error(scope, line, where, "unknown field " + Quote(key));
      continue;
    }
    // Set before the reader runs, because a reader that calls Defer has these values copied into
    // its entry.
    ctx.scope = &scope;
    ctx.where = where;
    ctx.field = field;
    ctx.line = line;
    try {
      // Catching per field lets one load report the mistakes in all of a component's fields.
      f->read(*c, it.value(), ctx);
    } catch (const std::exception& e) {
      ctx.Error(scope, line, where, "field " + Quote(key) + ": " + e.what());
    }
  }
}

// Creates one object and its subtree, or returns null after recording an error. The node's own
// keys come first, then components, then children, with "active" last. Recursion passes the path
// down for messages and the Transform for parenting; a null parent marks a root, which becomes a
// template.
GameObject* BuildNode(BuildContext& ctx, Scope& scope, const PrefabJson& node, Transform* parent,
                      const std::string& parentPath) {
  const int nodeLine = scope.locator.LineAt(scope.cursor);
  if (!node.is_object()) {
    ctx.Error(scope, nodeLine, parentPath, "an object node must be a JSON object");
    return nullptr;
  }
  std::string name = "GameObject";
  if (auto it = node.find("name"); it != node.end()) {
    if (!it->is_string()) ctx.Error(scope, nodeLine, parentPath, "\"name\" must be a text");
    else name = it->get<std::string>();
    size_t pos = scope.locator.Find(Quote(name), scope.cursor);
    // The cursor only moves forward, so of several objects with the same name each search starts
    // behind the previous match.
    if (pos != std::string::npos) scope.cursor = pos + 1;
  }
  const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
  const int line = scope.locator.LineAt(scope.cursor);
  // An unknown key is only reported and building goes on, so further mistakes in the node show up
  // in the same run.
  for (auto it = node.begin(); it != node.end(); ++it)
    if (std::find(kNodeKeys.begin(), kNodeKeys.end(), it.key()) == kNodeKeys.end())
      ctx.Error(scope, scope.locator.LineAt(scope.locator.Find(Quote(it.key()), scope.cursor)), path,
                "unknown key " + Quote(it.key()));

  GameObject* go = nullptr;
  if (auto it = node.find("prefab"); it != node.end()) {
    if (!it->is_string()) {
      ctx.Error(scope, line, path, "\"prefab\" must be a path");
      return nullptr;
    }
    // The nested root takes this node's place under the same parent. The keys below then apply on
    // top of it: those present override what the nested file set, and components and children are
    // added to its own.
    go = BuildNested(ctx, scope, it->get<std::string>(), parent, path, line);
    if (!go) return nullptr;
    // Without a "name" the nested file's own name stays, instead of the "GameObject" that the
    // local variable starts with.
    if (node.contains("name")) go->name = name;
  } else {
    go = GameObject::Create(name, parent);
  }
  if (!parent) {
    go->SetAsTemplate(true);
    ctx.created.push_back(go);
  }

  // Returns true only when the key is present and was read without error. On false the callers
  // below leave the object alone, so a value from a nested prefab survives a missing key.
  auto field = [&](const char* key, auto& out) {
    auto it = node.find(key);
    if (it == node.end()) return false;
    ctx.scope = &scope;
    try {
      ReadValue(out, *it, ctx);
      return true;
    } catch (const std::exception& e) {
      ctx.Error(scope, line, path, std::string("key \"") + key + "\": " + e.what());
      return false;
    }
  };
  std::string tag;
  if (field("tag", tag)) go->tag = tag;
  int layer = 0;
  if (field("layer", layer)) go->layer = layer;
  Vector3 v;
  if (field("position", v)) go->transform()->localPosition = v;
  if (node.contains("rotation")) {
    // A bare number turns the object about z only; anything else has to read as a vector.
    if (node["rotation"].is_number()) go->transform()->localEulerAngles = {0.f, 0.f, node["rotation"].get<float>()};
    else if (field("rotation", v)) go->transform()->localEulerAngles = v;
  }
  if (node.contains("scale")) {
    if (node["scale"].is_number()) {
      float s = node["scale"].get<float>();
      // A bare number scales all three axes alike.
      go->transform()->localScale = {s, s, s};
    } else {
      Vector3 sc{1.f, 1.f, 1.f};
      if (node["scale"].is_array() && node["scale"].size() == 2) sc.z = 1.f;
      if (field("scale", sc)) {
        // A scale of two numbers always ends with z = 1, whatever the reader stored there: [2, 3]
        // becomes (2, 3, 1).
        if (node["scale"].is_array() && node["scale"].size() == 2) sc.z = 1.f;
        go->transform()->localScale = sc;
      }
    }
  }

  if (auto it = node.find("components"); it != node.end()) {
    if (!it->is_array()) ctx.Error(scope, line, path, "\"components\" must be a list");
    else
      for (const auto& comp : *it) ReadComponent(ctx, scope, *go, comp, path);
  }
  if (auto it = node.find("children"); it != node.end()) {
    if (!it->is_array()) ctx.Error(scope, line, path, "\"children\" must be a list");
    else
      for (const auto& child : *it) BuildNode(ctx, scope, child, go->transform(), path);
  }
  bool active = true;
  // Only false acts. A true here does not switch on a nested root that its own file switched off.
  if (field("active", active) && !active) go->SetActive(false);
  return go;
}

int BuiltinComponentCount();  // prefab_builtin.cpp

// Copying a document and building its nodes recurse; no real file nests anywhere near this, so a
// deeper one is refused before it is parsed.
constexpr std::size_t kMaxPrefabNesting = 200;

// With single set, the document must hold exactly one root node, and a "roots" object is read as
// an ordinary node, whose "roots" key is then reported as unknown. Returns the roots in file
// order, or an empty list after any error.
std::vector<GameObject*> Build(const std::string& text, const std::string& fileName,
                               std::vector<PrefabError>* errorsOut, bool single) {
  // The count is not used. The call itself refers to prefab_builtin.cpp, which makes the linker
  // take that file in when the engine is linked as a static library.
  [[maybe_unused]] static const int builtins = BuiltinComponentCount();
  BuildContext ctx;
  auto scope = std::make_unique<Scope>();
  scope->file = fileName;
  scope->text = text;
  scope->locator.text = &scope->text;
  Scope& s = *scope;
  ctx.scopes.push_back(std::move(scope));

  // A file read again with the same text (each battle builds its prefabs anew after
  // Engine::Reset) is not parsed again: its document is kept, keyed by the whole text.
  static std::map<std::string, std::pair<std::string, std::shared_ptr<const PrefabJson>>, std::less<>> parsed;
  // Holding a share keeps the document alive while nodes point into it, even if the map entry is
  // replaced meanwhile.
  std::shared_ptr<const PrefabJson> kept;
  if (auto it = parsed.find(fileName); it != parsed.end() && it->second.first == text) kept = it->second.second;
  if (!kept && base::JsonNestedTooDeep(s.text, kMaxPrefabNesting)) {
    ctx.Error(s, 0, "", "nested deeper than " + std::to_string(kMaxPrefabNesting) + " levels");
  } else if (!kept) {
    try {
      kept = std::make_shared<const PrefabJson>(PrefabJson::parse(s.text));
      parsed[fileName] = {text, kept};
    } catch (const nlohmann::json::parse_error& e) {
      // The parser counts bytes from 1 and LineAt from 0; a count of 0 is kept at 0 so the
      // subtraction cannot wrap around.
      ctx.Error(s, s.locator.LineAt(e.byte ? e.byte - 1 : 0), "", e.what());
    } catch (const nlohmann::json::out_of_range& e) {
      // A number too large for a double ("1e99999") is refused by the parser this way.
      ctx.Error(s, 0, "", e.what());
    }
  }
  // No error so far means that kept is set, either from the map or by the parse above.
  if (ctx.errors.empty()) {
    const PrefabJson& doc = *kept;
    // The root nodes, pointed at in the document (a single object is not copied into a list).
    std::vector<const PrefabJson*> nodes;
    bool haveRoots = false;
    if (doc.is_array()) {
      haveRoots = true;
      for (const auto& node : doc) nodes.push_back(&node);
    } else if (doc.is_object() && doc.contains("roots") && !single) {
      const PrefabJson& roots = *doc.find("roots");
      if (!roots.is_array()) {
        ctx.Error(s, 0, "", "\"roots\" must be a list");
      } else {
        haveRoots = true;
        for (const auto& node : roots) nodes.push_back(&node);
      }
      for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "roots" && it.key() != "name")
          ctx.Error(s, s.locator.LineAt(s.locator.Find(Quote(it.key()), 0)), "", "unknown key " + Quote(it.key()));
    } else if (doc.is_object()) {
      haveRoots = true;
      nodes.push_back(&doc);
    } else {
      ctx.Error(s, 1, "", "expected an object node or a list of nodes");
    }
    if (haveRoots) {
      // A wrong count does not stop the build here, so mistakes inside the nodes are reported too.
      // A list with exactly one node passes.
      if (single && nodes.size() != 1) ctx.Error(s, 1, "", "a prefab file holds exactly one root node");
      for (const PrefabJson* node : nodes)
        if (GameObject* g = BuildNode(ctx, s, *node, nullptr, "")) {
          s.roots.push_back(g);
          s.rootNames.push_back(g->name);
        }
    }
    // Runs once every node exists, so a field can name an object that comes later in the file. An
    // empty path hands null to the assignment without a search.
    for (auto& d : ctx.deferred) {
      GameObject* target = d.path.empty() ? nullptr : ResolvePath(*d.scope, d.path);
      if (!d.path.empty() && !target) {
        ctx.Error(*d.scope, d.line, d.where, "field " + Quote(d.field) + ": no object " + Quote(d.path) + " in this file");
        continue;
      }
      if (!d.assign(target))
        ctx.Error(*d.scope, d.line, d.where,
                  "field " + Quote(d.field) + ": object " + Quote(d.path) + " has no component of the field's type");
    }
  }

  for (const auto& e : ctx.errors) Debug::LogError(e.ToString());
  // Overwrites the caller's list even on success, so old entries never remain in it.
  if (errorsOut) *errorsOut = ctx.errors;
  if (!ctx.errors.empty()) {
    // The roots made so far are destroyed, so a failed build leaves no half-filled template
    // behind.
    for (GameObject* g : ctx.created) DestroyImmediate(g);
    return {};
  }
  return s.roots;
}

// Holds handles rather than pointers, so a template destroyed elsewhere reads as empty instead of
// dangling.
struct PrefabCache {
  std::map<std::string, Ref<GameObject>, std::less<>> templates;
};

PrefabCache& Cache() {
  static PrefabCache cache;
  return cache;
}

void UnloadPrefabs() {
  for (auto& [path, ref] : Cache().templates)
    if (GameObject* g = ref.get()) DestroyImmediate(g);
  Cache().templates.clear();
}

}  // namespace detail_prefab

std::vector<GameObject*> PrefabLoader::BuildTemplates(const std::string& text, const std::string& fileName,
                                                      std::vector<PrefabError>* errors) {
  return detail_prefab::Build(text, fileName, errors, false);
}

// Builds a new template on each call and does not put it in the cache; the caller has to keep or
// destroy it, as Check and LoadPrefab do.
GameObject* PrefabLoader::LoadTemplate(std::string_view path, std::vector<PrefabError>* errors) {
  auto file = Resources::Resolve(path, {".json"});
  auto text = file ? Resources::TryLoadText(std::string(path) + ".json") : std::nullopt;
  if (!text) {
    Debug::LogError("prefab not found: " + std::string(path));
    if (errors) *errors = {PrefabError{std::string(path), 0, "", "prefab not found"}};
    return nullptr;
  }
  auto roots = detail_prefab::Build(*text, file->string(), errors, true);
  return roots.empty() ? nullptr : roots.front();
}

// A full build whose result is thrown away at once, so it finds the same errors as a real load. An
// empty list means the prefab loads.
std::vector<PrefabError> PrefabLoader::Check(std::string_view path) {
  std::vector<PrefabError> errors;
  if (GameObject* g = LoadTemplate(path, &errors)) DestroyImmediate(g);
  return errors;
}

GameObject* Resources::LoadPrefab(std::string_view path) {
  auto& cache = detail_prefab::Cache().templates;
  if (auto it = cache.find(path); it != cache.end()) {
    if (GameObject* g = it->second.get()) return g;
    // The stale entry has to go, because emplace below would keep it and drop the new template.
    cache.erase(it);
  }
  GameObject* g = PrefabLoader::LoadTemplate(path);
  // A failed load is not remembered, so the next request reads the file again.
  if (g) cache.emplace(std::string(path), Ref<GameObject>(g));
  return g;
}

// ---- registry ----

namespace detail_prefab {
struct RegistryState {
  std::vector<ComponentTypeInfo> types;
};
// Created on first use, so Register also works when called from another file's static
// initialisers, whose order against this file is not fixed.
RegistryState& Registry() {
  static RegistryState r;
  return r;
}
}  // namespace detail_prefab

// The first registration of a name wins and a repeat returns false. Only a repeat for a different
// class is logged.
bool ComponentRegistry::Register(ComponentTypeInfo info) {
  auto& r = detail_prefab::Registry();
  for (auto& t : r.types)
    if (t.name == info.name) {
      if (t.type != info.type)
        Debug::LogError("component type name " + info.name + " registered twice for different classes");
      return false;
    }
  r.types.push_back(std::move(info));
  return true;
}

// The pointer leads into the registry's vector, so a later Register can invalidate it; look the
// type up again rather than keeping it.
const ComponentTypeInfo* ComponentRegistry::Find(std::string_view name) {
  for (const auto& t : detail_prefab::Registry().types)
    if (t.name == name) return &t;
  return nullptr;
}

// Register compares names only, so a class registered under two names is found under the first.
const ComponentTypeInfo* ComponentRegistry::FindByType(std::type_index type) {
  for (const auto& t : detail_prefab::Registry().types)
    if (t.type == type) return &t;
  return nullptr;
}

std::vector<std::string> ComponentRegistry::Names() {
  std::vector<std::string> out;
  for (const auto& t : detail_prefab::Registry().types) out.push_back(t.name);
  return out;
}

}  // namespace engine
