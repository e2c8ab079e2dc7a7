#pragma once
// Listener list of the widgets (onClick, onValueChanged, ...). Listeners may add and remove
// listeners while it is raised: one added during a raise first runs on the next raise; one
// removed before it was reached does not run. Subscribing the same callable twice runs it twice.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

using ListenerId = std::uint64_t;

template <class... Args>
class UiEvent {
 public:
  using Fn = std::function<void(Args...)>;

  ListenerId AddListener(Fn fn) {
    ListenerId id = nextId_++;
    entries_.push_back({id, std::move(fn), true});
    return id;
  }
  bool RemoveListener(ListenerId id) {
    for (auto& e : entries_)
      if (e.id == id && e.alive) {
        e.alive = false;
        Compact();
        return true;
      }
    return false;
  }
  void RemoveAllListeners() {
    for (auto& e : entries_) e.alive = false;
    Compact();
  }
  std::size_t listenerCount() const {
    std::size_t n = 0;
    for (const auto& e : entries_) n += e.alive;
    return n;
  }

  void Invoke(Args... args) {
    // Listeners added from here on sit beyond `end`; removed ones are only marked while raising.
    const std::size_t end = entries_.size();
    ++depth_;
    for (std::size_t i = 0; i < end && i < entries_.size(); ++i) {
      if (!entries_[i].alive) continue;
      Fn fn = entries_[i].fn;  // the entry may move when a listener adds another
      fn(args...);
    }
    --depth_;
    Compact();
  }

  // Copies keep their listeners (a copied widget raises the same callbacks); ids restart.
  UiEvent() = default;
  UiEvent(const UiEvent& o) : entries_(o.entries_), nextId_(o.nextId_) { depth_ = 0; }
  UiEvent& operator=(const UiEvent& o) {
    if (this != &o) {
      entries_ = o.entries_;
      nextId_ = o.nextId_;
    }
    return *this;
  }

 private:
  struct Entry {
    ListenerId id;
    Fn fn;
    bool alive;
  };
  void Compact() {
    if (depth_ > 0) return;
    std::erase_if(entries_, [](const Entry& e) { return !e.alive; });
  }
  std::vector<Entry> entries_;
  ListenerId nextId_ = 1;
  int depth_ = 0;
};

}  // namespace engine
