/*
 * Drives timed changes of alpha, position, rotation and scale. Enabling a tween calls Init, which
 * resets the timer and lets the subclass prepare its start value in OnInit; Update then turns
 * elapsed time into a progress from 0 to 1, passes it through the curve and hands the result to
 * OnUpdate. Alpha and position tweens can also hold at the end and run back. run_ numbers the
 * runs, so a delayed callback from an earlier run is dropped.
 */
#include "ui/tween.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/routine.h"
#include "engine/time.h"

namespace TweenTools {

// ---- TweenBase ---------------------------------------------------------------------------------

void TweenBase::Init() {
  ++run_;
  timer = 0;
  OnInit();
  if (startDelay > 0) {
    playing = false;
    AfterSeconds(startDelay, [](TweenBase& t) { t.playing = true; });
  } else {
    playing = true;
  }
}

void TweenBase::OnEnable() { Init(); }

// A pending delay or hold must not fire into a run that was stopped.
void TweenBase::OnDisable() { ++run_; }

void TweenBase::Update() {
  if (!playing) return;
  timer += ignoreTimerScale ? engine::Time::unscaledDeltaTime : engine::Time::deltaTime;
  if (duration <= 0) {
    // No length: the run is at its end at once (and never divides by zero).
    procress = 1;
    if (mode == TweenMode::Once) playing = false;
  } else {
    if (timer > duration) {
      switch (mode) {
        case TweenMode::Once:
          timer = duration;
          playing = false;
          break;
        case TweenMode::Loop:
          timer = std::fmod(timer, duration);
          break;
        case TweenMode::PingPong:
          // Back by whole periods of 2 × duration: from −duration the progress runs down and up.
          timer = std::fmod(timer + duration, 2 * duration) - duration;
          break;
      }
    }
    // A negative timer is the way back of a ping-pong run: with duration 2, a timer of 2.5 becomes
    // -1.5 and gives 0.75, which falls to 0 and then rises again.
    procress = std::fabs(timer / duration);
  }
  OnUpdate(curve.Evaluate(procress));
  if (!playing) onFinished.Invoke();
}

void TweenBase::AfterSeconds(float seconds, void (*then)(TweenBase&)) {
  if (!gameObject() || !gameObject()->activeInHierarchy()) return;
  StartRoutine(Wait(seconds, ignoreTimerScale, run_, then));
}

engine::Routine TweenBase::Wait(float seconds, bool realtime, std::uint32_t run,
                                void (*then)(TweenBase&)) {
  if (realtime) {
    co_await engine::WaitRealtime(seconds);
  } else {
    co_await engine::WaitSeconds(seconds);
  }
  // Init and OnDisable both raise run_, so a mismatch means the tween was stopped or restarted
  // during the wait.
  if (run == run_ && enabled()) then(*this);
}

void TweenBase::Restart() {
  // Switching off and on goes through OnDisable and OnEnable, so Init starts the timer again with
  // the current from and to.
  SetEnabled(false);
  SetEnabled(true);
}

// Decides what follows a finished run. With a showTime, a forward run waits that long, swaps its
// ends and restarts; when the way back is done, the ends are restored and the tween is switched
// off. An alpha tween from 0 to 1 with showTime 3 fades in, holds for 3 seconds and fades out.
// Without a showTime, endSetDisable decides whether the tween is switched off.
template <class Self>
void TweenBase::ShowAndReturn(Self& self, bool done) {
  if (self.showTime > 0 && !self.reverseMode) {
    if (done && !self.showTimeIdle) {
      // done can hold for several updates, so this flag keeps a second wait from starting. It
      // stays set through the way back, where the branch below needs it.
      self.showTimeIdle = true;
      static_cast<TweenBase&>(self).AfterSeconds(self.showTime, [](TweenBase& t) {
        auto& s = static_cast<Self&>(t);
        s.showTimeCur = 0;
        s.reverseMode = true;
        s.from = s.toRef;
        s.to = s.fromRef;
        s.Restart();
      });
    }
  } else if (self.showTime > 0 && self.reverseMode && self.showTimeIdle) {
    if (done) {
      self.showTimeIdle = false;
      self.reverseMode = false;
      self.from = self.fromRef;
      self.to = self.toRef;
      self.SetEnabled(false);
    }
  } else if (done && self.endSetDisable) {
    self.SetEnabled(false);
  }
}

// ---- TweenAlpha --------------------------------------------------------------------------------
void TweenAlpha::Awake() {
  if (!graphic) graphic = GetComponent<engine::Graphic>();
  if (graphic) color = graphic->color;
  if (isRefAlpha) {
    from = fromRef = color.a;
    to = toRef = 1;
  } else {
    fromRef = from;
    toRef = to;
  }
  WriteAlpha(from);
  awakeReady = true;
}

void TweenAlpha::WriteAlpha(float a) {
  // The colour is read again so that red, green and blue values changed elsewhere since the last
  // write are kept.
  if (graphic) color = graphic->color;
  color.a = a;
  if (graphic) graphic->color = color;
}

void TweenAlpha::TranToReverseMode(bool isReverseMode) {
  reverseMode = isReverseMode;
  from = isReverseMode ? toRef : fromRef;
  to = isReverseMode ? fromRef : toRef;
}

void TweenAlpha::OnInit() {
  // A forward run starts a fresh showing: a hold cut short by a stop is forgotten.
  if (!reverseMode) showTimeIdle = false;
  WriteAlpha(from);
}

void TweenAlpha::OnUpdate(float value) {
  const float a = from + (to - from) * value;
  WriteAlpha(a);
  // Only the graphic is switched off below 0.01; the tween keeps running and turns it on again as
  // the alpha rises.
  if (graphic) graphic->SetEnabled(!(isAlphaZeroDisable && a < 0.01f));
  const bool done = value > 0.999f;
  ShowAndReturn(*this, done);
}

// ---- TweenPosition -----------------------------------------------------------------------------

engine::Transform* TweenPosition::Target() const {
  return graphic ? graphic.get() : transform();
}

void TweenPosition::Awake() {
  if (isGoRefPosition && fromRTRef && toRTRef) {
    from = fromRef = fromRTRef->localPosition;
    to = toRef = toRTRef->localPosition;
  } else {
    fromRef = from;
    toRef = to;
  }
  Target()->localPosition = from;
}

void TweenPosition::TranToReverseMode(bool isReverseMode) {
  reverseMode = isReverseMode;
  from = isReverseMode ? toRef : fromRef;
  to = isReverseMode ? fromRef : toRef;
}

void TweenPosition::DisableGO() { gameObject()->SetActive(false); }

void TweenPosition::OnInit() {
  if (!reverseMode) showTimeIdle = false;  // a fresh showing, as for the alpha tween
  Target()->localPosition = from;
  position = from;
}

void TweenPosition::OnUpdate(float value) {
  position = engine::Vector3{from.x + (to.x - from.x) * value, from.y + (to.y - from.y) * value,
                             from.z + (to.z - from.z) * value};
  Target()->localPosition = position;
  const bool done = value > 0.99f;
  ShowAndReturn(*this, done);
}

// ---- TweenRotate -------------------------------------------------------------------------------

void TweenRotate::OnInit() {
  if (!trans) trans = transform();
  if (!relateRotateMode) {
    scale = from;
    trans->localEulerAngles = from;
  } else {
    // Each start takes the present angles as from, so runs add up: at 30 degrees about z with an
    // eulerAngle of 90, the run ends at 120 and the next aims for 210.
    from = scale = trans->localEulerAngles;
    to = from + eulerAngle;
  }
}

void TweenRotate::OnUpdate(float value) {
  scale = from + (to - from) * value;
  trans->localEulerAngles = scale;
}

// ---- TweenScale2D ------------------------------------------------------------------------------

void TweenScale2D::OnInit() {
  if (!trans) trans = transform();
  scale = from;
  if (playing) {
    trans->localScale.x = from.x;
    trans->localScale.y = from.y;
  }
}

void TweenScale2D::OnUpdate(float value) {
  // The last update of a finished run also lands on the end value, so the run ends where it
  // was told to rather than one frame short of it.
  scale = from + (to - from) * value;
  trans->localScale.x = scale.x;
  trans->localScale.y = scale.y;
  // After a Once run's last update the object is hidden here, before Update invokes onFinished.
  if (!playing && PlayEndThenHide) gameObject()->SetActive(false);
}

// ---- TweenPosController ------------------------------------------------------------------------

void TweenPosController::Awake() {
  if (!tp) tp = GetComponent<TweenPosition>();
  if (!tp) return;
  normalModeV3 = tp->from;
  comebackModeV3 = tp->to;
  // The tween is held off until TranMode asks for a run.
  tp->SetEnabled(false);
}

void TweenPosController::TranMode() {
  if (!tp) return;
  // The tween is off while its ends change; switching it on runs Init, which puts the target at
  // the new from even if the last run had not arrived.
  tp->SetEnabled(false);
  if (isNormalMode) {
    tp->from = normalModeV3;
    tp->to = comebackModeV3;
    isNormalMode = false;
  } else {
    tp->from = comebackModeV3;
    tp->to = normalModeV3;
    isNormalMode = true;
  }
  tp->SetEnabled(true);
}

}  // namespace TweenTools
