#include "qt/SpaceBarHold.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "qt/ViewWidget.h"

namespace qn::qt {

namespace {
bool typingIntoText() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
}
}  // namespace

SpaceBarHold::SpaceBarHold(Finder find, QObject* parent) : QObject(parent), find_(std::move(find)) {
  qApp->installEventFilter(this);
}

void SpaceBarHold::cancel() {
  if (auto b = held_.lock()) b->touchCancel();
  held_.reset();
}

bool SpaceBarHold::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Seen once per receiver as an unhandled key travels up to the window; every branch
      // below gives the same answer each time, and a handled key travels no further.
      auto* key = static_cast<QKeyEvent*>(e);
      if (key->key() == Qt::Key_Escape && e->type() == QEvent::KeyPress && isHolding()) {
        cancel();
        return true;
      }
      if (key->key() != Qt::Key_Space) return false;
      if (key->isAutoRepeat()) return isHolding();
      if (e->type() == QEvent::KeyPress) {
        if (isHolding() || typingIntoText()) return false;
        auto button = find_ ? find_() : nullptr;
        if (!button) return false;
        held_ = button;
        button->touchDown();
        if (!button->isTracking()) held_.reset();
        return true;
      }
      if (auto b = held_.lock()) {
        held_.reset();
        b->touchUp(true);
        return true;
      }
      return false;
    }
    case QEvent::WindowDeactivate:
      // A finger on the mouse goes too: every view held in the window that lost focus.
      if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
        for (auto* child : window->findChildren<QWidget*>())
          if (auto* held = dynamic_cast<ViewWidget*>(child)) held->cancelTouch();
      cancel();
      return false;
    case QEvent::ApplicationDeactivate:
      cancel();
      return false;
    default:
      return false;
  }
}

}  // namespace qn::qt
