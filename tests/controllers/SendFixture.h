#pragma once
// The send path end to end: the peer with two accounts (alice sends, bob listens), the
// coordinator on the virtual audio devices, a fresh store, and helpers to record.
#include <atomic>
#include <memory>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/SubmitJobOperation.h"
#include "PeerFixture.h"
#include "codec/tweak_pitch.h"
#include "platform/UserDefaults.h"
#include "platform/audio/InputSources.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::test {

class SendFixture : public PeerFixture {
 protected:
  explicit SendFixture(bool virtualTime = false) : PeerFixture(virtualTime) {}

  void SetUp() override {
    PeerFixture::SetUp();
    sp_tweak_t off{};
    speex_set_tweak_params(&off);
    ASSERT_TRUE(NetworkClient::storeUsername("alice", "secret"));
    peer().state().setPassword("alice", "secret");
    peer().state().setPassword("bob", "hunter2");
    NetworkClient::reachability().setOverride(Reachability::Status::Reachable);
    auto& d = UserDefaults::standard();
    d.setBool(kTermsAcceptedKey, true);
    Contact sender;
    sender.name = "Alice";
    sender.userID = "alice";
    sender.setPrefsForPrefix("quarnel_sender");
    recipient().setPrefsForPrefix("quarnel_recipient");
    MainAppDelegate::shared().releaseStore();
    backend_ = std::make_unique<platform::audio::VirtualAudioBackend>(env().loop());
    backend_->virtualSession().setCategory(platform::audio::Category::PlayAndRecord);
    backend_->setInputSource(platform::audio::sineSource(440, 8000));
    queue_ = std::make_unique<OperationQueue>("network", 1);
    startCoordinator();
    observers_.add(std::string(kQuarnelJobStarted), [this](const Notification&) { ++started_; });
    observers_.add(std::string(kQuarnelJobSubmitFailed),
                   [this](const Notification&) { ++failed_; });
    observers_.add(std::string(kQuarnelMessageSubmitted), [this](const Notification& n) {
      if (auto* m = n.objectAs<QNMessage*>()) submitted_ = *m;
    });
  }

  void TearDown() override {
    stopCoordinator();
    observers_.clear();
    queue_.reset();
    backend_.reset();
    MessageAudioController::setUnresolvedRecipientPresenter({});
    NetworkClient::reachability().setOverride(std::nullopt);
    MainAppDelegate::shared().releaseStore();
    PeerFixture::TearDown();
  }

  // As the next run of the application finds the profile: the store opened again and a new
  // coordinator, active.
  void restart() {
    stopCoordinator();
    MainAppDelegate::shared().releaseStore();
    startCoordinator();
  }

  static Contact recipient() {
    Contact bob;
    bob.name = "Bob";
    bob.userID = "bob";
    return bob;
  }

  // Captures n buffers (120 ms of sound each) on the recorder's capture thread.
  void capture(int n) { backend_->deliverCaptureBuffers(n); }

  // Records `buffers` buffers and releases; the next buffer ends the tail.
  void recordMessage(int buffers) {
    ASSERT_TRUE(controller_->startRecordingWithLocation(std::nullopt));
    capture(buffers);
    ASSERT_TRUE(controller_->stopRecording());
    capture(1);
  }

  bool waitForResult() {
    return env().runUntil([this] { return submitted_ || failed_ > 0; });
  }

  std::vector<peer::LoggedRequest> uploads() {
    return peer().requests().forPath("ptt/SubmitMessage");
  }

  std::string lastAlert() {
    const auto& history = env().alerts().history();
    return history.empty() ? std::string() : history.back().message;
  }

  MessageAudioController& controller() { return *controller_; }
  // For a test of the application's own coordinator: this one would store its messages too.
  void dropOwnCoordinator() { stopCoordinator(); }
  platform::audio::VirtualAudioBackend& backend() { return *backend_; }

  int started_ = 0, failed_ = 0;
  QNMessage* submitted_ = nullptr;

 private:
  void startCoordinator() {
    controller_ = std::make_unique<MessageAudioController>(
        *backend_, *queue_, *MainAppDelegate::shared().managedObjectContext());
    controller_->appDidBecomeActive({});
    env().turnOnce();  // becoming active ends on the loop's next turn
  }

  void stopCoordinator() {
    if (!controller_) return;
    controller_->appWillResignActive({});
    // The main thread never waits on a worker: it turns its loop until the queue is idle.
    env().runUntil([this] { return queue_->operations().empty(); }, std::chrono::seconds(30));
    env().runUntil([] { return false; }, std::chrono::milliseconds(20));
    controller_.reset();
  }

  std::unique_ptr<platform::audio::VirtualAudioBackend> backend_;
  std::unique_ptr<OperationQueue> queue_;
  std::unique_ptr<MessageAudioController> controller_;
  ObserverSet observers_;
};

}  // namespace qn::test
