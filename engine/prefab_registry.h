/*
 * Lets classes be filled from JSON. A registration turns its field list into one FieldInfo per
 * member, each with a reader bound to that member, and stores them with a function that adds the
 * component. The loader finds the entry by name, adds the component and runs the readers, where
 * ReadValue picks a conversion by the member's C++ type. References are handed to a
 * PrefabRefResolver and written later, so a field must keep its address until then. Bad content is
 * reported by throwing FieldError.
 */
#pragma once
// Registry of component types that prefab and scene files may name, with their serialisable
// fields. Put the registration right after the class, in its header, so that it is linked in
// whenever the class is:
//
//   struct Stetas : engine::Behaviour { int HP = 10; float speed = 1; Ref<GameObject> target; ... };
//   REGISTER_COMPONENT(Stetas, "Stetas", HP, speed, target)
//
// Fields must be public members. Supported field types: bool, integers, floats, std::string,
// enums (as ints), Vector2/Vector3/Color/Rect, Sprite, AudioClip, shared_ptr<RenderTexture>,
// std::vector and std::map<std::string, …> of these, Ref<GameObject>/Ref<Transform>/Ref<T> to
// objects of the same file by path ("Root/Child", or "Root/Child:Type" is not needed: the
// field's type picks the component), and any type with nlohmann from_json.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/object.h"
#include "engine/resources.h"
#include "engine/transform.h"

