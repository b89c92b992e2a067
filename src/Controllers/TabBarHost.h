#pragma once
// The application's tab bar controller as the people screens use it: the view a resolution
// dims, and where modal screens are presented. It is the first window's root controller.
#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace qn {

ui::ViewController* tabBarController();
// Removes the tab bar controller's busy overlay when it has one; nothing otherwise (a second
// removal must not count as an error).
void fadeOutTabBarOverlay();
// Shows the conversations tab with the talk screen itself: a message list opened there
// earlier is closed, so the recipient just chosen is what the person sees.
void showTalkScreen();
// Presents over whatever is on top now, so a screen still showing does not swallow it.
void presentOnTabBarController(std::shared_ptr<ui::ViewController> screen,
                               std::function<void()> completion = {});

}  // namespace qn
