#pragma once
// Draws an image view: the named image scaled, or stretched with fixed caps, and mirrored.
// The hint bubble is drawn by hand when its image is not installed.
#include "qt/ViewWidget.h"

namespace qn::qt {

class ImageWidget : public ViewWidget {
 public:
  using ViewWidget::ViewWidget;

 protected:
  void paintFace(QPainter& p, ui::View& v) override;

 private:
  void paintBubble(QPainter& p, bool mirrorH, bool mirrorV);
};

}  // namespace qn::qt
