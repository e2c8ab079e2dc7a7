#pragma once
// Tweens: components that animate one property of their object over time on one shared timing
// engine (duration, start delay, play mode, easing curve), on game time or on real time.
#include <cstdint>

#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/object.h"
#include "engine/prefab_registry.h"
#include "engine/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_event.h"
#include "ui/tween_curve.h"

namespace TweenTools {

enum class TweenMode { Once = 0, Loop = 1, PingPong = 2 };

class TweenBase : public engine::Behaviour {
 public:
  TweenMode mode = TweenMode::Once;
  TweenCurve curve = TweenCurve::Linear();
  float duration = 1;
  float startDelay = 0;
  bool ignoreTimerScale = false;  // real time: the tween runs while the game is paused
  bool resetOnEnable = false;
  engine::UiEvent<> onFinished;
  bool isInited = false;  // never set, so every enable starts over
  float timer = 0;
  float procress = 0;
  bool playing = false;

  // Starts over: timer 0, OnInit, then playing at once or after the start delay.
  void Init();

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 protected:
  virtual void OnInit() = 0;
  virtual void OnUpdate(float value) = 0;

  // Waits on the tween's own clock (real time with ignoreTimerScale), then calls `then` unless the
  // tween was restarted or disabled meanwhile.
  void AfterSeconds(float seconds, void (*then)(TweenBase&));
  // Show-and-return of the alpha and position tweens: hold `showTime` at the end, play back
  // once, stop.
  template <class Self>
  static void ShowAndReturn(Self& self, bool done);
  // Disable and enable again: the run starts over from its (possibly swapped) ends.
  void Restart();

 private:
  engine::Routine Wait(float seconds, bool realtime, std::uint32_t run, void (*then)(TweenBase&));
  std::uint32_t run_ = 0;  // bumped by every start and stop; stale waits see a different value
};

class TweenAlpha : public TweenBase {
 public:
  float from = 1;
  float to = 1;
  engine::Ref<engine::Graphic> graphic;
  engine::Color color;
  bool awakeReady = false;
  bool isRefAlpha = false;  // start from the drawable's own alpha and fade to 1
  float showTime = -1;      // > 0: run forward, hold this long, run back, stop
  float showTimeCur = 0;
  bool showTimeIdle = false;
  bool showTimeRevMode = false;
  bool endSetDisable = false;
  bool isAlphaZeroDisable = false;
  bool reverseMode = false;
  float fromRef = 0;
  float toRef = 1;

  void Awake() override;
  // Reverse runs from the configured `to` end back to the `from` end.
  void TranToReverseMode(bool isReverseMode);

 protected:
  void OnInit() override;
  void OnUpdate(float value) override;

 private:
  void WriteAlpha(float a);
};

class TweenPosition : public TweenBase {
 public:
  engine::Vector3 from;
  engine::Vector3 to;
  bool isGoRefPosition = false;  // both ends from the local positions of two reference objects
  engine::Ref<engine::Transform> fromRTRef;
  engine::Ref<engine::Transform> toRTRef;
  float showTime = -1;
  float showTimeCur = 0;
  bool showTimeIdle = false;
  bool showTimeRevMode = false;
  bool endSetDisable = false;
  engine::Ref<engine::Transform> graphic;  // what is moved; the tween's own object when empty
  engine::Vector3 position;
  bool reverseMode = false;
  engine::Vector3 fromRef;
  engine::Vector3 toRef;

  void Awake() override;
  void TranToReverseMode(bool isReverseMode);
  void DisableGO();

 protected:
  void OnInit() override;
  void OnUpdate(float value) override;

 private:
  engine::Transform* Target() const;
};

class TweenRotate : public TweenBase {
 public:
  engine::Vector3 from;  // Euler angles, degrees
  engine::Vector3 to;
  bool relateRotateMode = false;  // rotate by eulerAngle from wherever the object stands
  engine::Vector3 eulerAngle;
  engine::Ref<engine::Transform> trans;
  engine::Vector3 scale;  // the current Euler angles

 protected:
  void OnInit() override;
  void OnUpdate(float value) override;
};

class TweenScale2D : public TweenBase {
 public:
  bool PlayEndThenHide = false;
  engine::Vector3 from{1, 1, 1};
  engine::Vector3 to{1, 1, 1};
  engine::Ref<engine::Transform> trans;
  engine::Vector3 scale{1, 1, 1};

 protected:
  void OnInit() override;
  void OnUpdate(float value) override;
};

// Toggles a position tween between two directions: a panel that slides out and back.
class TweenPosController : public engine::Behaviour {
 public:
  engine::Ref<TweenPosition> tp;
  engine::Vector3 normalModeV3;
  engine::Vector3 comebackModeV3;
  bool isNormalMode = true;

  void Awake() override;
  void TranMode();
};

REGISTER_COMPONENT(TweenAlpha, "TweenAlpha", mode, curve, duration, startDelay, ignoreTimerScale,
                   resetOnEnable, from, to, graphic, isRefAlpha, showTime, endSetDisable,
                   isAlphaZeroDisable)
REGISTER_COMPONENT(TweenPosition, "TweenPosition", mode, curve, duration, startDelay,
                   ignoreTimerScale, resetOnEnable, from, to, isGoRefPosition, fromRTRef, toRTRef,
                   showTime, endSetDisable, graphic)
REGISTER_COMPONENT(TweenRotate, "TweenRotate", mode, curve, duration, startDelay, ignoreTimerScale,
                   resetOnEnable, from, to, relateRotateMode, eulerAngle, trans)
REGISTER_COMPONENT(TweenScale2D, "TweenScale2D", mode, curve, duration, startDelay,
                   ignoreTimerScale, resetOnEnable, PlayEndThenHide, from, to, trans)
REGISTER_COMPONENT(TweenPosController, "TweenPosController", tp, isNormalMode)

}  // namespace TweenTools
