/*
 * Setters store the new value and tell the host through changed() but send no control events. User
 * input and the return key send the events that Control delivers.
 */
#include "platform/ui/TextField.h"

#include "platform/ThreadCheck.h"

namespace qn::ui {

void TextField::setText(std::string text) {
  text_ = std::move(text);
  changed();
}

void TextField::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  changed();
}

void TextField::setSecure(bool on) {
  secure_ = on;
  changed();
}

void TextField::setFont(const Font& f) {
  font_ = f;
  changed();
}

void TextField::setReturnPressesDefault(bool on) {
  returnPressesDefault_ = on;
  changed();
}

void TextField::becomeFirstResponder() {
  // A disabled field never starts editing, and a field that is already editing is left as it is.
  if (editing_ || !isEnabled()) return;
  editing_ = true;
  changed();
}

void TextField::resignFirstResponder() {
  if (!editing_) return;
  editing_ = false;
  changed();
  sendActions(ControlEvent::EditingDidEnd);
}

void TextField::userChangedText(std::string text) {
  QN_CHECK_MAIN_THREAD();
  // Text identical to the current text sends nothing. Typing marks the field as editing even
  // without becomeFirstResponder.
  if (!isEnabled() || text == text_) return;
  editing_ = true;
  text_ = std::move(text);
  changed();
  sendActions(ControlEvent::EditingChanged);
}

void TextField::pressReturn() {
  QN_CHECK_MAIN_THREAD();
  // When shouldReturn agrees, EditingDidEndOnExit goes out before EditingDidEnd. The second is
  // sent only if the field was editing.
  if (shouldReturn_ && !shouldReturn_()) return;
  sendActions(ControlEvent::EditingDidEndOnExit);
  resignFirstResponder();
}

}  // namespace qn::ui
