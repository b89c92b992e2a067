/*
 * Keeps per-event action lists and the enabled, highlighted, selected and tracking flags.
 * touchDown starts tracking and highlights, touchUp or touchCancel ends that touch, and each sends
 * its event through sendActions.
 */
#include "platform/ui/Control.h"

#include "platform/ThreadCheck.h"

namespace qn::ui {

void Control::addAction(ControlEvent event, std::function<void()> action) {
  actions_[event].push_back(std::move(action));
}

void Control::removeActions(ControlEvent event) {
  actions_.erase(event);
}

void Control::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // Disabling during a touch ends it with TouchCancel, so a later touchUp finds no touch to
  // finish.
  if (!on && tracking_) touchCancel();
  changed();
}

void Control::setHighlighted(bool on) {
  if (on == highlighted_) return;
  highlighted_ = on;
  changed();
}

void Control::setSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  changed();
}

void Control::touchDown() {
  if (!enabled_ || isHidden() || !isUserInteractionEnabled() || tracking_) return;
  tracking_ = true;
  setHighlighted(true);
  sendActions(ControlEvent::TouchDown);
}

void Control::touchUp(bool inside) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchCancel() {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActions(ControlEvent::TouchCancel);
}

void Control::tap() {
  // If touchDown is refused, tracking stays false and touchUp does nothing, so a tap on a disabled
  // control sends no event.
  touchDown();
  touchUp(true);
}

void Control::sendActions(ControlEvent event) {
  QN_CHECK_MAIN_THREAD();
  // Events with no actions return before shared_from_this, which needs the control to be owned by
  // a shared_ptr.
  auto it = actions_.find(event);
  if (it == actions_.end()) return;
  // An action may add or remove actions or release the control: work on a copy.
  auto self = shared_from_this();
  auto list = it->second;
  for (auto& action : list)
    if (action) action();
}

}  // namespace qn::ui
