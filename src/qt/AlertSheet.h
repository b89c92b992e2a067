#pragma once
// One alert drawn as a sheet inside the app's window: the window dims behind a card with the
// title, the message and the buttons, and takes no clicks or keys until it is answered.
// Keys: Return answers with the focused button, Escape with the cancel button; Space, the
// talk key, never answers. A question (an alert with a cancel button) starts with the focus
// on its cancel button, so no key accepts it by accident; nor does a destructive button ever
// start with the focus.
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/Alerts.h"

namespace qn::qt {

class AlertSheet : public QWidget {
 public:
  AlertSheet(const Alert& alert, double scale, QWidget* window);
  // Lets go of the focus guard before its children go: their deletion moves the focus.
  ~AlertSheet() override;
  // Called once, with the chosen button's index, as the sheet closes.
  void setOnAnswer(std::function<void(int)> onAnswer) { onAnswer_ = std::move(onAnswer); }
  // Closes it unanswered: the keyboard goes back where it was, the callback is not called.
  void withdraw();
  // The button the sheet opens with the focus on (none when every choice acts).
  QPushButton* initialButton() const { return initial_; }
  const std::vector<QPushButton*>& buttons() const { return buttons_; }
  QString title() const;
  QString message() const;
  // The sheet that `window` shows, if any: the window takes no input meanwhile.
  static AlertSheet* shownIn(const QWidget* window);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void layOut();
  void answer(int index);
  // Keys a button or the sheet gets: true when handled.
  bool handleKey(QKeyEvent* e, QPushButton* focused);

  QWidget* card_;
  QScrollArea* message_;  // around the message, which scrolls in a short window
  std::vector<QPushButton*> buttons_;
  QPushButton* initial_ = nullptr;
  QPointer<QWidget> focusBefore_;
  QMetaObject::Connection focusGuard_;  // keeps the keyboard on the sheet while it shows
  std::function<void(int)> onAnswer_;
  int cancelIndex_;
  double scale_;
  bool answered_ = false;
};

}  // namespace qn::qt
