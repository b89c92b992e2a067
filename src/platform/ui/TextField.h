#pragma once
// A one-line text field. Typing reports EditingChanged; the return key asks shouldReturn and,
// when it agrees, reports EditingDidEndOnExit and ends editing. Every end of editing reports
// EditingDidEnd.
#include <functional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace qn::ui {

class TextField : public Control {
 public:
  Kind kind() const override { return Kind::TextField; }

  const std::string& text() const { return text_; }
  void setText(std::string text);  // from code: no event
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p);
  bool isSecure() const { return secure_; }
  void setSecure(bool on);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  // Answers whether the return key ends editing; none: it does.
  void setShouldReturn(std::function<bool()> f) { shouldReturn_ = std::move(f); }
  // The return key, once the field has had it, also presses the screen's default button (a
  // form's Save); otherwise it is the field's alone.
  bool returnPressesDefault() const { return returnPressesDefault_; }
  void setReturnPressesDefault(bool on);

  bool isEditing() const { return editing_; }
  void becomeFirstResponder();
  void resignFirstResponder();

  // Input from the person (renderer) or a test.
  void userChangedText(std::string text);
  void type(const std::string& more) { userChangedText(text_ + more); }
  void pressReturn();

 private:
  std::string text_, placeholder_;
  Font font_ = Font::system(17);
  bool secure_ = false, editing_ = false, returnPressesDefault_ = false;
  std::function<bool()> shouldReturn_;
};

}  // namespace qn::ui
