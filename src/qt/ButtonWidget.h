#pragma once
// Draws a button: its face (background, gloss, border), image and title, and while pressed
// the overlay or glow the button asks for.
#include <QAbstractButton>

#include "qt/ViewWidget.h"

namespace qn::qt {

// A toolkit button (on a page the renderer builds itself) given the look of our rounded
// buttons: white face, grey border, the title in the buttons' bold blue.
void styleAsRoundedButton(QAbstractButton* button, double scale);

// Whether the person is pressing Tab (or Shift+Tab) now: Qt also gives "Tab" as the reason of a
// focus it moves on by itself from a widget that went away, which shows no focus.
bool tabKeyIsDown();

// Tab reaches it (a ring shows the focus); then Return, Enter or Space presses it as a click
// does. A focus that came otherwise (the window's first widget as it opens) shows nothing and
// presses nothing: keys then go on to the screen. The talk button is left out: the space bar
// holds it wherever the focus is.
class ButtonWidget : public ViewWidget {
 public:
  using ViewWidget::ViewWidget;
  // Follows the button: only an enabled one takes the focus.
  void sync();
  bool hasKeyboardFocus() const { return hasFocus() && byKeyboard_; }

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool byKeyboard_ = false;  // the focus came with Tab or Shift+Tab
};

}  // namespace qn::qt
