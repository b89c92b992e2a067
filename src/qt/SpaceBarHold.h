#pragma once
// The talk-button pattern on the keyboard: Space held down holds the button that asks for it,
// like a finger. Auto-repeat is ignored; release lifts the finger; Escape, or the window or
// app losing focus, cancels; a window losing focus, or an alert coming up in it, also cancels
// touches held with the mouse.
// Space typed into a text field stays text. A key that holds Talk never answers a dialog.
#include <QObject>
#include <functional>
#include <memory>

#include "platform/ui/Button.h"

namespace qn::qt {

class SpaceBarHold : public QObject {
 public:
  using Finder = std::function<std::shared_ptr<ui::Button>()>;
  explicit SpaceBarHold(Finder find, QObject* parent = nullptr);
  bool isHolding() const { return !held_.expired(); }
  void cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void cancelTouchesIn(QWidget* window);
  Finder find_;
  std::weak_ptr<ui::Button> held_;
  bool keyHoldsTalk_ = false;   // Space went down on the talk button and is not up yet
  quint64 talkReleasedAt_ = 0;  // time stamp of the release that ended it
};

}  // namespace qn::qt
