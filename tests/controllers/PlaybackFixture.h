#pragma once
// The listening side: the coordinator on the virtual audio devices and a virtual clock, the
// peer holding the messages' audio for the downloads, the account "alice" and a fresh store.
// Every tone and every start, end and cancel of a playback goes into one timeline.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNOperationQueue.h"
#include "CodecTestSignals.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/PendingServerWork.h"
#include "PeerFixture.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::test {

class PlaybackFixture : public PeerFixture {
 protected:
  static constexpr const char* kAccount = "alice";

  PlaybackFixture() : PeerFixture(/*virtualTime=*/true) {}

  void SetUp() override {
    PeerFixture::SetUp();
    ASSERT_TRUE(NetworkClient::storeUsername(kAccount, "secret"));
    peer().state().setPassword(kAccount, "secret");
    MainAppDelegate::shared().releaseStore();
    MainAppDelegate::shared().initialized = true;
    backend_ = std::make_unique<platform::audio::VirtualAudioBackend>(env().loop());
    queue_ = std::make_unique<OperationQueue>("network", 1);
    for (auto [name, tag] :
         {std::pair{kQuarnelAudioStarted, "start"}, std::pair{kQuarnelAudioFinished, "finish"},
          std::pair{kQuarnelAudioCancelled, "cancel"}})
      observers_.add(std::string(name), [this, tag = tag](const Notification& n) {
        if (n.object.has_value()) return;  // a download's report, not the player's
        takeSounds();
        const Value* id = n.info(kMsgIDKey);
        timeline.push_back(std::string(tag) + " " + (id && id->string() ? *id->string() : "-"));
      });
    observers_.add(std::string(kQuarnelCancelPlayback),
                   [this](const Notification&) { timeline.push_back("cancel-playback"); });
    // Observing before the coordinator: a notification is in the timeline before whatever
    // the coordinator does about it.
    controller_ = std::make_unique<MessageAudioController>(*backend_, *queue_, context());
    controller_->appDidBecomeActive({});
    env().turnOnce();  // becoming active ends on the loop's next turn
  }

  void TearDown() override {
    controller_->appWillResignActive({});
    observers_.clear();
    controller_.reset();
    env().runUntil([this] { return queue_->operations().empty(); }, std::chrono::seconds(10));
    // The marks of played messages go on their own shared queue: done before the peer goes.
    env().runUntil([] { return pending::queue().operationCount() == 0; }, std::chrono::seconds(10));
    queue_.reset();
    backend_.reset();
    MainAppDelegate::shared().releaseStore();
    PeerFixture::TearDown();
  }

  store::ObjectContext& context() { return *MainAppDelegate::shared().managedObjectContext(); }
  MessageAudioController& controller() { return *controller_; }
  // A later run on the same store: this coordinator resigns, a new one becomes active (which
  // ends on the loop's next turn, unless `turnLoop` is false).
  void startNextRun(bool turnLoop = true) {
    controller_->appWillResignActive({});
    controller_ = std::make_unique<MessageAudioController>(*backend_, *queue_, context());
    controller_->appDidBecomeActive({});
    if (turnLoop) env().turnOnce();
  }
  platform::audio::VirtualAudioBackend& backend() { return *backend_; }

  // `frames` 20 ms frames of a sine, as the sender's stream with its end byte.
  static Bytes stream(double hz, int frames = 25) {
    auto bytes = encodeStream(sine(hz, frames * 0.02, 6000));
    bytes.push_back(0);
    return bytes;
  }

  // A message the user received from `sender` (to a group instead when `group` is set),
  // stored with its audio when given one.
  QNMessage* storeMessage(const std::string& id, const std::string& sender,
                          std::optional<Bytes> audio, std::optional<std::string> group = {}) {
    auto* m = context().insert<QNMessage>();
    m->setMessageID(id);
    Contact from;
    from.userID = sender;
    from.name = "User " + sender;
    m->setSender(from);
    Contact to;
    to.userID = group.value_or(kAccount);
    m->setRecipient(to);
    m->setTimestamp(1'700'000'000'000);
    if (audio) {
      auto* a = context().insert<QNMessageAudio>();
      a->setAudioData(*audio);
      a->setAudioType(std::string(kSpeexAudioType));
      a->setMessageID(id);
      m->setAudio(a);
    }
    EXPECT_TRUE(MainAppDelegate::saveContext(&context()));
    return m;
  }

  // A message waiting at the peer and announced to the client, as the message list does:
  // stored without its audio, then "kQuarnelMessageReceived". Answers its ID.
  std::string arriveFromPeer(const std::string& sender, const Bytes& audio,
                             const std::string& timestampMs = "1700000000123") {
    std::string id = peer().state().storeMessage(kAccount, sender, {audio.begin(), audio.end()});
    Contact from;
    from.userID = sender;
    from.name = "User " + sender;
    Contact to;
    to.userID = kAccount;
    EXPECT_TRUE(MainAppDelegate::shared().processIncomingMessageNotification(
        Dictionary{{"msgID", id},
                   {"timestamp", timestampMs},
                   {"trustLevel", 3},
                   {"sender", contactValue(from)},
                   {"recipient", contactValue(to)}}));
    return id;
  }

  void receive(const std::string& id, bool replay = false) {
    Dictionary info{{std::string(kMsgIDKey), id}};
    if (replay) info["isReplay"] = "true";
    NotificationCenter::defaultCenter().post(std::string(kQuarnelMessageReceived), {}, info);
  }

  // Plays on, 120 ms at a time, until `done` (downloads run in real time meanwhile).
  bool playUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      backend_->advanceOutput(std::chrono::milliseconds(120));
      env().runUntil([] { return false; }, std::chrono::milliseconds(2));
    }
    return true;
  }
  bool contains(const std::string& entry) const {
    return std::find(timeline.begin(), timeline.end(), entry) != timeline.end();
  }
  bool playedOut(const std::string& id) {
    return playUntil([&] { return contains("finish " + id); });
  }

  // The system sounds played since the last look, as "tone NAME".
  void takeSounds() {
    auto log = backend_->callLog();
    for (; soundsSeen_ < log.size(); ++soundsSeen_)
      if (log[soundsSeen_].starts_with("sound "))
        timeline.push_back("tone " + log[soundsSeen_].substr(6));
  }

  std::vector<std::string> timeline;

 private:
  std::unique_ptr<platform::audio::VirtualAudioBackend> backend_;
  std::unique_ptr<OperationQueue> queue_;
  std::unique_ptr<MessageAudioController> controller_;
  ObserverSet observers_;
  std::size_t soundsSeen_ = 0;
};

}  // namespace qn::test