namespace engine {

using PrefabJson = nlohmann::ordered_json;

// A content fault while reading one value; the loader adds the file, object and line.
struct FieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Collects references by path while a file is read; resolved once the whole tree exists.
class PrefabRefResolver {
 public:
  virtual ~PrefabRefResolver() = default;
  // `assign` receives the object the path names (nullptr when the path is empty).
  virtual void Defer(std::string path, std::function<bool(GameObject*)> assign) = 0;
};

struct FieldInfo {
  std::string name;
  std::function<void(Component&, const PrefabJson&, PrefabRefResolver&)> read;
};

struct ComponentTypeInfo {
  std::string name;
  // std::type_index has no default constructor, so typeid(void) stands for not set yet.
  std::type_index type = typeid(void);
  // Adds the component to the object (or returns the one it already has, for Transform).
  std::function<Component*(GameObject&)> add;
  std::vector<FieldInfo> fields;
  // Compares member names; ReadComponent has already turned a key such as "imageType" into "type".
  // The pointer goes into fields.
  const FieldInfo* FindField(std::string_view n) const {
    for (const auto& f : fields)
      if (f.name == n) return &f;
    return nullptr;
  }
};

// One table for the whole program. The registrations fill it during static initialisation, so code
// running before main may not see every type yet.
class ComponentRegistry {
 public:
  static bool Register(ComponentTypeInfo info);
  static const ComponentTypeInfo* Find(std::string_view name);
  static const ComponentTypeInfo* FindByType(std::type_index type);
  static std::vector<std::string> Names();
};

// ---- value codecs ----

namespace detail_prefab {

// Compile-time tests that choose a branch in ReadValue. The general form says no and the
// specialisation for the wanted container or Ref says yes.
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A> struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type { using Target = T; };

std::string Describe(const PrefabJson& j);
float Number(const PrefabJson& j);
Color ParseColor(const PrefabJson& j);
Sprite ParseSprite(const PrefabJson& j);

template <class T>
void ReadValue(T& out, const PrefabJson& j, PrefabRefResolver& refs);

// Null clears the reference now. A path is queued and the Ref filled when Build runs the queue,
// since the object named may not have been made yet.
template <class T>
void ReadRef(Ref<T>& out, const PrefabJson& j, PrefabRefResolver& refs) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  if (!j.is_string()) throw FieldError("expected a path to an object of this file, got " + Describe(j));
  // The lambda keeps the address of the field, so the component, list or map holding it must not
  // move or shrink before the queue is run.
  Ref<T>* target = &out;
  refs.Defer(j.get<std::string>(), [target](GameObject* g) {
    if (!g) {
      target->reset();
      return true;
    }
    // A Ref<GameObject> takes the object itself; other types take that component from it. False
    // makes Build report that the object lacks one.
    if constexpr (std::is_same_v<T, GameObject>) {
      *target = g;
      return true;
    } else {
      T* c = g->GetComponent<T>();
      *target = c;
      return c != nullptr;
    }
  });
}

// The order of tests matters: bool is also an integral type and must come first, and the last
// branch takes whatever is left through nlohmann's from_json. Lists and maps call this function
// again for their elements, so they may be nested.
template <class T>
void ReadValue(T& out, const PrefabJson& j, PrefabRefResolver& refs) {
  if constexpr (std::is_same_v<T, bool>) {
    // The integers 0 and 1 pass as false and true; 2, 1.0 and texts are faults.
    if (j.is_boolean()) out = j.get<bool>();
    else if (j.is_number_integer() && (j.get<long long>() == 0 || j.get<long long>() == 1)) out = j.get<long long>() == 1;
    else throw FieldError("expected true or false, got " + Describe(j));
  } else if constexpr (std::is_enum_v<T>) {
    if (!j.is_number_integer()) throw FieldError("expected an enumeration value as a whole number, got " + Describe(j));
    // Files hold the number, not the name, so renumbering an enumeration changes the meaning of
    // existing files.
    out = static_cast<T>(j.get<long long>());
  } else if constexpr (std::is_integral_v<T>) {
    // Numbers written with a decimal point pass when they are whole: 3.0 gives 3, but 2.5 is cut
    // to 2 by the cast, differs from the original and is refused.
    if (j.is_number_integer()) out = static_cast<T>(j.get<long long>());
    else if (j.is_number_float() && j.get<double>() == static_cast<double>(static_cast<long long>(j.get<double>())))
      out = static_cast<T>(j.get<double>());
    else throw FieldError("expected a whole number, got " + Describe(j));
  } else if constexpr (std::is_floating_point_v<T>) {
    out = static_cast<T>(Number(j));
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) throw FieldError("expected a text, got " + Describe(j));
    out = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3>) {
    constexpr size_t n = std::is_same_v<T, Vector2> ? 2 : 3;
    float v[3] = {0.f, 0.f, 0.f};
    // Two or three numbers are accepted for both vector types. [1, 2] leaves z at 0, and for a
    // Vector2 the third number is checked but dropped.
    if (j.is_array() && j.size() >= 2 && j.size() <= 3) {
      for (size_t i = 0; i < j.size() && i < 3; ++i) v[i] = Number(j[i]);
    } else if (j.is_object()) {
      // A coordinate that is absent counts as 0, so {"y": 3} gives (0, 3, 0). The default is a
      // JSON value, so Number still checks what is present.
      v[0] = Number(j.value("x", PrefabJson(0)));
      v[1] = Number(j.value("y", PrefabJson(0)));
      v[2] = Number(j.value("z", PrefabJson(0)));
    } else {
      throw FieldError("expected [x, y" + std::string(n == 3 ? "(, z)" : "") + "], got " + Describe(j));
    }
    if constexpr (n == 2) out = Vector2{v[0], v[1]};
    else out = Vector3{v[0], v[1], v[2]};
  } else if constexpr (std::is_same_v<T, Color>) {
    out = ParseColor(j);
  } else if constexpr (std::is_same_v<T, Rect>) {
    if (!j.is_array() || j.size() != 4) throw FieldError("expected [x, y, width, height], got " + Describe(j));
    out = Rect{Number(j[0]), Number(j[1]), Number(j[2]), Number(j[3])};
  } else if constexpr (std::is_same_v<T, Sprite>) {
    out = ParseSprite(j);
  } else if constexpr (std::is_same_v<T, AudioClip>) {
    if (j.is_null()) out = AudioClip{};
    else if (!j.is_string()) throw FieldError("expected a clip path, got " + Describe(j));
    else if (!(out = Resources::LoadClip(j.get<std::string>())).valid())
      throw FieldError("audio clip not found: " + j.get<std::string>());
  } else if constexpr (std::is_same_v<T, std::shared_ptr<RenderTexture>>) {
    if (j.is_null()) out = nullptr;
    else if (!j.is_string()) throw FieldError("expected a render texture path, got " + Describe(j));
    else if (!(out = Resources::LoadRenderTexture(j.get<std::string>())))
      throw FieldError("render texture not found: " + j.get<std::string>());
  } else if constexpr (IsRef<T>::value) {
    ReadRef(out, j, refs);
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) throw FieldError("expected a list, got " + Describe(j));
    // Elements that hold references are deferred by address, so size the list first.
    out.clear();
    out.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      try {
        ReadValue(out[i], j[i], refs);
      } catch (const FieldError& e) {
        // Each level adds its index in front, so a bad number in a list of lists reads "item 2:
        // item 0: expected a number, got ...".
        throw FieldError("item " + std::to_string(i) + ": " + e.what());
      }
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (!j.is_object()) throw FieldError("expected an object, got " + Describe(j));
    // Entries of a std::map stay at their address when others are added, so references can be
    // deferred while the map is still growing, unlike in a vector.
    out.clear();
    for (auto it = j.begin(); it != j.end(); ++it) {
      try {
        ReadValue(out[it.key()], it.value(), refs);
      } catch (const FieldError& e) {
        throw FieldError("key " + it.key() + ": " + e.what());
      }
    }
  } else {
    try {
      // The ordered value is converted through text to plain nlohmann::json, the type from_json
      // functions are usually written for. Rethrowing as FieldError lets the list and map branches
      // add their prefix.
      out = nlohmann::json::parse(j.dump()).template get<T>();
    } catch (const nlohmann::json::exception& e) {
      throw FieldError(e.what());
    }
  }
}

