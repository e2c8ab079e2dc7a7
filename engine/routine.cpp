/*
 * Runs coroutines that stretch over many frames, each tracked by a RoutineState in the shared
 * world state. StartRoutine registers the state and runs the first step at once; a co_await on a
 * WaitFor then records on that state what is awaited. RunRoutinePass later finds the waits that
 * are due and has ResumeRoutine continue the innermost coroutine. FinishRoutine takes a routine
 * out of the books and destroys its frames, while its state stays listed until CompactRoutines.
 * The per-kind waiting counts and the pass serial must stay in step with these moves.
 */
#include "engine/routine.h"

#include <cmath>
#include <algorithm>
#include <exception>
#include <limits>

#include "engine/debug.h"
#include "engine/time.h"
#include "engine/world_internal.h"

namespace engine {

// ---- coroutine plumbing -----------------------------------------------------------------

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
  promise_type& p = h.promise();
  if (p.continuation) {
    // After a stop request the parent must not run on. Control goes back to ResumeRoutine, which
    // then finishes the whole routine.
    if (p.root && p.root->stopRequested) return std::noop_coroutine();
    if (p.root) p.root->leaf = p.continuation;
    return p.continuation;
  }
  if (p.root) p.root->done = true;
  return std::noop_coroutine();
}

// An exception never reaches an awaiting parent: the stop request set here makes the final awaiter
// skip the continuation, so a throw in a child ends the whole routine.
void Routine::promise_type::unhandled_exception() {
  std::string what = "unknown exception";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  Debug::LogError("routine stopped by an exception: " + what);
  if (root) root->stopRequested = true;
}

// The child has been suspended since its creation, so its root can still be set before its body
// runs. Making it the leaf lets later passes resume the child rather than the waiting parent.
std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle parent) noexcept {
  auto& cp = child.promise();
  cp.continuation = parent;
  cp.root = parent.promise().root;
  if (cp.root) cp.root->leaf = child;
  return child;
}

void WaitFor::await_suspend(Routine::Handle h) {
  detail::RoutineState* r = h.promise().root;
  if (!r) return;
  r->leaf = h;
  auto& w = detail::world();
  if (r->kind != WaitKind::None) --w.waiting[static_cast<int>(r->kind)];
  r->kind = kind;
  if (kind != WaitKind::None) ++w.waiting[static_cast<int>(kind)];
  // Ties the wait to the latest pass, so that pass cannot also end it.
  r->serial = w.passSerial;
  r->frame = Time::frameCount;
  if (kind == WaitKind::Seconds) {
    r->deadline = Time::timeMicros + micros;
    w.secondsBound = std::min(w.secondsBound, r->deadline);
  }
  if (kind == WaitKind::Realtime) r->deadline = Time::unscaledTimeMicros + micros;
  r->predicate = std::move(predicate);
}

namespace detail_routine {
std::int64_t ToMicros(float seconds) {
  // The negated test also catches NaN, which llround could not convert sensibly. 0.5 seconds
  // becomes 500000.
  if (!(seconds > 0.f)) return 0;
  return std::llround(static_cast<double>(seconds) * 1e6);
}
}  // namespace detail_routine

WaitFor NextFrame() { return {WaitKind::NextFrame, 0, {}}; }
WaitFor WaitSeconds(float seconds) { return {WaitKind::Seconds, detail_routine::ToMicros(seconds), {}}; }
WaitFor WaitRealtime(float seconds) { return {WaitKind::Realtime, detail_routine::ToMicros(seconds), {}}; }
WaitFor WaitEndOfFrame() { return {WaitKind::EndOfFrame, 0, {}}; }
WaitFor WaitFixedUpdate() { return {WaitKind::FixedUpdate, 0, {}}; }
WaitFor WaitUntil(std::function<bool()> predicate) {
  if (!predicate) predicate = [] { return true; };
  return {WaitKind::Until, 0, std::move(predicate)};
}
WaitFor WaitWhile(std::function<bool()> predicate) {
  if (!predicate) return WaitUntil({});
  return {WaitKind::Until, 0, [p = std::move(predicate)] { return !p(); }};
}

// ---- scheduler --------------------------------------------------------------------------

