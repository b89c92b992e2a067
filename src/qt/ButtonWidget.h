#pragma once
// Draws a button: its face (background, gloss, border), image and title, and while pressed
// the overlay or glow the button asks for.
#include "qt/ViewWidget.h"

namespace qn::qt {

class ButtonWidget : public ViewWidget {
 public:
  using ViewWidget::ViewWidget;

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
};

}  // namespace qn::qt