// C is the class that declares the member, which may be a base: &BoxCollider2D::offset makes C
// Collider2D. The cast is not checked at run time, so a reader fits only components derived from
// C.
template <class C, class M>
FieldInfo MakeField(const char* name, M C::*member) {
  return FieldInfo{name, [member](Component& c, const PrefabJson& j, PrefabRefResolver& refs) {
                     ReadValue(static_cast<C&>(c).*member, j, refs);
                   }};
}

// Returns false if the name was taken. REGISTER_COMPONENT calls it from the initialiser of a
// global, when other globals may not be ready yet.
template <class T>
bool RegisterType(const char* name, std::vector<FieldInfo> fields) {
  ComponentTypeInfo info;
  info.name = name;
  info.type = typeid(T);
  // A GameObject comes with its Transform, so the existing one is returned and its fields are set
  // instead of a second being added.
  if constexpr (std::is_same_v<T, Transform>) {
    info.add = [](GameObject& g) -> Component* { return g.transform(); };
  } else {
    info.add = [](GameObject& g) -> Component* { return g.AddComponent<T>(); };
  }
  info.fields = std::move(fields);
  return ComponentRegistry::Register(std::move(info));
}

}  // namespace detail_prefab
}  // namespace engine

// Up to 40 fields per registration.
#define ENGINE_PF_EXPAND(...) __VA_ARGS__
// #f makes the member's name the JSON key, so renaming a member also changes the key files must
// use.
#define ENGINE_PF_F1(T, f) ::engine::detail_prefab::MakeField(#f, &T::f)
// Yields its 41st argument. ENGINE_PF_FIELDS puts the fields in front of the names ENGINE_PF_40
// down to ENGINE_PF_1, so with 3 fields position 41 holds the 38th name, ENGINE_PF_3.
#define ENGINE_PF_GET(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, \
                      _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38,   \
                      _39, _40, NAME, ...)                                                                         \
  NAME