namespace detail {

void ResumeRoutine(RoutineState* r) {
  if (r->kind != WaitKind::None) --world().waiting[static_cast<int>(r->kind)];
  // Cleared before resuming, so a kind still None afterwards means no wait was begun; no pass
  // would ever wake such a routine, so it is finished.
  r->kind = WaitKind::None;
  r->predicate = nullptr;
  r->running = true;
  r->leaf.resume();
  r->running = false;
  // A routine that finished, or was stopped while it ran, is destroyed only now that it is
  // suspended again.
  if (r->done || r->stopRequested || r->kind == WaitKind::None) FinishRoutine(r);
}

void FinishRoutine(RoutineState* r) {
  if (r->finished) return;
  // Set before the frame is destroyed, because destructors in it may stop routines and come back
  // here.
  r->finished = true;
  auto& w = world();
  ++w.finishedSinceCompact;
  if (r->kind != WaitKind::None) --w.waiting[static_cast<int>(r->kind)];
  r->kind = WaitKind::None;
  w.routineById.erase(r->id);
  --w.liveRoutines;
  if (r->owner) --ComponentAccess::RoutineCount(r->owner);
  r->owner = nullptr;
  r->predicate = nullptr;
  Routine::Handle h = r->root;
  r->root = {};
  r->leaf = {};
  // Destroying the root frame also destroys the child routines held in it, so the leaf needs no
  // destroy of its own.
  if (h) h.destroy();
}

void RunRoutinePass(WaitKind a, WaitKind b, WaitKind c, WaitKind d) {
  auto& w = world();
  const std::uint64_t serial = ++w.passSerial;
  auto waits = [&w](WaitKind k) { return k == WaitKind::None ? 0 : w.waiting[static_cast<int>(k)]; };
  // Timed waits are left out here because secondsBound can rule them out without a walk. If the
  // earliest deadline is 2000000 and the time is 1990000, the pass returns at once.
  auto other = [&](WaitKind k) { return k == WaitKind::Seconds ? 0 : waits(k); };
  const bool seconds = a == WaitKind::Seconds || b == WaitKind::Seconds || c == WaitKind::Seconds || d == WaitKind::Seconds;
  if (other(a) + other(b) + other(c) + other(d) == 0) {
    // Only timed waits: most frames none of them is due yet.
    if (!seconds || w.waiting[static_cast<int>(WaitKind::Seconds)] == 0 || Time::timeMicros < w.secondsBound) return;
  }
  // The walk finds the bound again: every timed wait left waiting adds its deadline below, and
  // one begun during the walk adds its own as it begins.
  if (seconds) w.secondsBound = std::numeric_limits<std::int64_t>::max();
  // Routines started during the walk are appended past n and left for a later pass. The list may
  // reallocate, but r points to the separately owned state and stays valid.
  const std::size_t n = w.routines.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineState* r = w.routines[i].get();
    if (r->finished || r->running) continue;
    WaitKind k = r->kind;
    if (k == WaitKind::None || (k != a && k != b && k != c && k != d)) continue;
    // A timed wait that stays must put its deadline back into the bound, or later passes would
    // return early and miss it.
    if (k == WaitKind::Seconds && (r->serial >= serial || Time::timeMicros < r->deadline)) {
      w.secondsBound = std::min(w.secondsBound, r->deadline);
      continue;
    }
    if (r->serial >= serial) continue;  // began waiting during this pass
    bool due = false;
    switch (k) {
      // A wait begun in frame 10 is due from frame 11 on, however many passes frame 10 still has.
      case WaitKind::NextFrame: due = r->frame < Time::frameCount; break;
      case WaitKind::Seconds: due = Time::timeMicros >= r->deadline; break;
      case WaitKind::Realtime: due = Time::unscaledTimeMicros >= r->deadline; break;
      case WaitKind::Until: {
        auto pred = r->predicate;  // the predicate may stop this very routine
        Guarded("a WaitUntil test", [&] { due = pred(); });
        // The test may have stopped or resumed this routine, so its state is checked again before
        // due is used.
        if (r->finished || r->running || r->kind != WaitKind::Until) continue;
        break;
      }
      // End-of-frame and fixed-update waits have no condition beyond their pass being run.
      default: due = true; break;
    }
    if (due) ResumeRoutine(r);
  }
}

// Frees finished states and shifts the list, so it must not run inside a walk that holds indices
// or state pointers.
void CompactRoutines() {
  auto& w = world();
  if (w.finishedSinceCompact == 0) return;
  w.finishedSinceCompact = 0;
  std::erase_if(w.routines, [](const std::unique_ptr<RoutineState>& r) { return r->finished && !r->running; });
}

void StopAllRoutinesNow() {
  auto& w = world();
  // The size is read again each time, so routines added while frames are being destroyed are
  // stopped too.
  for (std::size_t i = 0; i < w.routines.size(); ++i) {
    RoutineState* r = w.routines[i].get();
    if (r->running) {
      r->stopRequested = true;
    } else {
      FinishRoutine(r);
    }
  }
}

}  // namespace detail

// ---- component side ---------------------------------------------------------------------

RoutineHandle Component::StartRoutine(Routine routine) {
  if (!routine.valid()) return {};
  if (!gameObject_ || !gameObject_->activeInHierarchy() || tornDown_) {
    Debug::LogError("StartRoutine refused: " + (gameObject_ ? gameObject_->name : std::string("?")) +
                    " is not active");
    return {};
  }
  auto& w = detail::world();
  auto state = std::make_unique<detail::RoutineState>();
  detail::RoutineState* r = state.get();
  r->id = ++w.nextRoutineId;
  r->owner = this;
  r->root = routine.release();
  // Must precede the first resume: waits and child awaits find the state through the promise.
  r->root.promise().root = r;
  r->leaf = r->root;
  w.routines.push_back(std::move(state));
  w.routineById[r->id] = r;
  ++w.liveRoutines;
  ++routineCount_;
  // Taken before the first step, which may already finish the routine; the handle then matches
  // nothing and StopRoutine ignores it.
  RoutineHandle handle{r->id};
  detail::ResumeRoutine(r);
  return handle;
}

void Component::StopRoutine(RoutineHandle handle) {
  auto& w = detail::world();
  auto it = w.routineById.find(handle.id);
  if (it == w.routineById.end()) return;
  detail::RoutineState* r = it->second;
  if (r->owner != this) return;
  if (r->running) {
    // A running coroutine cannot be destroyed, so it is only marked; it runs on to its next
    // suspension, where ResumeRoutine finishes it.
    r->stopRequested = true;
  } else {
    detail::FinishRoutine(r);
  }
}

void Component::StopAllRoutines() {
  if (routineCount_ <= 0) return;
  auto& w = detail::world();
  // Finishing a routine lowers its owner's count, so the walk can end before the list does.
  for (std::size_t i = 0; i < w.routines.size() && routineCount_ > 0; ++i) {
    detail::RoutineState* r = w.routines[i].get();
    if (r->finished || r->owner != this) continue;
    if (r->running) {
      r->stopRequested = true;
    } else {
      detail::FinishRoutine(r);
    }
  }
}

}  // namespace engine
