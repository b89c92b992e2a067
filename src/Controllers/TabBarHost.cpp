#include "Controllers/TabBarHost.h"

#include "Classes/QNUIUtils.h"
#include "Operations/ReportErrorOperation.h"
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
