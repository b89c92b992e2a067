#pragma once
// The class of the application's root tab bar controller. It adds nothing to its base; it
// exists so the app's root has its own type.
#include "platform/ui/TabBarController.h"

namespace qn {

class MainTabBarController : public ui::TabBarController {};

}  // namespace qn
