#pragma once
// A view that takes touches and reports them as events to its actions: down, up inside, up
// outside, cancel, and value changes. The renderer (or a test) feeds the touches in.
#include <functional>
#include <map>
#include <vector>

#include "platform/ui/View.h"

namespace qn::ui {

enum class ControlEvent {
  TouchDown,
  TouchUpInside,
  TouchUpOutside,
  TouchCancel,
  ValueChanged,
  EditingChanged,
  EditingDidEnd,  // any end of editing: the return key, leaving the field, or from code
  EditingDidEndOnExit
};

class Control : public View {
 public:
  void addAction(ControlEvent event, std::function<void()> action);
  void removeActions(ControlEvent event);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool on);
  bool isSelected() const { return selected_; }
  void setSelected(bool on);
  bool isTracking() const { return tracking_; }

  // Input. A touch starts only on an enabled, visible control; up and cancel end the touch
  // started by down and are ignored otherwise.
  void touchDown();
  void touchUp(bool inside);
  void touchCancel();
  // Down and up inside.
  void tap();

 protected:
  void sendActions(ControlEvent event);

 private:
  std::map<ControlEvent, std::vector<std::function<void()>>> actions_;
  bool enabled_ = true, highlighted_ = false, selected_ = false, tracking_ = false;
};

}  // namespace qn::ui
