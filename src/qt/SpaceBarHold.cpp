#include "qt/SpaceBarHold.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <vector>

#include "qt/AlertSheet.h"
#include "qt/ViewWidget.h"

namespace qn::qt {

namespace {
// How long a release waits for the press of its repeat pair: X sends both at once, so only
// a busy machine delays the press, and never by as much as the repeat period (about 40 ms).
constexpr int kRepeatPairWaitMs = 50;

bool typingIntoText() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
}
}  // namespace

SpaceBarHold::SpaceBarHold(Finder find, QObject* parent) : QObject(parent), find_(std::move(find)) {
  releasing_.setSingleShot(true);
  releasing_.setInterval(kRepeatPairWaitMs);
  connect(&releasing_, &QTimer::timeout, this, [this] { keyReleased(); });
  qApp->installEventFilter(this);
}

void SpaceBarHold::keyReleased() {
  releasing_.stop();
  keyHoldsTalk_ = false;
  talkReleasedAt_ = releasedAt_;
  if (auto b = held_.lock()) {
    held_.reset();
    b->touchUp(true);
  }
}

void SpaceBarHold::cancel() {
  if (auto b = held_.lock()) b->touchCancel();
  held_.reset();
}

void SpaceBarHold::cancelTouchesIn(QWidget* window) {
  // A cancelled touch runs the screen's code, which may rebuild widgets of this window
  // (a bar's buttons) at once: each one is looked at only if it still exists.
  std::vector<QPointer<ViewWidget>> views;
  for (auto* child : window->findChildren<QWidget*>())
    if (auto* view = dynamic_cast<ViewWidget*>(child); view && view->isHeld())
      views.emplace_back(view);
  for (auto& view : views)
    if (view) view->cancelTouch();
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
      // From the press that held Talk to its release, the key is the talk button's, even
      // when the hold was cancelled meanwhile: an alert that the press brought up (or any
      // other dialog) must not take the repeats or the release as its answer.
      if (key->isAutoRepeat()) return keyHoldsTalk_;
      if (e->type() == QEvent::KeyPress) {
        if (releasing_.isActive()) {
          // The press of a repeat pair takes its release back; any other press comes after
          // a real release.
          if (key->timestamp() == releasedAt_) {
            releasing_.stop();
            return true;
          }
          keyReleased();
        }
        if (keyHoldsTalk_) return true;  // a press without a release between: still the same key
        // A repeat's press that came too late for its release: the hold has ended, and the
        // key stays the talk button's until its real release.
        if (key->timestamp() != 0 && key->timestamp() == talkReleasedAt_) {
          keyHoldsTalk_ = true;
          return true;
        }
        talkReleasedAt_ = 0;
        if (typingIntoText()) return false;
        auto button = find_ ? find_() : nullptr;
        if (!button) return false;
        keyHoldsTalk_ = true;
        held_ = button;
        button->touchDown();
        if (!button->isTracking()) held_.reset();
        return true;
      }
      if (!keyHoldsTalk_) return false;
      if (releasing_.isActive()) return true;  // the same release, seen by the next receiver
      releasedAt_ = key->timestamp();
      // Without a time stamp no press can be matched to it.
      if (releasedAt_ == 0)
        keyReleased();
      else
        releasing_.start();
      return true;
    }
    case QEvent::WindowDeactivate:
      // A finger on the mouse goes too: every view held in the window that lost focus.
      if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
        cancelTouchesIn(window);
      cancel();
      return false;
    case QEvent::Show:
      // An alert coming up in a window takes it from the fingers as losing focus does.
      if (auto* sheet = dynamic_cast<AlertSheet*>(watched)) {
        cancelTouchesIn(sheet->window());
        cancel();
      }
      return false;
    case QEvent::ApplicationDeactivate:
      // The key's release goes to whichever program has the focus now.
      releasing_.stop();
      keyHoldsTalk_ = false;
      cancel();
      return false;
    default:
      return false;
  }
}

}  // namespace qn::qt
