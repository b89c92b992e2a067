#pragma once
// The bars: navigation bar (back or left button, title, right button, prompt), toolbar and
// the tab bar with its badges. Each rebuilds from its view on sync().
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "qt/ViewWidget.h"

namespace qn::qt {

class NavigationBarWidget : public ViewWidget {
 public:
  NavigationBarWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent = nullptr);
  void sync();

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void placeTitle();
  QToolButton* left_;
  QToolButton* right_;
  QLabel* title_;
  QLabel* prompt_;
  QHBoxLayout* row_;
};

class ToolbarWidget : public ViewWidget {
 public:
  using ViewWidget::ViewWidget;
  void sync();

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
};

class TabBarWidget : public ViewWidget {
 public:
  using ViewWidget::ViewWidget;
  // The cell of tab `index`, for clicks and tests.
  QRect tabRect(int index) const;
  // The one font of every title: bold, a little smaller where the titles need it.
  QFont titleFont(const QFont& base) const;

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
  void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace qn::qt
