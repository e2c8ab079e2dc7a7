#pragma once
// Routines: C++20 coroutines that suspend across frames, owned by a component.
//
//   engine::Routine Blink() {            // parameters by value
//     co_await engine::WaitSeconds(0.5f);
//     auto ready = engine::WaitUntil([this] { return loaded; });  // lambda in its own statement
//     co_await ready;
//     co_await Other();                  // nested: resumes here when Other finishes
//   }
//   handle = StartRoutine(Blink());      // first step runs now
#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

class Component;

namespace detail {
struct RoutineState;
}

enum class WaitKind : std::uint8_t { None, NextFrame, Seconds, Realtime, EndOfFrame, FixedUpdate, Until };

class Routine {
 public:
  struct promise_type {
    detail::RoutineState* root = nullptr;
    std::coroutine_handle<promise_type> continuation{};

    Routine get_return_object() { return Routine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  bool valid() const { return bool(handle_); }
  Handle release() { return std::exchange(handle_, {}); }

  // Awaiting a routine runs it as a child of the awaiting one.
  struct ChildAwaiter {
    Handle child;
    bool await_ready() const noexcept { return !child; }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const noexcept {}
  };
  ChildAwaiter operator co_await() & noexcept { return ChildAwaiter{handle_}; }
  ChildAwaiter operator co_await() && noexcept { return ChildAwaiter{handle_}; }

 private:
  Handle handle_{};
};

// Identifies a started routine; empty (id 0) when StartRoutine refused.
struct RoutineHandle {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

// What a routine waits for. Build it with the functions below and co_await it.
struct WaitFor {
  WaitKind kind = WaitKind::NextFrame;
  std::int64_t micros = 0;
  std::function<bool()> predicate;

  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes after Update of a later frame.
WaitFor NextFrame();
// Scaled game time; never elapses while the time scale is 0.
WaitFor WaitSeconds(float seconds);
// Unscaled time; runs while the game is paused.
WaitFor WaitRealtime(float seconds);
// After LateUpdate and rendering of this frame.
WaitFor WaitEndOfFrame();
// After the next physics step (FixedUpdate and trigger contacts).
WaitFor WaitFixedUpdate();
// Tested after Update once per frame, from the next test point on.
WaitFor WaitUntil(std::function<bool()> predicate);
// Same, until the predicate turns false.
WaitFor WaitWhile(std::function<bool()> predicate);

}  // namespace engine
