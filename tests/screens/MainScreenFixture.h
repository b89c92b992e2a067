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
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNMessageXML.h"
#include "Classes/QNOperationQueue.h"
#include "CodecTestSignals.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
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
    // The player's starts, ends and cuts, as "start ID", "finish ID", "cancel ID".
    for (auto [name, tag] :
         {std::pair{kQuarnelAudioStarted, "start"}, std::pair{kQuarnelAudioFinished, "finish"},
          std::pair{kQuarnelAudioCancelled, "cancel"}})
      observers_.add(std::string(name), [this, tag = tag](const Notification& n) {
        if (n.object.has_value()) return;  // a download's report, not the player's
        const Value* id = n.info("msgID");
        timeline_.push_back(std::string(tag) + " " +
                            (id && id->string() ? *id->string() : std::string("-")));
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

  // A message from `from` waiting on the peer for alice (so reports about it succeed) and
  // stored here with its audio, unplayed, in its conversation, as the delegate stores an
  // announced one once its audio came. Nobody is asked to play it. Its ID.
  std::string deliver(const std::string& from, const std::string& name,
                      std::optional<double> lat = std::nullopt, const std::string& to = "alice",
                      bool withAudio = true) {
    peer::MessageOptions options;
    options.senderName = name;
    if (to != "alice") options.groupID = to;
    const std::string id = peer().state().messages().storeMessage("alice", from, "", options);
    auto& context = *MainAppDelegate::shared().managedObjectContext();
    auto* m = context.insert<QNMessage>();
    m->setMessageID(id);
    Contact sender;
    sender.userID = from;
    sender.name = name;
    m->setSender(sender);
    Contact recipient;
    recipient.userID = to;
    m->setRecipient(recipient);
    // A second apart, so conversations sort by their latest message as a user sees them.
    nextTimestampMs_ += 1000;
    m->setTimestamp(nextTimestampMs_);
    m->setTrustLevel(3);
    if (lat) {
      m->setGeoLat(*lat);
      m->setGeoLon(4.9);
    }
    if (withAudio) {
      auto* audio = context.insert<QNMessageAudio>();
      audio->setAudioData(spokenStream());
      audio->setAudioType("application/x-speex-f1-wb-16000");
      audio->setMessageID(id);
      m->setAudio(audio);
    }
    // The conversation of the sender; of the group's, marked as one, for a group message.
    if (to != "alice") sender.isGroup = true;
    auto* c = MainAppDelegate::fetchConversationForContact(sender, QNMessageXML::whenCreated(*m),
                                                           context, true, true);
    if (lat) c->setHasLocation(true);
    c->setTrustLevel(3);
    m->setConversation(c);
    m->setUnplayedConversation(c);
    EXPECT_TRUE(MainAppDelegate::saveContext(&context));
    return id;
  }

  // 0.3 s of a tone as the sender's encoded stream with its end byte.
  static Bytes spokenStream() {
    auto bytes = encodeStream(sine(440, 0.3, 6000));
    bytes.push_back(0);
    return bytes;
  }

  // Plays on, 120 ms at a time, until `done`.
  bool playUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      backend().advanceOutput(std::chrono::milliseconds(120));
      env().runUntil([] { return false; }, std::chrono::milliseconds(2));
    }
    return true;
  }
  bool heard(const std::string& entry) const {
    return std::find(timeline_.begin(), timeline_.end(), entry) != timeline_.end();
  }

  // Waits until the peer holds the mark (played, deleted) on the message.
  bool peerMarked(const std::string& id, bool peer::StoredMessage::*mark) {
    return peer().requests().waitFor(
        [&](const auto&) {
          auto m = peer().state().messages().find(id);
          return m && (*m).*mark;
        },
        std::chrono::seconds(10));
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

  FirstViewController& screen() { return *screen_; }
  // For a navigation stack the screen is the root of.
  const std::shared_ptr<FirstViewController>& sharedScreen() { return screen_; }
  ui::TableView& table() { return *screen_->views().tableView; }
  ui::Button& talkButton() { return *screen_->views().pushTalkButton; }
  std::vector<int> badgeUpdates_;
  std::vector<std::string> asked_, timeline_;
  long long nextTimestampMs_ = static_cast<long long>(Date::now().secondsSince1970 - 3600) * 1000;

 private:
  std::shared_ptr<FirstViewController> screen_;
  ObserverSet observers_;
};

}  // namespace qn::test
