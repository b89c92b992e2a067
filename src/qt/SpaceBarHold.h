#pragma once
// The talk-button pattern on the keyboard: Space held down holds the button that asks for it,
// like a finger. Auto-repeat is ignored; release lifts the finger; Escape, or the window or
// app losing focus, cancels; a window losing focus, or an alert coming up in it, also cancels
// touches held with the mouse.
// Space typed into a text field stays text. A key that holds Talk never answers a dialog.
#include <QObject>
#include <QTimer>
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
  // The key is up: the finger lifts.
  void keyReleased();
  Finder find_;
  std::weak_ptr<ui::Button> held_;
  bool keyHoldsTalk_ = false;  // Space went down on the talk button and is not up yet
  // X sends each auto-repeat as a release and a press with one time stamp, and Qt marks the
  // pair only when it sees both at once: a release ends the hold only when no press with its
  // time stamp follows at once.
  QTimer releasing_;            // a release that a repeat's press may still take back
  quint64 releasedAt_ = 0;      // its time stamp
  quint64 talkReleasedAt_ = 0;  // time stamp of the release that ended the hold
};

}  // namespace qn::qt
