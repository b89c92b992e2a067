#pragma once
// What the application's lifecycle means on the desktop, turned into the platform's steps:
//   active      the session is unlocked and the main window is open, focused or not,
//               minimised or not: a desktop messenger keeps hearing messages while the user
//               works in another window (focus is not the phone's "inactive", which would
//               tear the audio down)
//   background  the user's session is locked, or the main window was hidden (withdrawn);
//               foreground: unlocked and shown again, and active at once
//   termination closing the main window, Ctrl+Q, quit, or SIGTERM/SIGINT, which quit through
//               the main loop (and close the window on the way): never the background, where
//               counted errors would start the app again
//   time change the wall clock was set, or local midnight passed
#include <QObject>
#include <memory>

class QWidget;

namespace qn {

class SessionLockWatcher;
class SystemEventWatcher;

class DesktopLifecycle : public QObject {
 public:
  // Watches `window` and the application; call once the window exists.
  explicit DesktopLifecycle(QWidget* window);
  ~DesktopLifecycle() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followWindowAndSession();
  QWidget* window_;
  SessionLockWatcher* sessionLock_;
  bool closing_ = false;  // the window was closed: the app is quitting
  std::unique_ptr<SystemEventWatcher> systemEvents_;
};

}  // namespace qn
