#pragma once
// A counter that advances in steps of real time (not game time), one step at most per frame.

#include <functional>
#include <vector>

namespace QuorvelLogin {

class LogTime {
 public:
  LogTime(float interval, float increment);
  ~LogTime();
  LogTime(const LogTime&) = delete;
  LogTime& operator=(const LogTime&) = delete;

  float time = 0;
  std::vector<std::function<void(float)>> timeIncrement;

  void addTime(float v);
  void setTime(float v);
  // Stops the ticking; the value stays readable.
  void release();
  bool released() const { return released_; }

  // One frame of real time; called by the ticking component.
  void Tick(float unscaledDelta);

 private:
  float interval_;
  float increment_;
  float countdown_;
  bool released_ = false;
};

}  // namespace QuorvelLogin
