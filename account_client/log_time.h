#pragma once
// A counter that advances in steps of real time (not game time), at most one step per frame.
// It ticks through a component on an object of its own that survives scene changes.

#include <functional>
#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"

namespace QuorvelLogin {

struct LogTimeState {
  float time = 0;
  float interval = 1;
  float increment = 1;
  float countdown = 1;
  std::vector<std::function<void(float)>> timeIncrement;
  void addTime(float v);
  void Tick(float unscaledDelta);
};

class LogPlayingTime : public engine::Behaviour {
 public:
  std::shared_ptr<LogTimeState> timer;
  void Update() override;
};

class LogTime {
 public:
  LogTime(float interval, float increment);
  ~LogTime();
  LogTime(const LogTime&) = delete;
  LogTime& operator=(const LogTime&) = delete;

  float time() const { return state_->time; }
  void addTimeListener(std::function<void(float)> f) { state_->timeIncrement.push_back(std::move(f)); }
  void addTime(float v) { state_->addTime(v); }
  void setTime(float v) { state_->time = v; }
  // Stops the ticking and destroys its object; the value stays readable.
  void release();
  bool released() const { return !looper_; }
  // One frame of real time, as the ticking component does it (tests drive it directly).
  void Tick(float unscaledDelta) { if (looper_) state_->Tick(unscaledDelta); }

 private:
  std::shared_ptr<LogTimeState> state_;
  engine::Ref<LogPlayingTime> looper_;
};

}  // namespace QuorvelLogin
