#pragma once
// The main window's size and place on the desktop, kept in the profile's defaults: restored
// when the app starts and written a moment after the person stops moving or resizing it
// (and when it closes), so a drag does not write the file at every step. Main thread.
#include <QObject>
#include <QTimer>
#include <string_view>

class QWidget;

namespace qn {

inline constexpr std::string_view kWindowGeometryKey = "ombrel_window_geometry";

class WindowPlacement : public QObject {
 public:
  // Restores `window`'s last size and place (a screen that is gone puts it on one that is
  // there); owned by the window from then on.
  explicit WindowPlacement(QWidget* window);
  // Writes the size and place now.
  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  QTimer pending_;
};

}  // namespace qn
