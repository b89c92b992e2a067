/*
 * Gives every people test a signed-in session against the in-process peer. SetUp calls the base
 * first, then stores the same user name and password on the client and on the peer so that
 * requests authenticate. It then installs a recording composer as the shared one and shows a tab
 * bar controller in a key window. TearDown removes these roughly in reverse and calls the base
 * last. recipientChangeCount counts each "kQuarnelRecipientChanged" notice posted while a test
 * runs.
 */
#pragma once
// A signed-in profile against an in-process peer, with a visible window whose root is the
// tab bar controller, a recording composer, and virtual time for the screens' delays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../http/PeerFixture.h"
#include "Classes/Contact.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNUIUtils.h"
#include "platform/Composer.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qn::test {

class PeopleFixture : public PeerFixture {
 protected:
  // Virtual time lets a test step over a screen's delays with loop().advance instead of waiting
  // for them.
  PeopleFixture() : PeerFixture(/*virtualTime=*/true) {}

  void SetUp() override {
    PeerFixture::SetUp();
    // Releasing the store here and again in TearDown keeps one test's stored data out of the next.
    MainAppDelegate::shared().releaseStore();
    Reachability::shared().setOverride(Reachability::Status::Reachable);
    // ASSERT stops SetUp if the credentials cannot be stored, since every request would then fail.
    ASSERT_TRUE(NetworkClient::storeUsername("100001", "secret"));
    peer().state().setPassword("100001", "secret");
    composer = std::make_shared<RecordingComposer>();
    Composer::setShared(composer);
    window = ui::Window::make();
    tabs = std::make_shared<ui::TabBarController>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    recipientChanges = NotificationCenter::defaultCenter().addObserver(
        "kQuarnelRecipientChanged", [this](const Notification&) { ++recipientChangeCount; });
  }

  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(recipientChanges);
    Composer::setShared(nullptr);
    window.reset();
    tabs.reset();
    MainAppDelegate::shared().releaseStore();
    Reachability::shared().setOverride(std::nullopt);
    PeerFixture::TearDown();
  }

  static Contact contactWith(std::string name, std::vector<std::string> addresses) {
    Contact c;
    c.name = std::move(name);
    c.addresses = std::move(addresses);
    return c;
  }
  // Reads back the contact saved under the "quarnel_recipient" prefix, which is the currently
  // chosen recipient.
  static Contact currentRecipient() { return Contact::initWithPrefsPrefix("quarnel_recipient"); }

  // Moves virtual time on while the real-time replies of the peer come in.
  void settle(std::chrono::milliseconds virtualTime = std::chrono::milliseconds(2500)) {
    // Queued tasks run first, so peer replies that have already arrived are handled before the
    // clock moves on.
    env().loop().runPending();
    env().loop().advance(virtualTime);
  }
  bool overlayOnTabs() { return QNUIUtils::overlayFor(*tabs->view()) != nullptr; }

  std::shared_ptr<RecordingComposer> composer;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TabBarController> tabs;
  int recipientChangeCount = 0;
  NotificationCenter::ObserverId recipientChanges = 0;
};

}  // namespace qn::test
