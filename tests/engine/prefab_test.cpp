/*
 * Checks how JSON descriptions turn into sleeping template objects, live copies and whole scenes,
 * and what is reported when a description is faulty. The fixture clears the engine, scene and
 * resource state around each test and points the content root at the fixture files. Most tests go
 * through Resources or SceneManager by path, while the last ones hand text straight to
 * PrefabLoader::BuildTemplates and destroy the returned roots themselves. TestStats carries the
 * field values and references being compared, and TestKeeper stands for an object that outlives
 * its scene.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/prefab.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/singleton.h"
#include "engine/ui/graphic.h"
#include "tests/engine/services_fixture.h"

namespace prefab_test {
using namespace engine;

enum class Kind { A, B, C };

// Holds a field of each sort the files fill in: numbers, text, an enum, lists, a colour, a map,
// and references to objects and components. The defaults differ from the values expected of the
// Unit prefab, so a field that was not read shows up.
struct TestStats : Behaviour {
  int HP = 0;
  float speed = 0.f;
  bool alive = false;
  std::string label;
  Kind kind = Kind::A;
  std::vector<Vector2> offsets;
  Color tint;
  Ref<GameObject> target;
  Ref<TestStats> bodyStats;
  Ref<GameObject> outside;
  std::map<std::string, float> lengths;

  // Shared by all instances, so it counts wake-ups across templates and copies; SetUp sets it back
  // to zero, or the count would run on from test to test.
  static inline int awakes = 0;
  void Awake() override { ++awakes; }
};
// Ties the "type" name in the files to the fields a file may set. A name outside this list, such
// as "hpp", is reported as an unknown field.
REGISTER_COMPONENT(TestStats, "TestStats", HP, speed, alive, label, kind, offsets, tint, target, bodyStats, outside,
                   lengths)

struct TestKeeper : Singleton<TestKeeper> {
  // Marks the object to live through a scene change, which the scene test relies on when the
  // second scene brings a keeper of its own.
  void Awake() override { DontDestroyOnLoad(gameObject()); }
};
REGISTER_COMPONENT(TestKeeper, "TestKeeper")

class PrefabTest : public ::testing::Test {
 protected:
  // Engine, scenes and resources are static and outlive a test, so all three are cleared first.
  // The services are installed after the engine reset, and the content root is set after the old
  // resources are dropped.
  void SetUp() override {
    Engine::Reset();
    SceneManager::Reset();
    Resources::UnloadAll();
    Resources::SetContentRoot(std::filesystem::path(SANDRIFT_FIXTURES_DIR) / "engine" / "content");
    InstallEngineServices();
    TestStats::awakes = 0;
  }
  void TearDown() override {
    Resources::UnloadAll();
    SceneManager::Reset();
    Engine::Reset();
  }
  // Finds a live root by name, or returns nullptr. Roots already being destroyed are skipped,
  // because an old scene's object may still be listed while it is on its way out.
  GameObject* Root(const std::string& name) {
    for (GameObject* g : Engine::Roots())
      if (g->name == name && !g->isDestroying()) return g;
    return nullptr;
  }
  svc_test::LogCapture log;
};

TEST_F(PrefabTest, FaultyPrefabNamesTheFileTheFieldAndTheLine) {
  const struct {
    const char* path;
    std::vector<std::string> mentions;
    // The line expected in the first error; 0 means it is not compared, as for the file that
    // contains itself.
    int line;
  } cases[] = {
      {"Perfab/Bad/UnknownType", {"UnknownType.json", "unknown component type \"Stetass\""}, 5},
      {"Perfab/Bad/UnknownField", {"UnknownField.json", "Broken/Inner", "TestStats", "unknown field \"hpp\""}, 8},
      {"Perfab/Bad/WrongValue", {"WrongValue.json", "field \"HP\"", "whole number"}, 4},
      {"Perfab/Bad/UnknownKey", {"UnknownKey.json", "unknown key \"compnents\""}, 3},
      {"Perfab/Bad/MissingRef", {"MissingRef.json", "field \"target\"", "Broken/Nobody"}, 3},
      {"Perfab/Bad/RefWithoutComponent", {"RefWithoutComponent.json", "field \"bodyStats\"", "no component"}, 3},
      {"Perfab/Bad/Syntax", {"Syntax.json", "parse error"}, 4},
      {"Perfab/Bad/SelfNested", {"SelfNested.json", "contains itself"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    log.lines.clear();
    // Counted before the load and compared after it, so parts built before the fault was met must
    // have been destroyed again.
    const std::size_t live = Engine::LiveObjectCount();
    std::vector<PrefabError> errors;
    EXPECT_EQ(PrefabLoader::LoadTemplate(c.path, &errors), nullptr);
    ASSERT_FALSE(errors.empty());
    const std::string text = errors.front().ToString();
    for (const auto& m : c.mentions) EXPECT_NE(text.find(m), std::string::npos) << text;
    if (c.line) {
      EXPECT_EQ(errors.front().line, c.line) << text;
    }
    // The fault reaches the caller through the error list and the log alike, with the same text.
    EXPECT_TRUE(log.Contains(text)) << log.All();
    EXPECT_EQ(Engine::LiveObjectCount(), live) << "a faulty file must leave nothing behind";
    EXPECT_EQ(Resources::LoadPrefab(c.path), nullptr);
  }
}

TEST_F(PrefabTest, FieldsAreReadAndTheTemplateStaysAsleep) {
  GameObject* t = Resources::LoadPrefab("Perfab/Test/Unit");
  ASSERT_NE(t, nullptr) << log.All();
  // The second load returns the same pointer: one template is kept per path, and callers share it.
  EXPECT_EQ(Resources::LoadPrefab("Perfab/Test/Unit"), t);
  EXPECT_TRUE(t->isTemplate());
  // A template takes no part in the running game: its components have not woken, it is not among
  // the roots, and a search by name does not find it.
  EXPECT_EQ(TestStats::awakes, 0);
  EXPECT_TRUE(Engine::Roots().empty());
  EXPECT_EQ(GameObject::Find("Unit"), nullptr);

  auto* s = t->GetComponent<TestStats>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(t->tag, "Enemy");
  EXPECT_EQ(t->transform()->localPosition, (Vector3{1, 2, 0}));
  EXPECT_EQ(s->HP, 30);
  EXPECT_FLOAT_EQ(s->speed, 1.5f);
  EXPECT_TRUE(s->alive);
  EXPECT_EQ(s->label, "slime");
  EXPECT_EQ(s->kind, Kind::C);
  EXPECT_EQ(s->offsets, (std::vector<Vector2>{{0, 1}, {2, 3}}));
  EXPECT_NEAR(s->tint.r, 1.f, 1e-6);
  // The alpha channel comes from a value out of 255, so 128 becomes about 0.502; the small
  // tolerance allows for float rounding.
  EXPECT_NEAR(s->tint.a, 128.f / 255.f, 1e-6);
  EXPECT_FLOAT_EQ(s->lengths.at("attack"), 0.5f);
  auto* box = t->GetComponent<BoxCollider2D>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->size, (Vector2{0.5f, 0.8f}));

  // The child is found although it is switched off, so Find on a transform does not depend on the
  // active state.
  GameObject* body = t->transform()->Find("Body")->gameObject();
  EXPECT_FALSE(body->activeSelf());
  // References run both ways, from the root down to Body and from Body back up to the root, so
  // they can only be settled once both objects exist.
  EXPECT_EQ(s->target.get(), body);
  EXPECT_EQ(s->bodyStats.get(), body->GetComponent<TestStats>());
  EXPECT_EQ(body->GetComponent<TestStats>()->target.get(), t);
}

TEST_F(PrefabTest, InstantiatedCopiesPointAtTheirOwnParts) {
  GameObject* t = Resources::LoadPrefab("Perfab/Test/Unit");
  ASSERT_NE(t, nullptr) << log.All();
  GameObject* a = Instantiate(t);
  GameObject* b = Instantiate(t);
  EXPECT_FALSE(a->isTemplate());
  // At least one wake-up for the root of each copy. Body carries a TestStats as well but is
  // switched off, so the exact total is left open.
  EXPECT_GE(TestStats::awakes, 2);
  // References inside the template must be turned to the matching part of the copy. If they were
  // copied as they are, both copies would point into the template.
  for (GameObject* copy : {a, b}) {
    auto* s = copy->GetComponent<TestStats>();
    GameObject* body = copy->transform()->Find("Body")->gameObject();
    EXPECT_EQ(s->target.get(), body);
    EXPECT_EQ(s->bodyStats.get(), body->GetComponent<TestStats>());
    EXPECT_EQ(body->GetComponent<TestStats>()->target.get(), copy);
  }
  EXPECT_NE(a->GetComponent<TestStats>()->target.get(), b->GetComponent<TestStats>()->target.get());
}

TEST_F(PrefabTest, NestedPrefabIsBuiltInPlaceWithOverrides) {
  GameObject* h = Resources::LoadPrefab("Perfab/Test/Holder");
  ASSERT_NE(h, nullptr) << log.All();
  Transform* slot = h->transform()->Find("Slot");
  ASSERT_NE(slot, nullptr);
  // The outer file wins over the nested one: Unit places itself at (1, 2, 0) but stands here at
  // (5, 0, 0) under the name Slot. What the outer file leaves alone, such as the tag and the HP of
  // 30, comes from Unit.
  EXPECT_EQ(slot->localPosition, (Vector3{5, 0, 0}));
  EXPECT_EQ(slot->gameObject()->tag, "Enemy");
  ASSERT_NE(slot->gameObject()->GetComponent<TestStats>(), nullptr);
  EXPECT_EQ(slot->gameObject()->GetComponent<TestStats>()->HP, 30);
  // Paths inside the nested file start at its own root; the outer file reaches in by names.
  EXPECT_EQ(slot->gameObject()->GetComponent<TestStats>()->target.get(), slot->Find("Body")->gameObject());
  EXPECT_EQ(h->GetComponent<TestStats>()->target.get(), slot->Find("Body")->gameObject());
}

TEST_F(PrefabTest, SceneChangeKeepsPersistentObjectsOnly) {
  ASSERT_TRUE(SceneManager::LoadScene("First")) << log.All();
  EXPECT_EQ(SceneManager::GetActiveSceneName(), "First");
  GameObject* a = Root("A");
  GameObject* b = Root("B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetComponent<TestStats>()->target.get(), b) << "references across roots of a scene";
  Ref<GameObject> keeper = Root("Keeper");
  // A Ref turns false once its object is destroyed, which the raw pointer a cannot show; after the
  // scene change only refA may be asked.
  Ref<GameObject> refA = a;
  Engine::Step();

  ASSERT_TRUE(SceneManager::LoadScene("Second"));
  Engine::Step();
  EXPECT_FALSE(refA);
  EXPECT_NE(Root("C"), nullptr);
  EXPECT_TRUE(keeper) << "DontDestroyOnLoad object survives";
  // The second scene has a keeper too. The one already alive stays the instance and the newcomer
  // goes, so exactly one is left.
  EXPECT_EQ(FindObjectsOfType<TestKeeper>().size(), 1u) << "the second scene's keeper gives way";
  EXPECT_EQ(TestKeeper::instance()->gameObject(), keeper.get());
  EXPECT_EQ(SceneManager::GetActiveSceneName(), "Second");
}

TEST_F(PrefabTest, FaultySceneLeavesTheCurrentOneInPlace) {
  ASSERT_TRUE(SceneManager::LoadScene("First"));
  // Two ways to fail: Faulty exists but uses the unknown type NoSuchType, and Missing has no file
  // under Scenes. Both return false and must leave First active with its objects.
  EXPECT_FALSE(SceneManager::LoadScene("Faulty"));
  EXPECT_FALSE(SceneManager::LoadScene("Missing"));
  Engine::Step();
  EXPECT_EQ(SceneManager::GetActiveSceneName(), "First");
  EXPECT_NE(Root("A"), nullptr);
  EXPECT_TRUE(log.Contains("Faulty.json")) << log.All();
  EXPECT_TRUE(log.Contains("NoSuchType")) << log.All();
  EXPECT_TRUE(log.Contains("Scenes/Missing")) << log.All();
}

TEST_F(PrefabTest, AsyncLoadReportsProgressAndWaitsForActivation) {
  ASSERT_TRUE(SceneManager::LoadScene("First"));
  auto op = SceneManager::LoadSceneAsync("Second");
  // Has to be set before the first step, or the scene could go live as soon as it is loaded.
  op->allowSceneActivation = false;
  int completed = 0;
  op->completed.AddListener([&](AsyncOperation&) { ++completed; });
  std::vector<float> progress;
  for (int i = 0; i < 5; ++i) {
    Engine::Step();
    progress.push_back(op->progress());
  }
  // While activation is held back, progress stops at 0.9 however many frames pass; it reaches 1
  // only once the scene is live.
  EXPECT_EQ(progress.back(), 0.9f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(SceneManager::GetActiveSceneName(), "First");
  EXPECT_NE(Root("A"), nullptr);
  EXPECT_EQ(Root("C"), nullptr) << "the waiting scene is not live";

  op->allowSceneActivation = true;
  Engine::Step();
  Engine::Step();
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(op->failed());
  EXPECT_EQ(op->progress(), 1.f);
  // Two frames ran after activation was allowed, yet the listener is called just once.
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(SceneManager::GetActiveSceneName(), "Second");
  EXPECT_EQ(Root("A"), nullptr);
  EXPECT_NE(Root("C"), nullptr);
}

TEST_F(PrefabTest, AsyncLoadOfAMissingSceneFails) {
  auto op = SceneManager::LoadSceneAsync("Missing");
  Engine::Step();
  // A failed load counts as done too, so a caller has to look at failed() and not at isDone()
  // alone.
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(op->failed());
}

}  // namespace prefab_test

namespace prefab_test {
// The component's own name is under "type", so a field called type is written "imageType".
TEST_F(PrefabTest, FieldNamedTypeIsWrittenWithTheComponentName) {
  std::vector<PrefabError> errors;
  // The text is passed in directly, and "bar.json" serves as the file name for error messages. The
  // number 3 under "imageType" ends up in the field type as Image::Type::Filled.
  auto roots = PrefabLoader::BuildTemplates(
      R"({"name": "Bar", "components": [{"type": "Image", "imageType": 3, "fillAmount": 0.25}]})",
      "bar.json", &errors);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_TRUE(errors.empty());
  auto* img = roots[0]->GetComponent<Image>();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->type, Image::Type::Filled);
  EXPECT_FLOAT_EQ(img->fillAmount, 0.25f);
  for (GameObject* r : roots) DestroyImmediate(r);
}

// A file read again keeps its parsed document only while its text is the same: an edited
// file, a faulty one and the good one again are each built from what they now say.
TEST_F(PrefabTest, TheSameFileNameWithNewTextIsParsedAgain) {
  // All rows use the one name "edited.json", so their order matters. "mended" repeats the text of
  // "edited" after a broken file and a list, which shows that neither of those is still in the
  // way.
  const struct {
    const char* what;
    const char* text;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"first read", R"({"name": "First", "components": [{"type": "Image", "fillAmount": 0.5}]})", "First"},
      {"the same text again", R"({"name": "First", "components": [{"type": "Image", "fillAmount": 0.5}]})", "First"},
      {"edited", R"({"name": "Second", "components": [{"type": "Image", "fillAmount": 0.75}]})", "Second"},
      {"broken", R"({"name": "Third", )", nullptr},
      {"a list of nodes", R"([{"name": "Fourth"}, {"name": "Fifth"}])", "Fourth"},
      {"mended", R"({"name": "Second", "components": [{"type": "Image", "fillAmount": 0.75}]})", "Second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PrefabError> errors;
    auto roots = PrefabLoader::BuildTemplates(c.text, "edited.json", &errors);
    if (!c.name) {
      EXPECT_TRUE(roots.empty());
      EXPECT_FALSE(errors.empty());
      continue;
    }
    ASSERT_FALSE(roots.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(roots[0]->name, c.name);
    // Fourth has no Image, so the fill amount is compared only for First (0.5) and Second (0.75).
    if (auto* img = roots[0]->GetComponent<Image>()) {
      EXPECT_FLOAT_EQ(img->fillAmount, std::string(c.name) == "First" ? 0.5f : 0.75f);
    }
    // Each round destroys its own roots, so the next one starts without objects left over from
    // this one.
    for (GameObject* r : roots) DestroyImmediate(r);
  }
}

TEST_F(PrefabTest, NestingTooDeepIsAFaultNotACrash) {
  // The brackets balance, which makes this well-formed JSON 100,000 levels deep: the fault is the
  // depth and not the syntax. A reader that called itself for each level without a limit would run
  // out of stack.
  std::string text;
  for (int d = 0; d < 100000; ++d) text += R"({"name":"n","children":[)";
  for (int d = 0; d < 100000; ++d) text += "]}";
  std::vector<PrefabError> errors;
  EXPECT_TRUE(PrefabLoader::BuildTemplates(text, "Deep.json", &errors).empty());
  // One fault for the whole file, not one per level. The check stops the test here if the list is
  // empty, since errors[0] is read next.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].ToString().find("nested deeper than"), std::string::npos) << errors[0].ToString();
  EXPECT_NE(errors[0].ToString().find("Deep.json"), std::string::npos);
}
}  // namespace prefab_test
