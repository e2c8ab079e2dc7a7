#pragma once
// Battle hooks: ordered subscriber lists. A raise calls every subscriber in subscription order;
// the same handler subscribed twice runs twice; a hook that returns a value gives the value of
// the last subscriber called; a hook with no subscriber is skipped by its raisers.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

template <class Sig>
class BattleEvent;

template <class R, class... Args>
class BattleEvent<R(Args...)> {
 public:
  using Handler = std::function<R(Args...)>;

  // Returns a token for Remove. `owner` groups subscriptions so an owner can leave all at once.
  uint64_t Add(Handler h, const void* owner = nullptr) {
    uint64_t id = ++next_;
    subs_.push_back({id, owner, std::move(h)});
    return id;
  }
  void Remove(uint64_t id) {
    for (auto it = subs_.begin(); it != subs_.end(); ++it)
      if (it->id == id) {
        subs_.erase(it);
        return;
      }
  }
  // Removes the latest subscription of `owner`, one at a time like an unsubscribe.
  void RemoveOne(const void* owner) {
    for (auto it = subs_.rbegin(); it != subs_.rend(); ++it)
      if (it->owner == owner) {
        subs_.erase(std::next(it).base());
        return;
      }
  }
  void RemoveAll(const void* owner) {
    std::erase_if(subs_, [&](const Sub& s) { return s.owner == owner; });
  }
  void Clear() { subs_.clear(); }
  bool HasSubscribers() const { return !subs_.empty(); }
  size_t Count() const { return subs_.size(); }

  // Subscribers may add or remove subscriptions while the raise runs; the raise walks the list
  // as it was when it began.
  auto Invoke(Args... args) {
    auto snapshot = subs_;
    if constexpr (std::is_void_v<R>) {
      for (auto& s : snapshot) s.fn(args...);
    } else {
      std::optional<R> last;
      for (auto& s : snapshot) last = s.fn(args...);
      return last;
    }
  }

 private:
  struct Sub {
    uint64_t id;
    const void* owner;
    Handler fn;
  };
  std::vector<Sub> subs_;
  uint64_t next_ = 0;
};