#define ENGINE_PF_1(T, a) ENGINE_PF_F1(T, a)
// A macro cannot expand itself, so each count has its own, which emits one field and passes the
// rest to the next lower one. ENGINE_PF_2(T, a, b) gives MakeField("a", &T::a), MakeField("b",
// &T::b).
#define ENGINE_PF_2(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_1(T, __VA_ARGS__))
#define ENGINE_PF_3(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_2(T, __VA_ARGS__))
#define ENGINE_PF_4(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_3(T, __VA_ARGS__))
#define ENGINE_PF_5(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_4(T, __VA_ARGS__))
#define ENGINE_PF_6(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_5(T, __VA_ARGS__))
#define ENGINE_PF_7(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_6(T, __VA_ARGS__))
#define ENGINE_PF_8(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_7(T, __VA_ARGS__))
#define ENGINE_PF_9(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_8(T, __VA_ARGS__))
#define ENGINE_PF_10(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_9(T, __VA_ARGS__))
#define ENGINE_PF_11(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_10(T, __VA_ARGS__))
#define ENGINE_PF_12(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_11(T, __VA_ARGS__))
#define ENGINE_PF_13(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_12(T, __VA_ARGS__))
#define ENGINE_PF_14(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_13(T, __VA_ARGS__))
#define ENGINE_PF_15(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_14(T, __VA_ARGS__))
#define ENGINE_PF_16(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_15(T, __VA_ARGS__))
#define ENGINE_PF_17(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_16(T, __VA_ARGS__))
#define ENGINE_PF_18(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_17(T, __VA_ARGS__))
#define ENGINE_PF_19(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_18(T, __VA_ARGS__))
#define ENGINE_PF_20(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_19(T, __VA_ARGS__))
#define ENGINE_PF_21(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_20(T, __VA_ARGS__))
#define ENGINE_PF_22(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_21(T, __VA_ARGS__))
#define ENGINE_PF_23(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_22(T, __VA_ARGS__))
#define ENGINE_PF_24(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_23(T, __VA_ARGS__))
#define ENGINE_PF_25(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_24(T, __VA_ARGS__))
#define ENGINE_PF_26(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_25(T, __VA_ARGS__))
#define ENGINE_PF_27(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_26(T, __VA_ARGS__))
#define ENGINE_PF_28(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_27(T, __VA_ARGS__))
#define ENGINE_PF_29(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_28(T, __VA_ARGS__))
#define ENGINE_PF_30(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_29(T, __VA_ARGS__))
#define ENGINE_PF_31(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_30(T, __VA_ARGS__))
#define ENGINE_PF_32(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_31(T, __VA_ARGS__))
#define ENGINE_PF_33(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_32(T, __VA_ARGS__))
#define ENGINE_PF_34(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_33(T, __VA_ARGS__))
#define ENGINE_PF_35(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_34(T, __VA_ARGS__))
#define ENGINE_PF_36(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_35(T, __VA_ARGS__))
#define ENGINE_PF_37(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_36(T, __VA_ARGS__))
#define ENGINE_PF_38(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_37(T, __VA_ARGS__))
#define ENGINE_PF_39(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_38(T, __VA_ARGS__))
// Raising the limit takes a further macro here, one more numbered parameter in ENGINE_PF_GET and
// one more name at the head of the list in ENGINE_PF_FIELDS.
#define ENGINE_PF_40(T, a, ...) ENGINE_PF_F1(T, a), ENGINE_PF_EXPAND(ENGINE_PF_39(T, __VA_ARGS__))
// Calls the macro that matches the number of fields. It needs at least one; REGISTER_COMPONENT
// leaves the call out when there are none.
#define ENGINE_PF_FIELDS(T, ...)                                                                                 \
  ENGINE_PF_EXPAND(ENGINE_PF_GET(__VA_ARGS__, ENGINE_PF_40, ENGINE_PF_39, ENGINE_PF_38, ENGINE_PF_37,           \
                                 ENGINE_PF_36, ENGINE_PF_35, ENGINE_PF_34, ENGINE_PF_33, ENGINE_PF_32,          \
                                 ENGINE_PF_31, ENGINE_PF_30, ENGINE_PF_29, ENGINE_PF_28, ENGINE_PF_27,          \
                                 ENGINE_PF_26, ENGINE_PF_25, ENGINE_PF_24, ENGINE_PF_23, ENGINE_PF_22,          \
                                 ENGINE_PF_21, ENGINE_PF_20, ENGINE_PF_19, ENGINE_PF_18, ENGINE_PF_17,          \
                                 ENGINE_PF_16, ENGINE_PF_15, ENGINE_PF_14, ENGINE_PF_13, ENGINE_PF_12,          \
                                 ENGINE_PF_11, ENGINE_PF_10, ENGINE_PF_9, ENGINE_PF_8, ENGINE_PF_7, ENGINE_PF_6, \
                                 ENGINE_PF_5, ENGINE_PF_4, ENGINE_PF_3, ENGINE_PF_2, ENGINE_PF_1)(T, __VA_ARGS__))

// REGISTER_COMPONENT(Type, "TypeName", field, field, ...) at namespace scope, with the
// unqualified type name (inside the type's namespace). Fields may be omitted.
#define REGISTER_COMPONENT(Type, TypeName, ...)                                              \
  [[maybe_unused]] inline const bool engine_component_registered_##Type =                    \
      ::engine::detail_prefab::RegisterType<Type>(                                           \
          TypeName, std::vector<::engine::FieldInfo>{__VA_OPT__(ENGINE_PF_FIELDS(Type, __VA_ARGS__))});
