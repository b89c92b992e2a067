#pragma once
// The activity indicator: twelve spokes whose brightness turns round, a step each 1/12 s.
#include <QTimer>

#include "qt/ViewWidget.h"

namespace qn::qt {

class SpinnerWidget : public ViewWidget {
 public:
  SpinnerWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent = nullptr);
  // Starts or stops the turning to match the view.
  void sync();
  int step() const { return step_; }

 protected:
  void paintFace(QPainter& p, ui::View& v) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

}  // namespace qn::qt
