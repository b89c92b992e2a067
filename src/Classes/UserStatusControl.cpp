/*
 * Turns a tap on the control into a notification that carries the control's stored object, which
 * is read and written under a mutex.
 */
#include "Classes/UserStatusControl.h"

#include "Classes/NotificationNames.h"
#include "platform/NotificationCenter.h"

namespace qn {

void UserStatusControl::addActions() {
  std::weak_ptr<View> weak = weak_from_this();
  // A weak pointer, so the action does not keep the control alive.
  addAction(ui::ControlEvent::TouchUpInside, [weak] {
    if (auto self = weak.lock()) static_cast<UserStatusControl&>(*self).imageSelected();
  });
}

void UserStatusControl::imageSelected() {
  NotificationCenter::defaultCenter().post(std::string(kQuarnelChangeUserState), object());
}

std::any UserStatusControl::object() const {
  std::lock_guard lock(mutex_);
  return object_;
}

void UserStatusControl::setObject(std::any object) {
  std::lock_guard lock(mutex_);
  object_ = std::move(object);
}

}  // namespace qn
