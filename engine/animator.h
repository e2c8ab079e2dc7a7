#pragma once
// Sprite animation state. States are names with lengths in seconds (prefab field
// `states: {"attack": 0.5, ...}`); the first state is the default and loops. Transitions are
// driven by triggers: SetTrigger(name) with a state of that name switches to it at once and
// consumes the trigger (a trigger without such a state stays set until ResetTrigger). A
// non-default state plays once and then returns to the default state. The renderer reads
// currentState() and normalizedTime() to pose the sprite.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/component.h"

namespace engine {

struct AnimatorStateInfo {
  std::string name;
  float length = 0.f;          // seconds
  float normalizedTime = 0.f;  // 0 at entry, 1 after one length; keeps counting in looping states
  bool IsName(std::string_view n) const { return name == n; }
};

class Animator : public Behaviour {
 public:
  float speed = 1.f;

  void AddState(std::string name, float lengthSeconds);
  void ClearStates();
  const std::vector<std::pair<std::string, float>>& states() const { return states_; }
  bool HasState(std::string_view name) const;

  // Set every frame by movers, so an existing parameter is found without building a string.
  void SetFloat(std::string_view name, float v) {
    if (auto it = floats_.find(name); it != floats_.end()) it->second = v;
    else floats_.emplace(std::string(name), v);
  }
  float GetFloat(const std::string& name) const;
  void SetBool(const std::string& name, bool v) { bools_[name] = v; }
  bool GetBool(const std::string& name) const;
  void SetInteger(const std::string& name, int v) { ints_[name] = v; }
  int GetInteger(const std::string& name) const;
  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);
  bool GetTrigger(const std::string& name) const;

  // Switches to the state from its start; unknown names are logged and ignored.
  void Play(std::string_view state, float normalizedTime = 0.f);
  const std::string& currentState() const { return current_; }
  float normalizedTime() const;
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer = 0) const;

  void Update() override;

 private:
  float LengthOf(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  std::vector<std::pair<std::string, float>> states_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, bool, std::less<>> bools_;
  std::map<std::string, int, std::less<>> ints_;
  std::map<std::string, bool, std::less<>> triggers_;
  std::string current_;
  int currentIndex_ = -1;  // of current_ in states_; 0 is the default state
  float stateTime_ = 0.f;  // seconds since entering current_
};

}  // namespace engine
