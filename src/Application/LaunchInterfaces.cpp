/*
 * Builds the launch's two interfaces in code: a loading view holding one centred label, and the
 * root tab controller. The tab controller comes from the builder that setTabControllerBuilder
 * stored in the current AppHost, or from five plain titled screens while that builder is empty.
 * Both the setter and the loader go through AppHost::current(), so a host must already exist on
 * the main thread, and an installed builder lasts only as long as that host.
 */
#include "Application/LaunchInterfaces.h"

#include "Application/AppHost.h"
#include "Classes/MainTabBarController.h"
#include "platform/Localization.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/Window.h"

namespace qn {

namespace {

// The main areas as plain screens: what a front end without screens of its own shows.
std::shared_ptr<MainTabBarController> plainTabs() {
  std::vector<std::shared_ptr<ui::ViewController>> tabs;
  for (const char* area : {"Conversations", "Friends", "Groups", "Extras", "Settings"}) {
    auto screen = std::make_shared<ui::ViewController>();
    screen->setTitle(area);
    screen->setTabBarItem({area, "", std::nullopt});
    tabs.push_back(std::move(screen));
  }
  auto controller = std::make_shared<MainTabBarController>();
  controller->setViewControllers(std::move(tabs));
  return controller;
}

}  // namespace

std::shared_ptr<ui::View> loadLoadingView() {
  auto root = std::make_shared<ui::LayoutView>();
  root->setFrame(ui::Window::kPhoneScreen);
  root->setBackgroundColor(ui::Color::white(0.94));
  auto note = std::make_shared<ui::Label>();
  note->setAlignment(ui::TextAlignment::Center);
  note->setText(localized("Updating messages...", "Updating messages...", "Localizable"));
  root->addSubview(note);
  // The closure holds its own reference to the label and, on each layout, keeps it 20 points
  // inside the root's bounds.
  root->setLayout([note](ui::LayoutView& v) { note->setFrame(v.bounds().inset(20)); });
  return root;
}

std::shared_ptr<MainTabBarController> loadTabController() {
  const auto& installed = AppHost::current().tabControllerBuilder();
  // Whatever the installed builder returns, null included, is passed straight through; plainTabs
  // is used only when no builder is installed.
  return installed ? installed() : plainTabs();
}

void setTabControllerBuilder(std::function<std::shared_ptr<MainTabBarController>()> b) {
  AppHost::current().tabControllerBuilder() = std::move(b);
}

}  // namespace qn
