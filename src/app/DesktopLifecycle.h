#pragma once
// What the application's lifecycle means on the desktop, turned into the platform's steps:
//   active      the app has focus (Qt's application state Active)
//   inactive    it lost focus (Inactive)
//   background  the main window is minimised or hidden; foreground: shown again
//   termination quit, or SIGTERM/SIGINT, which quit through the main loop
//   time change the wall clock was set, or local midnight passed
#include <QObject>

class QWidget;

namespace qn {

class DesktopLifecycle : public QObject {
 public:
  // Watches `window` and the application; call once the window exists.
  explicit DesktopLifecycle(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void windowVisibilityChanged();
  QWidget* window_;
};

}  // namespace qn
