/*
 * Keeps a list of named, timed states and runs a clock through the current one. current_,
 * currentIndex_ and stateTime_ change together, since Update and normalizedTime index the list
 * directly. Update advances the clock and sends a finished state back to index 0. Stored
 * parameters do not change the state; only a trigger named like a state does, by way of Play.
 */
#include "engine/animator.h"

#include "engine/debug.h"
#include "engine/time.h"

namespace engine {

void Animator::AddState(std::string name, float lengthSeconds) {
  for (auto& s : states_)
    if (s.first == name) {
      // Only the length changes; the state keeps its place, so currentIndex_ stays right.
      s.second = lengthSeconds;
      return;
    }
  states_.emplace_back(std::move(name), lengthSeconds);
  if (current_.empty()) {
    current_ = states_.front().first;
    currentIndex_ = 0;
    stateTime_ = 0.f;
  }
}

void Animator::ClearStates() {
  states_.clear();
  current_.clear();
  currentIndex_ = -1;
  stateTime_ = 0.f;
}

bool Animator::HasState(std::string_view name) const { return IndexOf(name) >= 0; }

int Animator::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < states_.size(); ++i)
    if (states_[i].first == name) return static_cast<int>(i);
  return -1;
}

float Animator::LengthOf(std::string_view name) const {
  for (auto& s : states_)
    if (s.first == name) return s.second;
  return 0.f;
}

float Animator::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.f : it->second;
}

bool Animator::GetBool(const std::string& name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}

int Animator::GetInteger(const std::string& name) const {
  auto it = ints_.find(name);
  return it == ints_.end() ? 0 : it->second;
}

void Animator::SetTrigger(const std::string& name) {
  // Restarts the state even if it is already playing, and drops a flag left from before the state
  // was added.
  if (HasState(name)) {
    triggers_.erase(name);
    Play(name);
    return;
  }
  triggers_[name] = true;
}

void Animator::ResetTrigger(const std::string& name) { triggers_.erase(name); }

bool Animator::GetTrigger(const std::string& name) const {
  auto it = triggers_.find(name);
  return it != triggers_.end() && it->second;
}

void Animator::Play(std::string_view state, float normalizedTime) {
  const int i = IndexOf(state);
  if (i < 0) {
    Debug::LogWarning("Animator: no state \"" + std::string(state) + "\" on " + name());
    return;
  }
  current_ = std::string(state);
  currentIndex_ = i;
  // Starting at 0.25 in a 2 second state sets the clock to 0.5 seconds.
  stateTime_ = normalizedTime * states_[static_cast<std::size_t>(i)].second;
}

float Animator::normalizedTime() const {
  float len = currentIndex_ < 0 ? 0.f : states_[static_cast<std::size_t>(currentIndex_)].second;
  // No state or a zero length reads as finished, which also avoids dividing by zero.
  return len > 0.f ? stateTime_ / len : 1.f;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int) const {
  return {current_, LengthOf(current_), normalizedTime()};
}

void Animator::Update() {
  if (currentIndex_ < 0) return;
  stateTime_ += Time::deltaTime * speed;
  // Index 0 is exempt, so its clock runs on past its length. Overshoot is dropped: a 0.5 second
  // state left at 0.51 starts the default at 0, not 0.01.
  if (currentIndex_ != 0 && stateTime_ >= states_[static_cast<std::size_t>(currentIndex_)].second) {
    current_ = states_.front().first;
    currentIndex_ = 0;
    stateTime_ = 0.f;
  }
}

}  // namespace engine
