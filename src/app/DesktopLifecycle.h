#pragma once
// What the application's lifecycle means on the desktop, turned into the platform's steps:
//   active      the app has focus (Qt's application state Active) and is not minimised
//   inactive    it lost focus or was minimised: a minimised client keeps receiving and
//               playing, as the user expects of a desktop messenger
//   background  the user's session is locked, or the main window was hidden (withdrawn);
//               foreground: unlocked and shown again
//   termination quit, or SIGTERM/SIGINT, which quit through the main loop
//   time change the wall clock was set, or local midnight passed
#include <QObject>

class QWidget;

namespace qn {

class SessionLockWatcher;

class DesktopLifecycle : public QObject {
 public:
  // Watches `window` and the application; call once the window exists.
  explicit DesktopLifecycle(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followWindowAndSession();
  QWidget* window_;
  SessionLockWatcher* sessionLock_;
};

}  // namespace qn
