/*
 * Turns a comma-separated script of key presses and clicks into queued input events.
 * SplitFrameScript cuts the text into NAME@FRAME items, ParseKeyScript gives each name its
 * meaning, and ScheduleKeyScript pushes the events. Parsing is all or nothing: one bad item
 * empties the output and returns false. A KeyPress whose key is None stands for a click
 * throughout, so an unknown key name must never get past the parser.
 */
#include "app/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/render.h"

namespace app {

namespace detail_key_script {

// Letters, digits and function keys are computed by offset, which relies on those KeyCode values
// being consecutive: "f5" becomes F1 + 4. A lone "f" is taken as the letter before the function
// keys are tried, and "f13" ends as None.
engine::KeyCode KeyFromName(std::string name) {
  using engine::KeyCode;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return KeyCode(int(KeyCode::A) + (name[0] - 'a'));
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
    return KeyCode(int(KeyCode::Alpha0) + (name[0] - '0'));
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && end == name.data() + name.size() && n >= 1 && n <= 12)
      return KeyCode(int(KeyCode::F1) + n - 1);
  }
  static const std::pair<const char*, KeyCode> kNamed[] = {
      {"escape", KeyCode::Escape}, {"esc", KeyCode::Escape},   {"tab", KeyCode::Tab},
      {"space", KeyCode::Space},   {"return", KeyCode::Return}, {"enter", KeyCode::Return},
      {"backspace", KeyCode::Backspace}, {"up", KeyCode::UpArrow}, {"down", KeyCode::DownArrow},
      {"left", KeyCode::LeftArrow}, {"right", KeyCode::RightArrow}};
  for (const auto& [n, k] : kNamed)
    if (name == n) return k;
  return KeyCode::None;
}

// A whole non-negative number of pixels.
bool Number(const std::string& s, float& out) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses trailing characters, so "12px" is not read as 12.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0 || v > 100000) return false;
  out = static_cast<float>(v);
  return true;
}

}  // namespace detail_key_script

bool SplitFrameScript(const std::string& text, const char* what, std::vector<FrameItem>& out, std::string* error) {
  out.clear();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    out.clear();
    return false;
  };
  // The <= lets an empty last item be seen: "Tab@5," leaves start equal to the size, and the empty
  // item fails for want of an '@'. Empty text fails the same way. Without a further comma, start
  // ends one past the size and the loop stops.
  for (size_t start = 0; start <= text.size();) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    FrameItem item;
    item.text = text.substr(start, comma - start);
    const size_t at = item.text.find('@');
    if (at == std::string::npos) return fail("\"" + item.text + "\" is not " + what + "@FRAME");
    item.name = item.text.substr(0, at);
    const char* b = item.text.data() + at + 1;
    const char* e = item.text.data() + item.text.size();
    auto [end, ec] = std::from_chars(b, e, item.frame);
    if (b == e || ec != std::errc() || end != e || item.frame < 0) return fail("bad frame in \"" + item.text + "\"");
    out.push_back(std::move(item));
    start = comma + 1;
  }
  return true;
}

bool ParseKeyScript(const std::string& text, std::vector<KeyPress>& out, std::string* error) {
  out.clear();
  std::vector<FrameItem> items;
  if (!SplitFrameScript(text, "KEY", items, error)) return false;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    out.clear();
    return false;
  };
  for (const FrameItem& item : items) {
    KeyPress p;
    p.frame = item.frame;
    const std::string& name = item.name;
    // For "click:640:360" the second colon is at index 9, so X is the three characters from index
    // 6 and Y is the rest. The key stays None, which marks the click.
    if (name.rfind("click:", 0) == 0) {
      const size_t colon = name.find(':', 6);
      if (colon == std::string::npos || !detail_key_script::Number(name.substr(6, colon - 6), p.x) ||
          !detail_key_script::Number(name.substr(colon + 1), p.y))
        return fail("\"" + name + "\" is not click:X:Y");
    } else {
      p.key = detail_key_script::KeyFromName(name);
      if (p.key == engine::KeyCode::None) return fail("unknown key \"" + name + "\"");
    }
    out.push_back(p);
  }
  return true;
}

void ScheduleKeyScript(const std::vector<KeyPress>& presses) {
  for (const KeyPress& p : presses) {
    if (p.key == engine::KeyCode::None) {
      // Input positions are pixels from the bottom left.
      const float y = static_cast<float>(engine::Screen::height) - p.y;
      engine::Input::Push(engine::InputEvent::Move(p.x, y), p.frame);
      engine::Input::Push(engine::InputEvent::Down(p.x, y), p.frame);
      engine::Input::Push(engine::InputEvent::Up(p.x, y), p.frame + 1);
      continue;
    }
    engine::Input::Push(engine::InputEvent::KeyDownEvent(p.key), p.frame);
    engine::Input::Push(engine::InputEvent::KeyUpEvent(p.key), p.frame + 1);
  }
}

// An empty text means no script, and a bad one queues nothing and reports nothing.
void ScheduleKeyScript(const std::string& text) {
  std::vector<KeyPress> presses;
  if (!text.empty() && ParseKeyScript(text, presses, nullptr)) ScheduleKeyScript(presses);
}

}  // namespace app
