#pragma once
// A fresh profile against an in-process peer that also serves the web pages, a visible window
// whose root is a tab bar controller, a recorded browser, and a network queue of the test's
// own for account creation. Real time: the service's answers come from the peer's threads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../http/PeerFixture.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/QNOperationQueue.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qn::test {

class ProfileFixture : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    MainAppDelegate::shared().releaseStore();
    Config::shared().set("web_base",
                         "https://127.0.0.1:" + std::to_string(peer().apiPort()) + "/web/");
    Reachability::shared().setOverride(Reachability::Status::Reachable);
    Application::shared().setURLOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    window = ui::Window::make();
    tabs = std::make_shared<ui::TabBarController>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    senderChanges = NotificationCenter::defaultCenter().addObserver(
        "kQuarnelSenderChanged", [this](const Notification&) { ++senderChangeCount; });
    queue = std::make_unique<QNOperationQueue>("test-network");
  }

  void TearDown() override {
    // Registrations a screen queued (and the friends download after them) end here, not
    // against a peer that is gone.
    env().runUntil([] { return networkOpQueue().operationCount() == 0; });
    queue->cancelAllOperations();
    while (queue->operationCount() > 0) env().loop().runPending();
    queue.reset();
    NotificationCenter::defaultCenter().removeObserver(senderChanges);
    if (auto* shown = tabs->presentedViewController()) shown->dismissViewController(false);
    env().loop().runPending();
    window.reset();
    tabs.reset();
    Application::shared().setURLOpener({});
    Reachability::shared().setOverride(std::nullopt);
    MainAppDelegate::shared().releaseStore();
    PeerFixture::TearDown();
  }

  // Taps the toolbar item with that identifier on the navigation controller's top screen.
  static bool tapToolbarItem(ui::NavigationController& nav, std::string_view id) {
    const auto& items = nav.toolbar().items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].identifier == id) {
        nav.toolbar().userTapped(i);
        return true;
      }
    return false;
  }
  static bool hasToolbarItem(ui::NavigationController& nav, std::string_view id) {
    for (const auto& item : nav.toolbar().items())
      if (item.identifier == id) return true;
    return false;
  }
  // Turns the main loop until the transitions of this long have played.
  void settle(int ms = 400) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    env().runUntil([&] { return std::chrono::steady_clock::now() >= until; });
  }
  std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (const auto& a : env().alerts().history()) out.push_back(a.message);
    return out;
  }

  std::vector<std::string> opened;  // addresses handed to the browser
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TabBarController> tabs;
  std::unique_ptr<QNOperationQueue> queue;
  int senderChangeCount = 0;
  NotificationCenter::ObserverId senderChanges = 0;
};

}  // namespace qn::test
