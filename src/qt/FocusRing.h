#pragma once
// The keyboard's focus, drawn once for the toolkit's own controls (bar buttons, segments,
// switches, sliders): a ring around the focused control, shown only while the focus is where
// the Tab key moved it. Our buttons, lists and text fields show their focus themselves.
#include <QPointer>
#include <QWidget>

namespace qn::qt {

class FocusRing : public QWidget {
 public:
  explicit FocusRing(double scale);
  // Follows the focus change: rings `now` when the Tab key brought it there, else hides.
  void focusMoved(QWidget* now);
  // Places the ring again round its control (after a sync moved it), or hides it.
  void follow();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<QWidget> target_;
  double scale_;
};

}  // namespace qn::qt
