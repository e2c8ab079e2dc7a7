// Prefab and scene files as a designer's slip or a damaged file leaves them: the loader names
// the file of every fault, keeps nothing of a faulty file, and what it builds can be copied.
#include <gtest/gtest.h>

#include <map>

#include "engine/engine.h"
#include "engine/prefab.h"
#include "engine/prefab_registry.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/sprite.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "tests/fuzz/fuzz_common.h"

namespace fuzz_prefab {

using namespace engine;
using Json = PrefabJson;

// The handwritten seed gives kind as the number 2, the last of these values, so a slightly altered
// number already falls outside the enum.
enum class FuzzKind { A, B, C };

// Every kind of field the loader knows, so altered values reach each reader.
struct FuzzStats : Behaviour {
  bool flag = false;
  int HP = 0;
  // The seed value 9007199254740993 is 2^53 + 1, which a double cannot hold, so a reader that went
  // through double would change it.
  std::int64_t big = 0;
  // Holds 0 to 255; the seed's 200 fits here but not in a signed byte.
  std::uint8_t small = 0;
  float speed = 0.f;
  std::string label;
  FuzzKind kind = FuzzKind::A;
  Vector2 offset;
  Vector3 where;
  Color tint;
  Rect area;
  Sprite sprite;
  std::vector<int> counts;
  std::vector<Ref<GameObject>> targets;
  std::map<std::string, float> lengths;
  Ref<GameObject> target;
  // In the handwritten seed Unit's peer is Body and Body's peer is Unit, so a build and its copy
  // both meet references that form a cycle.
  Ref<FuzzStats> peer;
  Ref<Transform> anchor;
};
// The quoted name is what a component's "type" must say in the JSON. A field added to the struct
// has to be listed here as well for the seeds to set it.
REGISTER_COMPONENT(FuzzStats, "FuzzStats", flag, HP, big, small, speed, label, kind, offset, where, tint, area,
                   sprite, counts, targets, lengths, target, peer, anchor)

const std::vector<std::string> kTokens = {"{", "}", "[", "]", "\"", ",", ":", "null", "true", "\"prefab\"",
                                          "\"children\"", "\"components\"", "\"type\"", "\"name\"", "/", "\\u0000"};

// Components of the game itself are not linked here; seeds keep the ones this binary knows.
// Nested prefab files are seeds of their own, so a seed does not pull them in.
void DropUnknownComponents(Json& node) {
  if (!node.is_object()) return;
  node.erase("prefab");
  if (node.contains("components") && node["components"].is_array()) {
    // The list is rebuilt rather than trimmed in place. The tests run in order: contains comes
    // before the indexing, which would insert a null for a missing key, and is_string comes before
    // get, which throws on another kind.
    Json kept = Json::array();
    for (auto& c : node["components"])
      if (c.is_object() && c.contains("type") && c["type"].is_string() &&
          ComponentRegistry::Find(c["type"].get<std::string>()))
        kept.push_back(c);
    node["components"] = kept;
  }
  if (node.contains("children") && node["children"].is_array())
    for (auto& ch : node["children"]) DropUnknownComponents(ch);
  // Scene files hold their top objects under "roots" where a prefab nests "children", so both are
  // walked.
  if (node.contains("roots") && node["roots"].is_array())
    for (auto& r : node["roots"]) DropUnknownComponents(r);
}

// File seeds come first and the handwritten one goes in last. The tests pick it by that position,
// through back() or size() - 1, so nothing may be added after it.
std::vector<std::string> Seeds() {
  std::vector<std::string> out;
  std::vector<std::filesystem::path> files = fuzz::FilesUnder(std::filesystem::path(SANDRIFT_CONTENT_DIR) / "Perfab", ".json");
  for (const auto& p : fuzz::FilesUnder(std::filesystem::path(SANDRIFT_CONTENT_DIR) / "Scenes", ".json")) files.push_back(p);
  for (const auto& p : files) {
    // With exceptions switched off a malformed file yields a discarded value, which the next line
    // skips.
    Json j = Json::parse(fuzz::ReadFile(p), nullptr, false);
    if (j.is_discarded()) continue;
    if (j.is_array()) {
      for (auto& r : j) DropUnknownComponents(r);
    } else {
      DropUnknownComponents(j);
    }
    out.push_back(j.dump(1));
  }
  // Sets every FuzzStats field and mixes the accepted spellings: a number for a bool, an array or
  // a partial object for a vector, a hex text for a colour, and object paths or null for
  // references.
  out.push_back(R"({"name": "Unit", "tag": "Enemy", "active": true, "position": [1, 2, 0], "scale": {"x": 2},
    "components": [{"type": "FuzzStats", "flag": 1, "HP": 12, "big": 9007199254740993, "small": 200, "speed": 1.5,
      "label": "甲", "kind": 2, "offset": [1, 2], "where": {"x": 1, "z": 3}, "tint": "#ff8800", "area": [0, 0, 4, 2],
      "counts": [1, 2, 3], "targets": ["Unit/Body", null, "Unit"], "lengths": {"attack": 0.5, "idle": 1},
      "target": "Unit/Body", "peer": "Unit/Body", "anchor": "Unit"},
      {"type": "BoxCollider2D", "size": [1, 1]}],
    "children": [{"name": "Body", "components": [{"type": "FuzzStats", "peer": "Unit"}]}]})");
  return out;
}

class PrefabFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    Resources::UnloadAll();
    Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
    InstallEngineServices();
  }
  void TearDown() override {
    Resources::UnloadAll();
    Engine::Reset();
  }

  // Builds `text`; checks the promises of a build and drops what it made.
  void Build(const std::string& text, int it) {
    // Counted before the loader runs, so the faulty branch can tell whether anything it made is
    // still alive.
    const std::size_t before = Engine::LiveObjectCount();
    std::vector<PrefabError> errors;
    std::vector<GameObject*> roots;
    try {
      roots = PrefabLoader::BuildTemplates(text, "Perfab/Fuzz.json", &errors);
    } catch (const std::exception& e) {
      // FAIL and ASSERT leave only Build, not the test, which is why the callers look at
      // HasFailure after each call.
      FAIL() << "iteration " << it << " threw " << e.what();
    }
    if (errors.empty()) {
      for (GameObject* g : roots) {
        ASSERT_NE(g, nullptr);
        // Each root is copied while all templates are still alive; the templates are destroyed in
        // a loop of their own afterwards.
        GameObject* copy = Instantiate(g);
        ASSERT_NE(copy, nullptr);
        Destroy(copy);
      }
      for (GameObject* g : roots) Destroy(g);
      // One engine step follows the Destroy calls, so their work is done before the next iteration
      // takes its count.
      Engine::Step();
    } else {
      EXPECT_TRUE(roots.empty()) << "a faulty file kept objects, iteration " << it;
      // No engine step runs on this path, so the loader must have released everything itself by
      // the time it returned.
      EXPECT_EQ(Engine::LiveObjectCount(), before) << "a faulty file left objects behind, iteration " << it;
      for (const auto& e : errors) {
        EXPECT_NE(e.file.find("Fuzz.json"), std::string::npos) << e.ToString();
        EXPECT_FALSE(e.message.empty()) << e.ToString();
        EXPECT_NE(e.ToString().find("Fuzz.json"), std::string::npos) << e.ToString();
      }
    }
  }
};

TEST_F(PrefabFuzz, AlteredBytesNameTheFileOrBuild) {
  const auto seeds = Seeds();
  // The handwritten seed alone would give a size of 1, so this catches a content folder that was
  // not found or is empty.
  ASSERT_GT(seeds.size(), 10u);
  {
    // The unaltered handwritten seed has to build. If it did not, its altered forms would mostly
    // be refused and the copying branch of Build would hardly see FuzzStats.
    std::vector<PrefabError> errors;
    auto roots = PrefabLoader::BuildTemplates(seeds.back(), "Perfab/Fuzz.json", &errors);
    ASSERT_TRUE(errors.empty()) << errors[0].ToString();
    for (GameObject* g : roots) Destroy(g);
  }
  fuzz::Mutator m(7001, kTokens);
  for (int it = 0; it < fuzz::Iterations(1200); ++it) {
    const std::string text = m.Mutate(seeds[it % seeds.size()], seeds);
    Build(text, it);
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(text, 2000);
  }
}

// Alters parsed values instead of bytes, so the text stays well-formed JSON and the faults reach
// the field readers rather than stopping at the parser.
TEST_F(PrefabFuzz, AlteredValuesNameTheFileOrBuild) {
  const auto seeds = Seeds();
  fuzz::Mutator m(7002, kTokens);
  fuzz::JsonMutator<Json> jm(m);
  for (int it = 0; it < fuzz::Iterations(2000); ++it) {
    // Chance(40) favours the last seed, the one that fills every FuzzStats field; otherwise the
    // seeds take turns.
    Json j = Json::parse(seeds[m.Chance(40) ? seeds.size() - 1 : it % seeds.size()]);
    j = jm.Mutate(j);
    // By default dump throws on malformed UTF-8, which an altered string may hold; replace writes
    // a substitute character instead.
    const std::string text = j.dump(1, ' ', false, Json::error_handler_t::replace);
    Build(text, it);
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(text, 2000);
  }
}

TEST_F(PrefabFuzz, DeeplyNestedFilesAreRefusedOrBuilt) {
  for (int depth : {200, 5000, 100000}) {
    std::string text;
    // Each round opens an object and an array, so depth 200 means 400 open brackets around the
    // leaf.
    for (int d = 0; d < depth; ++d) text += R"({"name":"n","children":[)";
    text += R"({"name":"leaf"})";
    for (int d = 0; d < depth; ++d) text += "]}";
    SCOPED_TRACE(depth);
    // A refusal and a successful build both pass. Running out of stack would end the process, not
    // fail an assertion.
    Build(text, depth);
    // The second text puts the nesting inside a field that expects a flat list of numbers, so it
    // goes through the component's field reader and not the child objects.
    std::string arrays = R"({"name":"a","components":[{"type":"FuzzStats","counts":)";
    for (int d = 0; d < depth; ++d) arrays += "[";
    for (int d = 0; d < depth; ++d) arrays += "]";
    arrays += "}]}";
    Build(arrays, depth);
  }
}

}  // namespace fuzz_prefab
