#pragma once
// The widget behind one view: paints the view's background and rounded border and turns
// mouse presses into touches. A press is held until release wherever the mouse goes (Qt keeps
// the grab), so leaving the control and coming back changes nothing; the release reports up
// inside or outside. Losing the window's focus while held cancels the touch.
#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace qn::qt {

class ViewWidget : public QWidget {
 public:
  ViewWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent = nullptr);

  std::shared_ptr<ui::View> view() const { return view_.lock(); }
  double scale() const { return scale_; }
  // Ends a held touch as cancelled (focus loss, Escape).
  void cancelTouch();
  bool isHeld() const { return held_; }
  // How opaque the widget paints itself, where the renderer leaves the view's alpha to it.
  void setOwnOpacity(double opacity);
  double ownOpacity() const { return ownOpacity_; }
  // Shows the background going from one colour to another; the view already holds the second.
  // A newer fade replaces it.
  void fadeBackground(const ui::Color& from, const ui::Color& to, int durationMs,
                      const QEasingCurve& curve, int delayMs);
  // A fade has nothing left to show once the view is hidden or holds another colour than the
  // fade's end: from then on the view's own colour is painted.
  void endStaleBackgroundFade(const ui::View& v);
  // The colour painted behind the view now (the fade's, while one runs), for tests.
  std::optional<QColor> fadingBackground() const { return fading_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;
  // The view's own face; the base paints background and border.
  virtual void paintFace(QPainter& p, ui::View& v);
  void paintBackground(QPainter& p, ui::View& v, double alphaFactor);
  // A point of this widget in the view's superview, in points.
  ui::Point inSuperview(QPointF p) const;

 private:
  std::weak_ptr<ui::View> view_;
  double scale_;
  double ownOpacity_ = 1;
  QPointer<QAbstractAnimation> fade_;
  ui::Color fadeTo_;
  std::optional<QColor> fading_;
  bool held_ = false;
  bool tracking_ = false;  // the held view follows the touch (tracksTouches)
};

QColor toQColor(const ui::Color& c, double alphaFactor = 1);
// The text colour as seen on an opaque background, moved towards black or white just enough
// to stand out from it by the 4.5:1 that readable text needs.
QColor readableOn(const QColor& text, const QColor& background);

}  // namespace qn::qt
