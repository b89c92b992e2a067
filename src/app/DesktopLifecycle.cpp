#include "app/DesktopLifecycle.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "app/SessionLockWatcher.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemEvents.h"

namespace qn {

DesktopLifecycle::DesktopLifecycle(QWidget* window)
    : QObject(window),
      window_(window),
      sessionLock_(new SessionLockWatcher(this, [this] { followWindowAndSession(); })) {
  window_->installEventFilter(this);
  // Ctrl+Q, the desktop's quit key, quits as the close button does: from the window or from
  // any other window of the app. Spelt out: the platform's Quit binding is empty outside
  // the desktops that name one.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window_);
  quit->setContext(Qt::ApplicationShortcut);
  QObject::connect(quit, &QShortcut::activated, window_, &QWidget::close);
  // A modal dialog (the file chooser of a WAV export) blocks the shortcut: its key is caught
  // on the way to the dialog instead.
  qApp->installEventFilter(this);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, this,
                   [] { Application::shared().terminate(); });
  systemEvents_ = watchSystemEvents(
      {.terminate = [] { QCoreApplication::quit(); },
       .significantTimeChange = [] { Application::shared().significantTimeChange(); },
       .timeZoneChange =
           [] {
             NotificationCenter::defaultCenter().post(
                 std::string(kSystemTimeZoneDidChangeNotification));
           }});
}

DesktopLifecycle::~DesktopLifecycle() = default;

bool DesktopLifecycle::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && QApplication::activeModalWidget()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier) {
      window_->close();
      return true;
    }
  }
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Close:
        // The hiding that follows is the end, not a move into the background. Whatever
        // else is still open (an alert, a file dialog) does not keep the app running.
        closing_ = true;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        break;
      case QEvent::WindowStateChange:
      case QEvent::Hide:
      case QEvent::Show:
        followWindowAndSession();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void DesktopLifecycle::followWindowAndSession() {
  auto& app = Application::shared();
  if (closing_ || app.state() == Application::State::NotRunning) return;
  if (!window_->isVisible() || sessionLock_->locked()) {
    app.enterBackground();
    return;
  }
  // Minimised or not, focused or not: the window is open, so the app is active.
  app.becomeActive();
}

}  // namespace qn
