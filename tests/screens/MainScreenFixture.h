#pragma once
// The main screen over the send path's set-up (alice on the virtual audio devices, the peer),
// with no recipient chosen yet. The screen's view is loaded and shown; `virtualTime` puts the
// main loop (and so the countdown) on a virtual clock.
#include <memory>
#include <string>
#include <vector>

#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNMessage.h"
#include "Classes/QNOperationQueue.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/ScreenNotifications.h"
#include "Controllers/ScreenStateRegistry.h"
#include "Operations/FetchMessageOperation.h"
#include "Operations/SubmitJobOperation.h"
#include "SendFixture.h"
#include "codec/tweak_pitch.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/UserDefaults.h"
#include "platform/audio/InputSources.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::test {

class MainScreenFixture : public SendFixture {
 protected:
  explicit MainScreenFixture(bool virtualTime = false) : SendFixture(virtualTime) {}

  void SetUp() override {
    SendFixture::SetUp();
    Contact().setPrefsForPrefix("quarnel_recipient");  // a test picks one when it needs one
    UserDefaults::standard().setString("quarnel_username", "alice");
    MainAppDelegate::shared().initialized = true;
    ScreenStateRegistry::shared().resetAll();
    Application::shared().setIconBadgeNumber(0);
    Analytics::shared().clearRecent();
    // The application delegate's part: the badge follows the screen's announcements.
    observers_.add(std::string(kQuarnelBadgeCountUpdated), [this](const Notification& n) {
      if (auto* b = n.objectAs<int>()) badgeUpdates_.push_back(*b);
      MainAppDelegate::shared().badgeCountUpdated(n);
    });
    // What a screen asks of the playback queue: "cancel", or "play ID" with "(replay)".
    observers_.add(std::string(kQuarnelCancelPlayback),
                   [this](const Notification&) { asked_.push_back("cancel"); });
    observers_.add(std::string(kQuarnelMessageReceived), [this](const Notification& n) {
      const Value* id = n.info("msgID");
      const Value* replay = n.info("isReplay");
      asked_.push_back(
          "play " + (id && id->string() ? *id->string() : std::string("?")) +
          (replay && replay->string() && *replay->string() == "true" ? " (replay)" : ""));
    });
    screen_ = std::make_shared<FirstViewController>([this] { return &controller(); });
    screen_->view();
    screen_->viewWillAppear(false);
  }

  void TearDown() override {
    screen_.reset();
    // Reports and deletions the screen queued still talk to the peer: let them finish first.
    env().runUntil([] { return networkOpQueue().operations().empty(); }, std::chrono::seconds(30));
    observers_.clear();
    ScreenStateRegistry::shared().resetAll();
    MainAppDelegate::shared().initialized = false;
    SendFixture::TearDown();
  }

  static void chooseBob() {
    const Contact bob = recipient();
    MainAppDelegate::setCurrentRecipient(&bob, true);
  }

  // Stores a message from `from` (user ID and name) as the application delegate does when
  // the poll announces it; `timestampMs` orders messages.
  static void receive(const std::string& id, const std::string& from, const std::string& name,
                      long long timestampMs, const std::string& to = "alice",
                      std::optional<double> lat = std::nullopt) {
    Contact sender;
    sender.userID = from;
    sender.name = name;
    Contact recipient;
    recipient.userID = to;
    Dictionary info{{"msgID", id},
                    {"timestamp", std::to_string(timestampMs)},
                    {"trustLevel", 3},
                    {"sender", contactValue(sender)},
                    {"recipient", contactValue(recipient)}};
    if (lat) {
      info["geoLat"] = std::to_string(*lat);
      info["geoLon"] = "4.9";
    }
    ASSERT_TRUE(MainAppDelegate::shared().processIncomingMessageNotification(info));
  }

  // A message from `from` waiting on the peer for alice and stored as the delegate stores
  // an announced one; its ID.
  std::string deliver(const std::string& from, const std::string& name,
                      std::optional<double> lat = std::nullopt, const std::string& to = "alice") {
    peer::MessageOptions options;
    options.senderName = name;
    if (to != "alice") options.groupID = to;
    const std::string id = peer().state().messages().storeMessage("alice", from, "", options);
    // A second apart, so conversations sort by their latest message as a user sees them.
    nextTimestampMs_ += 1000;
    receive(id, from, name, nextTimestampMs_, to, lat);
    asked_.clear();  // the delegate's own play request for the new message
    return id;
  }

  static QNMessage* message(const std::string& id) {
    return MainAppDelegate::fetchMessageByID(id, *MainAppDelegate::shared().managedObjectContext());
  }

  static bool hasEvent(const std::string& category, const std::string& action) {
    for (const auto& e : Analytics::shared().recent())
      if (e.value("category", "") == category && e.value("action", "") == action) return true;
    return false;
  }

  // The coordinator's announcements for one message, in the order it makes them.
  static void post(std::string_view name, const std::string& msgID) {
    NotificationCenter::defaultCenter().post(std::string(name), {},
                                             Dictionary{{"msgID", Value(msgID)}});
  }
  static void playToEnd(const std::string& msgID) {
    post(kQuarnelAudioLoading, msgID);
    post(kQuarnelAudioStarted, msgID);
    post(kQuarnelAudioFinished, msgID);
  }

  FirstViewController& screen() { return *screen_; }
  ui::TableView& table() { return *screen_->views().tableView; }
  ui::Button& talkButton() { return *screen_->views().pushTalkButton; }
  std::vector<int> badgeUpdates_;
  std::vector<std::string> asked_;
  long long nextTimestampMs_ = static_cast<long long>(Date::now().secondsSince1970 - 3600) * 1000;

 private:
  std::shared_ptr<FirstViewController> screen_;
  ObserverSet observers_;
};

}  // namespace qn::test
