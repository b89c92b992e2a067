#pragma once
// The two interface files the launch loads, built in code: "LoadingView" (shown while the
// store migrates) and "TabController" (the root tab bar; its first tab is the
// conversations list).
#include <functional>
#include <memory>

namespace qn {

class MainTabBarController;
namespace ui {
class View;
}

std::shared_ptr<ui::View> loadLoadingView();
// Nothing when the builder made nothing.
std::shared_ptr<MainTabBarController> loadTabController();
// A front end with real screens installs its own in its host before the launch (main thread);
// none (an empty function) puts the plain screens back.
void setTabControllerBuilder(std::function<std::shared_ptr<MainTabBarController>()> builder);

}  // namespace qn
