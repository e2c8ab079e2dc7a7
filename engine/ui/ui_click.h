#pragma once
// A player's hand for scripts that play the game: clicks at a widget as it is laid out on screen
// and key presses, both fed through the input system like the window's own events. A click is
// only made where the pointer handling would deliver it to the widget: a widget hidden, covered
// by another screen or outside the one that owns the input cannot be clicked, as for a player.
// Clicks and key presses are queued one after another, each press released a frame later.
#include <optional>
#include <string>

#include "engine/input.h"
#include "engine/math_types.h"

namespace engine {

class Component;
class GameObject;

namespace ui_click {

// A point (screen pixels, origin bottom left) where a click would reach `widget`, if any.
std::optional<Vector2> ReachPoint(const Component* widget);
// What a click at the widget's centre would land on instead ("" when it would reach it).
std::string BlockedBy(const Component* widget);
// Queues a click where it reaches `widget`; false (nothing queued) when no point reaches it.
bool Click(const Component* widget);
// Queues a click at a screen point, whatever is there.
void ClickAt(Vector2 screen);
// Queues the pointer moved to `at` and the wheel turned by `dy` notches there.
void Scroll(Vector2 at, float dy);
// Queues a press at `from`, a move to `to` over a few frames and a release (a swipe).
void Drag(Vector2 from, Vector2 to);
// Queues a press and release of `key`.
void Tap(KeyCode key);
// Queues typed text (after the clicks and keys queued before it).
void Type(const std::string& text);
// True while queued clicks, keys or text have not all been delivered.
bool Busy();
// Forgets the queue's place (a new run, a test).
void Reset();

}  // namespace ui_click
}  // namespace engine
