#pragma once
// The tappable status icon of a conversation row: a tap announces its object (a user ID) so
// the main screen can offer the friend and block actions for that user.
#include <any>
#include <mutex>
#include <string_view>

#include "platform/ui/Control.h"

namespace qn {

class UserStatusControl : public ui::Control {
 public:
  // Makes a touch-up-inside call imageSelected().
  void addActions();
  // Posts kQuarnelChangeUserState with the object, on the default centre.
  void imageSelected();

  std::any object() const;
  void setObject(std::any object);

 private:
  mutable std::mutex mutex_;
  std::any object_;
};

}  // namespace qn
