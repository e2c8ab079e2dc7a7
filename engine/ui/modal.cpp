/*
 * Keeps one shared list of enabled modal screens, with entries stamped by a rising number.
 * Enabling a Modal adds its entry, and disabling or destroying it takes the entry out. Top and
 * Blocks walk the list and test each screen's present state again, because an entry can outlast
 * what is visible. Top goes by the highest number, while Blocks asks only whether some shown
 * screen contains the object.
 */
#include "engine/ui/modal.h"

#include <vector>

#include "engine/transform.h"

namespace engine {

namespace detail_modal {

struct Shown {
  Ref<Modal> modal;
  std::uint64_t seq = 0;
};

std::vector<Shown>& List() {
  static std::vector<Shown> list;
  return list;
}

std::uint64_t& Seq() {
  static std::uint64_t seq = 0;
  return seq;
}

void Forget(const Modal* m) {
  auto& list = List();
  // Entries whose screen is already gone are dropped along the way, whichever screen is being
  // forgotten.
  std::erase_if(list, [m](const Shown& s) { return !s.modal || s.modal.get() == m; });
}

}  // namespace detail_modal

void Modal::OnEnable() {
  // Forgetting first keeps one entry per screen; a screen enabled again gets a fresh number and so
  // becomes the latest.
  detail_modal::Forget(this);
  shownSeq_ = ++detail_modal::Seq();
  detail_modal::List().push_back({Ref<Modal>(this), shownSeq_});
}

void Modal::OnDisable() { detail_modal::Forget(this); }
void Modal::OnDestroy() { detail_modal::Forget(this); }

namespace detail_modal {

bool ShownNow(const Modal* m) {
  // Shown means shown now: an ancestor switched off hides it even before its own hooks run.
  return m && !m->isDestroying() && m->isActiveAndEnabled() && m->gameObject()->activeInHierarchy();
}

}  // namespace detail_modal

Modal* Modal::Top() {
  Modal* top = nullptr;
  std::uint64_t best = 0;
  for (const auto& s : detail_modal::List()) {
    Modal* m = s.modal.get();
    if (!detail_modal::ShownNow(m)) continue;
    if (s.seq >= best) {
      best = s.seq;
      top = m;
    }
  }
  return top;
}

bool Modal::Contains(const GameObject* g) const {
  const Transform* mine = gameObject()->transform();
  for (const Transform* t = g ? g->transform() : nullptr; t; t = t->parent())
    if (t == mine) return true;
  return false;
}

bool Modal::Blocks(const GameObject* g) {
  bool any = false;
  for (const auto& s : detail_modal::List()) {
    Modal* m = s.modal.get();
    if (!detail_modal::ShownNow(m)) continue;
    // Being inside one shown screen is enough, even when that screen is not Top. Contains is false
    // for nullptr, so a null object falls through to `any`.
    if (m->Contains(g)) return false;
    any = true;
  }
  return any;
}

void Modal::Reset() {
  detail_modal::List().clear();
  detail_modal::Seq() = 0;
}

Modal* MakeModal(GameObject* g) {
  if (!g) return nullptr;
  if (Modal* m = g->GetComponent<Modal>()) return m;
  return g->AddComponent<Modal>();
}

}  // namespace engine
