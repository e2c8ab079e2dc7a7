#include "account_client/log_time.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/time.h"

namespace QuorvelLogin {

void LogTimeState::addTime(float v) {
  time += v;
  auto subscribers = timeIncrement;
  for (auto& f : subscribers)
    if (f) f(time);
}

void LogTimeState::Tick(float unscaledDelta) {
  countdown -= unscaledDelta;
  if (countdown <= 0) {
    // The overshoot of this frame is dropped on purpose: at most one step per frame.
    countdown = interval;
    addTime(increment);
  }
}

void LogPlayingTime::Update() {
  if (timer) timer->Tick(engine::Time::unscaledDeltaTime);
}

LogTime::LogTime(float interval, float increment) : state_(std::make_shared<LogTimeState>()) {
  state_->interval = interval;
  state_->increment = increment;
  state_->countdown = interval;
  engine::GameObject* go = engine::GameObject::Create("LogPlayingTime");
  engine::DontDestroyOnLoad(go);
  auto* looper = go->AddComponent<LogPlayingTime>();
  looper->timer = state_;
  looper_ = looper;
}

LogTime::~LogTime() { release(); }

void LogTime::release() {
  if (LogPlayingTime* l = looper_.get()) {
    l->timer.reset();
    engine::Destroy(l->gameObject());
  }
  looper_ = nullptr;
}

}  // namespace QuorvelLogin
