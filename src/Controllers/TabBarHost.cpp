/*
 * Finds the application's root controller through the first window and builds small helpers on it.
 * They clear its busy overlay, switch to the first tab's root screen, and present a screen modally
 * on top of whatever it already presents. Each helper returns without acting when there is no
 * root; presenting also reports a non-fatal error in that case.
 */
#include "Controllers/TabBarHost.h"

#include "Classes/QNUIUtils.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qn {

ui::ViewController* tabBarController() {
  auto window = ui::Window::first();
  return window ? window->rootViewController() : nullptr;
}

void fadeOutTabBarOverlay() {
  auto* root = tabBarController();
  if (!root || !root->isViewLoaded()) return;
  if (QNUIUtils::overlayFor(*root->view())) QNUIUtils::fadeOutOverlay(root->view());
}

void showTalkScreen() {
  auto* tabs = dynamic_cast<ui::TabBarController*>(tabBarController());
  // The first tab's stack is popped to its root without animation before the tab is selected.
  if (!tabs || tabs->viewControllers().empty()) return;
  if (auto* talk = dynamic_cast<ui::NavigationController*>(tabs->viewControllers().front().get()))
    talk->popToRootViewController(false);
  tabs->setSelectedIndex(0);
}

void presentOnTabBarController(std::shared_ptr<ui::ViewController> screen,
                               std::function<void()> completion) {
  ui::ViewController* host = tabBarController();
  if (!host) {
    reportNonFatal("No tab bar controller to present on");
    return;
  }
  while (host->presentedViewController()) host = host->presentedViewController();
  host->presentViewController(std::move(screen), true, std::move(completion));
}

}  // namespace qn
