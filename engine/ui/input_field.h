#pragma once
// A one-line text entry. A click focuses it; typed text is appended (filtered by the content
// type, limited to characterLimit characters, 0 = no limit); Backspace removes the last
// character; Return, or a press elsewhere, ends the edit and raises onEndEdit.
#include <string>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/event_system.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Text;

class InputField : public Selectable, public IPointerClickHandler {
 public:
  enum class ContentType { Standard = 0, IntegerNumber = 1, DecimalNumber = 2, Alphanumeric = 3, Password = 4, EmailAddress = 5 };
  std::string text;
  int characterLimit = 0;
  ContentType contentType = ContentType::Standard;
  Ref<Text> textComponent;  // shows the text (masked for passwords)
  Ref<Graphic> placeholder; // shown while the text is empty
  UiEvent<const std::string&> onValueChanged;
  UiEvent<const std::string&> onEndEdit;

  bool isFocused() const;
  void ActivateInputField();
  void DeactivateInputField();
  // Sets the text as typed input would be limited, without raising onValueChanged.
  void SetTextWithoutNotify(const std::string& t);
  void SetText(const std::string& t);

  // Applies one frame's keyboard input while focused (called by the event system).
  void HandleTyping(const std::string& typed, int backspaces, bool submit);

  void OnPointerClick(PointerEventData& e) override;
  void OnEnable() override;
  void OnDisable() override;

  // Characters (code points) in a UTF-8 text.
  static std::size_t Length(const std::string& utf8);

 private:
  std::string Filter(const std::string& typed) const;
  void Refresh();
};

REGISTER_COMPONENT(InputField, "InputField", interactable, targetGraphic, text, characterLimit, contentType,
                   textComponent, placeholder)

}  // namespace engine
