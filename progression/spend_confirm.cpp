/*
 * Builds a two-button question panel in the overlay and holds the callback that runs on a yes. Ask
 * stores the panel and its labels in one function-local static, which the other methods read or
 * clear. Both buttons call the public methods, so a click and a direct call take the same path.
 * The balance is only displayed here, not changed.
 */
#include "progression/spend_confirm.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/graphic.h"
#include "platform/overlay_ui.h"
#include "progression/panel_util.h"
#include "ui/language_keys.h"
#include "ui/string_function.h"

namespace {

using panel::Fill;

struct Open {
  engine::Ref<engine::GameObject> root;
  engine::Ref<engine::Text> price;
  engine::Ref<engine::Text> after;
  std::function<void()> onConfirm;
};

Open& Current() {
  static Open open;
  return open;
}

std::string Coins(int n) { return StringFunction::FormatNumber(static_cast<double>(n), 0); }

// Works with nothing open too. Dropping onConfirm also releases whatever the callback captured.
void Close() {
  Open& o = Current();
  if (engine::GameObject* r = o.root.get()) engine::Destroy(r);
  o.root = nullptr;
  o.price = nullptr;
  o.after = nullptr;
  o.onConfirm = nullptr;
}

}  // namespace

void SpendConfirm::Ask(const std::string& what, int price, int balance, std::function<void()> onConfirm) {
  namespace ov = platform::overlay;
  // Has to run before the new root is stored, or the old panel would lose the reference used to
  // destroy it.
  Close();
  Open& o = Current();
  engine::GameObject* root = ov::MakeRoot("SpendConfirm");
  o.root = engine::Ref<engine::GameObject>(root);
  o.onConfirm = std::move(onConfirm);
  engine::Transform* panel = ov::MakePanel(root->transform(), {600, 340});
  ov::MakeLabel(panel, "Title", what, 32, {540, 50}, {0, 115}, engine::Color{0.95f, 0.83f, 0.61f, 1.f});
  o.price = engine::Ref<engine::Text>(
      ov::MakeLabel(panel, "Price", Fill(ov::Text("Spend_price"), Coins(price)), 28, {540, 44}, {0, 45}));
  // A price of 300 against a balance of 1000 puts 700 in this line.
  o.after = engine::Ref<engine::Text>(ov::MakeLabel(
      panel, "After", Fill(ov::Text("Spend_balance_after"), Coins(balance - price)), 28, {540, 44}, {0, -5}));
  ov::MakeButton(panel, "Cancel", ov::Text("Spend_cancel"), {220, 70}, {-130, -110}, [] { SpendConfirm::Cancel(); });
  ov::MakeButton(panel, "Confirm", ov::Text("Spend_confirm"), {220, 70}, {130, -110}, [] { SpendConfirm::Confirm(); });
}

bool SpendConfirm::Shown() { return static_cast<bool>(Current().root); }

std::string SpendConfirm::Text() {
  Open& o = Current();
  return o.price && o.after ? o.price->text + "\n" + o.after->text : std::string();
}

void SpendConfirm::Confirm() {
  if (!Shown()) return;
  // The callback is moved out first because Close clears it. Closing before the call lets the
  // callback ask a new question that stays open.
  auto then = std::move(Current().onConfirm);
  Close();
  if (then) then();
}

void SpendConfirm::Cancel() { Close(); }

SANDRIFT_LANGUAGE_KEYS(spend_confirm, "the question before a large spend", "Spend_price", "Spend_balance_after",
                       "Spend_cancel", "Spend_confirm");
