// Instantiate: deep copy, reference remapping, activation of the copy, templates.
#include <map>
#include <vector>

#include "tests/engine/core_fixture.h"

namespace core_instantiate_test {

using namespace core_test;
using engine::Engine;
using engine::GameObject;
using engine::Ref;

// Holds plain values next to references in each shape the copy has to walk: single Refs to an
// object, a transform and a component, a vector of Refs, and a map with Refs as its values.
class Linker : public engine::Behaviour {
 public:
  int hp = 10;
  std::string label = "x";
  Ref<GameObject> object;
  Ref<engine::Transform> transformRef;
  Ref<Linker> component;
  std::vector<Ref<GameObject>> many;
  std::map<int, Ref<Linker>> byKey;
  // What Awake saw, to show references are remapped before Awake runs.
  GameObject* objectAtAwake = nullptr;
  void Awake() override { objectAtAwake = object.get(); }
};

class CoreInstantiate : public CoreTest {};

TEST_F(CoreInstantiate, ReferencesIntoTheCopiedTreeAreRemappedOthersKept) {
  auto* outside = GameObject::Create("outside");
  auto* outsideLinker = outside->AddComponent<Linker>();
  auto* root = GameObject::Create("root");
  auto* child = GameObject::Create("child", root->transform());
  auto* grandchild = GameObject::Create("grandchild", child->transform());
  auto* rootLinker = root->AddComponent<Linker>();
  auto* childLinker = child->AddComponent<Linker>();
  rootLinker->hp = 42;
  rootLinker->label = "boss";
  rootLinker->object = grandchild;
  rootLinker->transformRef = child->transform();
  rootLinker->component = childLinker;
  // Mixes the three kinds of target in one container: the copied root itself, an object outside
  // the tree and a descendant. Only the outside one may come through unchanged.
  rootLinker->many = {root, outside, grandchild};
  rootLinker->byKey = {{1, childLinker}, {2, outsideLinker}};
  childLinker->object = outside;
  childLinker->component = rootLinker;

  // The root is active, so Awake of the copied components has already run when this returns.
  GameObject* copy = engine::Instantiate(root);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, root);
  auto* cRoot = copy->GetComponent<Linker>();
  auto* cChild = copy->transform()->Find("child")->gameObject();
  auto* cGrand = copy->transform()->Find("child/grandchild")->gameObject();
  auto* cChildLinker = cChild->GetComponent<Linker>();

