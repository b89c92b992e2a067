#pragma once
// The one renderer of the view layer: it mirrors each window's view tree into Qt widgets,
// sends the person's input back to the views, and plays the views' animations. Changes are
// coalesced: any number of view changes leads to one sync on the next turn of the loop.
// Geometry is in phone points times the desktop scale.
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewHost.h"
#include "platform/ui/Window.h"
#include "qt/TableWidget.h"

namespace qn::qt {

class FocusRing;
class SpaceBarHold;

class QtRenderer : public QObject, public ui::ViewHost {
 public:
  explicit QtRenderer(double scale = 1.0);
  ~QtRenderer() override;

  // A scale that makes a phone screen comfortable on the primary screen (1 to 2.5).
  static double desktopScale(const ui::Rect& window);

  // Shows the window as a top-level desktop window, sized to it. The person may make it
  // taller (never narrower, shorter or wider: the screens are laid out for a phone's width);
  // the window's views then take the new height.
  QWidget* show(const std::shared_ptr<ui::Window>& window, const QString& title);
  void syncNow();
  QWidget* widgetFor(const ui::View& view) const;
  double scale() const { return scale_; }
  bool isSpaceBarHolding() const;

  void viewChanged(ui::View& view) override;
  void animationStarted(ui::View& view, const ui::Animation& a) override;
  void viewDestroyed(const ui::View& view) override;
  void announce(const std::string& text) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleSync();
  void mirror(ui::View& v, QWidget* parent, std::set<const ui::View*>& seen);
  QWidget* create(ui::View& v, QWidget* parent);
  void apply(ui::View& v, QWidget* w);
  void applyOpacity(ui::View& v, QWidget* w);
  std::shared_ptr<ui::Button> spaceBarButton() const;
  bool windowKey(QObject* watched, QKeyEvent* key);
  void keepFocusInFront();
  void giveKeyboardBack();
  // Tab goes through a window's controls in reading order, whatever order they were made in.
  void orderTabsByReading(QWidget* top);

  double scale_;
  std::map<const ui::View*, QPointer<QWidget>> widgets_;
  std::map<const QWidget*, std::vector<QPointer<QWidget>>> tabOrder_;  // per window, as last set
  std::vector<std::pair<std::weak_ptr<ui::Window>, QPointer<QWidget>>> roots_;
  std::set<const ui::View*> animating_;   // alpha under way: the effect shows it
  std::set<const ui::View*> moving_;      // frame under way: the geometry shows it
  std::vector<QPointer<QWidget>> flips_;  // turns under way, drawn over their views
  // Lists whose widget went while a screen covered them: where their keyboard was.
  std::map<const ui::View*, TableWidget::KeyboardPlace> keyboardPlaces_;
  // A list come back that had the keyboard: it takes it back once it is in front.
  QPointer<TableWidget> keyboardBack_;
  std::unique_ptr<SpaceBarHold> spaceBar_;
  QPointer<QLabel> announcer_;
  QPointer<FocusRing> focusRing_;
  bool pending_ = false, syncing_ = false;
};

}  // namespace qn::qt
