#pragma once
// Identity of engine objects and the generation-checked handle that is kept across frames.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace engine {

class Object;

namespace detail {

// Slot table: an object's handle is (slot, generation); a freed slot bumps its generation so
// every handle to the old occupant reads empty.
struct ObjectSlot {
  Object* ptr = nullptr;
  std::uint32_t generation = 1;
};

class ObjectTable {
 public:
  // Inline: every Ref read goes through here.
  static ObjectTable& Get();
  std::uint32_t Acquire(Object* obj);
  void Release(std::uint32_t slot);
  Object* Lookup(std::uint32_t slot, std::uint32_t generation) const {
    if (slot >= slots_.size()) return nullptr;
    const ObjectSlot& s = slots_[slot];
    return s.generation == generation ? s.ptr : nullptr;
  }
  std::uint32_t GenerationOf(std::uint32_t slot) const { return slots_[slot].generation; }
  std::size_t LiveCount() const { return slots_.size() - free_.size(); }

 private:
  std::vector<ObjectSlot> slots_;
  std::vector<std::uint32_t> free_;
};

// Constant-initialised, so it exists before any object is made and outlives every object
// made during the program's own start-up.
inline constinit ObjectTable g_objectTable;
inline ObjectTable& ObjectTable::Get() { return g_objectTable; }

class RefBase;
// While Instantiate copies a component, every Ref copied into the new component registers
// here so it can be pointed at the copy of its target afterwards.
inline constinit thread_local std::vector<RefBase*>* g_refRecorder = nullptr;

}  // namespace detail

// Base of GameObject and Component. Not copyable by assignment; copy construction gives a
// new identity (used by Instantiate's component copies).
class Object {
 public:
  Object();
  Object(const Object&);
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  // Stable for the object's life; unique among live objects.
  std::uint64_t GetInstanceID() const { return (std::uint64_t(generation_) << 32) | slot_; }

 private:
  friend class detail::RefBase;
  std::uint32_t slot_;
  std::uint32_t generation_;
};

namespace detail {

class RefBase {
 public:
  RefBase() = default;
  explicit RefBase(const Object* o) { Assign(o); }
  RefBase(const RefBase& o) : slot_(o.slot_), generation_(o.generation_) { Record(); }
  RefBase(RefBase&& o) noexcept : slot_(o.slot_), generation_(o.generation_) {}
  RefBase& operator=(const RefBase& o) {
    slot_ = o.slot_;
    generation_ = o.generation_;
    Record();
    return *this;
  }
  RefBase& operator=(RefBase&& o) noexcept {
    slot_ = o.slot_;
    generation_ = o.generation_;
    return *this;
  }

  Object* object() const { return generation_ ? ObjectTable::Get().Lookup(slot_, generation_) : nullptr; }
  void AssignObject(const Object* o) { Assign(o); }
  bool SameTarget(const RefBase& o) const { return slot_ == o.slot_ && generation_ == o.generation_; }

 protected:
  void Assign(const Object* o) {
    if (o) {
      slot_ = o->slot_;
      generation_ = o->generation_;
    } else {
      slot_ = 0;
      generation_ = 0;
    }
  }

 private:
  void Record() {
    if (g_refRecorder && generation_) g_refRecorder->push_back(this);
  }
  std::uint32_t slot_ = 0;
  std::uint32_t generation_ = 0;  // 0 = empty; live slots never have generation 0
};

}  // namespace detail

// Handle to a GameObject or component that reads empty (false, get() == nullptr) once its
// target has been destroyed. Keep these across frames, never raw pointers.
template <class T>
class Ref : public detail::RefBase {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  Ref(T* p) : RefBase(static_cast<const Object*>(p)) {}  // NOLINT(google-explicit-constructor)
  Ref(T& p) : RefBase(static_cast<const Object*>(&p)) {}  // NOLINT(google-explicit-constructor)
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
  Ref(const Ref<U>& o) : RefBase(static_cast<const Object*>(static_cast<T*>(o.get()))) {}  // NOLINT

  T* get() const { return static_cast<T*>(object()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return object() != nullptr; }
  void reset() { Assign(nullptr); }
  Ref& operator=(T* p) {
    Assign(static_cast<const Object*>(p));
    return *this;
  }
  Ref& operator=(std::nullptr_t) {
    Assign(nullptr);
    return *this;
  }

  // Two refs are equal when they point at the same live object or are both empty.
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
};

}  // namespace engine