  // The pointers are held as the common base Object, so game objects, transforms and components
  // can be compared by address in one table.
  struct Row {
    const char* what;
    const engine::Object* got;
    const engine::Object* want;
  };
  const Row rows[] = {
      {"ref to a grandchild", cRoot->object.get(), cGrand},
      {"ref to a child's transform", cRoot->transformRef.get(), cChild->transform()},
      {"ref to a child's component", cRoot->component.get(), cChildLinker},
      {"ref in a vector to the root itself", cRoot->many[0].get(), copy},
      {"ref in a vector to outside", cRoot->many[1].get(), outside},
      {"ref in a vector to a grandchild", cRoot->many[2].get(), cGrand},
      {"ref in a map inside", cRoot->byKey[1].get(), cChildLinker},
      {"ref in a map outside", cRoot->byKey[2].get(), outsideLinker},
      {"child's ref to outside", cChildLinker->object.get(), outside},
      {"child's ref up to the root component", cChildLinker->component.get(), cRoot},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  EXPECT_EQ(cRoot->hp, 42);
  EXPECT_EQ(cRoot->label, "boss");
  // The original's Awake ran inside AddComponent, before its object was set, so this value can
  // only come from the copy's own Awake.
  EXPECT_EQ(cRoot->objectAtAwake, cGrand) << "Awake of a copy sees remapped references";
  EXPECT_EQ(rootLinker->object.get(), grandchild) << "the original is untouched";
  EXPECT_EQ(copy->transform()->childCount(), 1);
}

TEST_F(CoreInstantiate, CopyKeepsNamesTagsTransformsAndActivity) {
  auto* root = GameObject::Create("enemy");
  root->tag = "Enemy";
  root->layer = 3;
  root->transform()->localPosition = {1.f, 2.f, 3.f};
  root->transform()->localScale = {2.f, 2.f, 1.f};
  auto* off = GameObject::Create("off", root->transform());
  off->SetActive(false);
  auto* p = off->AddComponent<Probe>("off");
  auto* parent = GameObject::Create("holder");
  parent->transform()->localPosition = {100.f, 0.f};

  // The holder stands at x = 100, so keeping the local position means the copy's world x moves to
  // 101.
  GameObject* copy = engine::Instantiate(root, parent->transform());
  EXPECT_EQ(copy->name, "enemy");
  EXPECT_EQ(copy->tag, "Enemy");
  EXPECT_EQ(copy->layer, 3);
  EXPECT_EQ(copy->transform()->parent(), parent->transform());
  EXPECT_EQ(copy->transform()->localPosition, (engine::Vector3{1.f, 2.f, 3.f})) << "local values are kept";
  GameObject* offCopy = copy->transform()->GetChild(0)->gameObject();
  EXPECT_FALSE(offCopy->activeSelf());
  EXPECT_EQ(Joined(Log()), "") << "components of inactive copies do not wake";
  (void)p;

  // A position passed to Instantiate is in world space: under the holder at x = 100 the copy's
  // local x has to become -95.
  GameObject* placed = engine::Instantiate(root, engine::Vector3{5.f, 6.f, 0.f}, parent->transform());
  EXPECT_EQ(placed->transform()->position(), (engine::Vector3{5.f, 6.f, 0.f}));
}

TEST_F(CoreInstantiate, TemplatesStayAsleepTheirCopiesLive) {
  auto* tpl = GameObject::Create("Enemy_3");
  // Set before the components are added, so the Probe joins an object that is not active in the
  // hierarchy and its Awake does not run. The object's own active flag stays true, which is what
  // lets a copy come up active.
  tpl->SetAsTemplate(true);
  tpl->AddComponent<Probe>("tpl");
  tpl->AddComponent<engine::BoxCollider2D>();
  auto* other = GameObject::Create("other");
  other->AddComponent<engine::BoxCollider2D>();
  EXPECT_FALSE(tpl->activeInHierarchy());
  EXPECT_TRUE(tpl->activeSelf());
  EXPECT_EQ(GameObject::Find("Enemy_3"), nullptr);
  EXPECT_TRUE(Engine::Roots().size() == 1u && Engine::Roots()[0] == other);

  GameObject* copy = engine::Instantiate(tpl);
  EXPECT_FALSE(copy->isTemplate());
  EXPECT_TRUE(copy->activeInHierarchy());
  // 20000 is one fixed step, and the copy and "other" both sit at the origin, so their colliders
  // touch in it. The copied Probe keeps the label "tpl"; each hook showing up once therefore also
  // proves that the template itself stayed silent.
  engine::Engine::Step(20000);
  EXPECT_EQ(Joined(Log()), "tpl.Awake tpl.OnEnable tpl.Enter:other tpl.Start tpl.Update tpl.LateUpdate")
      << "only the copy runs; FixedUpdate waits for Start, contacts do not";
  Engine::DestroySceneObjects(true);
  EXPECT_NE(tpl->GetComponent<Probe>(), nullptr) << "a template survives scene unloads";
}

// The scene loader builds a root as a template and wakes it in place.
TEST_F(CoreInstantiate, WakingATemplateRunsAwakeAndOnEnableInHierarchyOrder) {
  auto* root = GameObject::Create("root");
  root->SetAsTemplate(true);
  // The probes are added in the order a1, b, a, root, which differs from the expected log, so the
  // wake order must come from walking the tree: parent before child, siblings in order. The
  // inactive "off" is passed over.
  auto* a = GameObject::Create("a", root->transform());
  GameObject::Create("a1", a->transform())->AddComponent<Probe>("a1");
  GameObject::Create("b", root->transform())->AddComponent<Probe>("b");
  a->AddComponent<Probe>("a");
  root->AddComponent<Probe>("root");
  auto* off = GameObject::Create("off", root->transform());
  off->SetActive(false);
  off->AddComponent<Probe>("off");
  EXPECT_TRUE(Log().empty());
  root->SetAsTemplate(false);
  EXPECT_EQ(Joined(Log()), "root.Awake root.OnEnable a.Awake a.OnEnable a1.Awake a1.OnEnable b.Awake b.OnEnable");
  EXPECT_EQ(Engine::Roots().size(), 1u);
}

TEST_F(CoreInstantiate, InstantiatingAComponentReturnsItsCounterpart) {
  auto* root = GameObject::Create("root");
  auto* child = GameObject::Create("child", root->transform());
  auto* l = child->AddComponent<Linker>();
  Linker* copy = engine::Instantiate(l);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, l);
  EXPECT_EQ(copy->gameObject()->name, "child");
  EXPECT_EQ(copy->transform()->parent(), nullptr) << "the component's object is copied, not its root";
}

// The deleted copy constructor means a copy cannot even be compiled, so the engine has to accept
// such a component in AddComponent and find out by its type that it cannot be cloned.
class NotCopyable : public engine::Behaviour {
 public:
  NotCopyable() = default;
  NotCopyable(const NotCopyable&) = delete;
  std::unique_ptr<int> owned;
};

TEST_F(CoreInstantiate, UncopyableComponentIsLeftOut) {
  auto* root = GameObject::Create("root");
  root->AddComponent<NotCopyable>();
  // Added after the uncopyable component to show that copying carries on past it.
  root->AddComponent<Linker>();
  GameObject* copy = engine::Instantiate(root);
  EXPECT_EQ(copy->GetComponent<NotCopyable>(), nullptr);
  EXPECT_NE(copy->GetComponent<Linker>(), nullptr);
}

TEST_F(CoreInstantiate, CopyMadeDuringUpdateStartsNextFrame) {
  auto* spawner = MakeProbe("spawner");
  auto* tpl = GameObject::Create("bullet");
  tpl->SetAsTemplate(true);
  tpl->AddComponent<Probe>("bullet");
  Engine::Step();
  // The template is captured by value because the lambda outlives this statement. Erasing the
  // action from inside itself works since Probe runs a local copy of the function, and it limits
  // the test to one bullet.
  spawner->actions["Update"] = [tpl](Probe& self) {
    engine::Instantiate(tpl);
    self.actions.erase("Update");
  };
  Log().clear();
  Engine::Step();
  // The Start pass of this frame was over when Update made the bullet, so the copy has had just
  // Awake and OnEnable. The next frame gives it Start and its first Update together.
  EXPECT_EQ(Joined(Only("bullet.Update")), "");
  Engine::Step();
  EXPECT_EQ(Joined(Only("bullet.Start")), "bullet.Start");
  EXPECT_EQ(Joined(Only("bullet.Update")), "bullet.Update");
}

}  // namespace core_instantiate_test
