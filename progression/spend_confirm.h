#pragma once
// The question before a large spend: what it is, its price and the balance it leaves, with
// Cancel and Confirm. One at a time, modal over the screens.
#include <functional>
#include <string>

namespace engine {
class GameObject;
}

class SpendConfirm {
 public:
  // Asks; `onConfirm` runs only when the player confirms. A question already open is replaced.
  static void Ask(const std::string& what, int price, int balance, std::function<void()> onConfirm);
  static bool Shown();
  // The open question's lines (tests and drivers read them as the player does).
  static std::string Text();
  static void Confirm();
  static void Cancel();
  // Shown from this many draws on.
  static constexpr int kAskFromDraws = 10;
};
