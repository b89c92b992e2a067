#pragma once
// A view turning over about its vertical axis: the picture from before the change turns away
// and the one after it turns in, drawn over the view's widget, which already shows the new
// state underneath. The overlay deletes itself when the turn is over.
#include <QImage>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

namespace qn::qt {

class FlipTransition : public QWidget {
 public:
  // Over `target`, from `before` to what `target` shows now; from the left: the left edge
  // comes towards the viewer.
  static FlipTransition* play(QWidget* target, QPixmap before, bool fromLeft, int durationMs);
  // The picture at `progress` of the turn, from 0 (the old face) to 1 (the new one).
  QImage frameAt(double progress) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  FlipTransition(QWidget* target, QPixmap before, QPixmap after, bool fromLeft);
  void paintFrame(QPainter& p, double progress) const;
  QPixmap before_, after_;
  bool fromLeft_;
  double progress_ = 0;  // 0: before, facing; 1: after, facing
  QVariantAnimation turn_;
};

}  // namespace qn::qt
