#include "service/log_time.h"

namespace QuorvelLogin {

LogTime::LogTime(float interval, float increment) : interval_(interval), increment_(increment), countdown_(interval) {}
LogTime::~LogTime() = default;

void LogTime::addTime(float v) {
  time += v;
  auto subscribers = timeIncrement;
  for (auto& f : subscribers)
    if (f) f(time);
}

void LogTime::setTime(float v) { time = v; }

void LogTime::release() { released_ = true; }

void LogTime::Tick(float unscaledDelta) {
  if (released_) return;
  countdown_ -= unscaledDelta;
  if (countdown_ <= 0) {
    // The overshoot of this frame is dropped on purpose: at most one step per frame.
    countdown_ = interval_;
    addTime(increment_);
  }
}

}  // namespace QuorvelLogin
