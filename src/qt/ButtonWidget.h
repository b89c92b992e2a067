#pragma once
// Draws a button: its face (background, gloss, border), image and title, and while pressed
// the overlay or glow the button asks for.
#include <QAbstractButton>

#include "qt/ViewWidget.h"

namespace qn::qt {

// A toolkit button (on a page the renderer builds itself) given the look of our rounded
// buttons: white face, grey border, the title in the buttons' bold blue.
void styleAsRoundedButton(QAbstractButton* button, double scale);

class ButtonWidget : public ViewWidget {
 public:
  using ViewWidget::ViewWidget;

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
};

}  // namespace qn::qt
