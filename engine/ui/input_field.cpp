/*
 * Edits a field's UTF-8 text by whole code points and mirrors it into the display components.
 * Focus lives in the event system, not in the field: a click asks for it, and HandleTyping ignores
 * input without it. Typing first removes characters, then filters and appends new ones, then
 * refreshes the display and raises onValueChanged at most once per call. The setters share the
 * length limit but do not run the content type filter.
 */
#include "engine/ui/input_field.h"

#include <cctype>

#include "engine/ui/graphic.h"

namespace engine {

namespace detail_input_field {

// Splits UTF-8 into code points (as byte strings); invalid bytes become single units.
std::vector<std::string> CodePoints(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 starts 2 bytes, 0xE2 starts 3, 0xF0 starts
    // 4.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the string becomes a single byte, which keeps the reads
    // below in bounds.
    if (i + n > s.size()) n = 1;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace detail_input_field

std::size_t InputField::Length(const std::string& utf8) { return detail_input_field::CodePoints(utf8).size(); }

bool InputField::isFocused() const { return EventSystem::currentSelected() == this; }

void InputField::ActivateInputField() {
  if (!IsInteractable()) return;
  EventSystem::SetSelected(this);
}

void InputField::DeactivateInputField() {
  // Checked first so that disabling one field does not take the focus from another.
  if (isFocused()) EventSystem::SetSelected(nullptr);
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }

void InputField::OnEnable() { Refresh(); }

void InputField::OnDisable() { DeactivateInputField(); }

std::string InputField::Filter(const std::string& typed) const {
  std::string out;
  // Sign and point rules look at the existing text plus what was accepted so far: "1.2.3" typed
  // into an empty decimal field gives "1.23".
  std::string current = text;
  for (const std::string& cp : detail_input_field::CodePoints(typed)) {
    unsigned char c = static_cast<unsigned char>(cp[0]);
    if (cp.size() == 1 && (c < 0x20 || c == 0x7f)) continue;  // control characters never enter a field
    bool ascii = cp.size() == 1;
    switch (contentType) {
      case ContentType::IntegerNumber:
        if (!(ascii && (std::isdigit(c) || (c == '-' && (current + out).empty())))) continue;
        break;
      case ContentType::DecimalNumber:
        if (!(ascii && (std::isdigit(c) || (c == '-' && (current + out).empty()) ||
                        (c == '.' && (current + out).find('.') == std::string::npos))))
          continue;
        break;
      case ContentType::Alphanumeric:
        if (!(ascii && std::isalnum(c))) continue;
        break;
      case ContentType::EmailAddress:
        if (!ascii || c == ' ') continue;
        break;
      default: break;
    }
    out += cp;
  }
  return out;
}

void InputField::HandleTyping(const std::string& typed, int backspaces, bool submit) {
  if (!isFocused()) return;
  std::string before = text;
  if (backspaces > 0) {
    auto cps = detail_input_field::CodePoints(text);
    // More backspaces than characters leave the text empty.
    cps.resize(cps.size() > size_t(backspaces) ? cps.size() - backspaces : 0);
    text.clear();
    for (auto& cp : cps) text += cp;
  }
  if (!typed.empty()) {
    // Filter runs after the backspaces because it reads the shortened text.
    for (const std::string& cp : detail_input_field::CodePoints(Filter(typed))) {
      if (characterLimit > 0 && Length(text) >= size_t(characterLimit)) break;
      text += cp;
    }
  }
  // Compared with the text before the backspaces, so deleting and retyping the same character
  // raises nothing.
  if (text != before) {
    Refresh();
    onValueChanged.Invoke(text);
  }
  if (submit) DeactivateInputField();
}

void InputField::SetTextWithoutNotify(const std::string& t) {
  auto cps = detail_input_field::CodePoints(t);
  if (characterLimit > 0 && cps.size() > size_t(characterLimit)) cps.resize(characterLimit);
  text.clear();
  for (auto& cp : cps) text += cp;
  Refresh();
}

void InputField::SetText(const std::string& t) {
  std::string before = text;
  SetTextWithoutNotify(t);
  if (text != before) onValueChanged.Invoke(text);
}

void InputField::Refresh() {
  if (Text* shown = textComponent.get())
    shown->text = contentType == ContentType::Password ? std::string(Length(text), '*') : text;
  if (Graphic* p = placeholder.get()) p->SetEnabled(text.empty());
}

}  // namespace engine
