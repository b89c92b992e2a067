// The application started on a disk with no room: its store cannot be opened. Once room is
// made the store opens by itself, without a restart: what waits at the service is stored and
// played, what was sent meanwhile and what is recorded then are kept in the history, and the
// disk-full alert goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "Classes/IncomingMessage.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "CodecTestSignals.h"
#include "FullDisk.h"
#include "Operations/GetMessagesOperation.h"
#include "SendFixture.h"
#include "SmallDisk.h"
#include "platform/Application.h"
#include "platform/Config.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDiskFull = "Not enough disk space: messages cannot be stored";

class StartedOnAFullDiskTest : public SendFixture {
 protected:
  StartedOnAFullDiskTest() : SendFixture(/*virtualTime=*/true) {}

  void SetUp() override {
    SendFixture::SetUp();
    dropOwnCoordinator();  // the launch makes the application's own
    const auto ports = peer().pushPorts();
    Config::shared().set("push_host", "127.0.0.1");
    Config::shared().set("push_ports", fmt::format("{},{}", ports[0], ports[1]));
    MainAppDelegate::Collaborators none;
    none.presentSetupWizard = [] {};
    none.checkForNewSettings = [] {};
    none.makeGetGroupsOperation = [] { return std::make_shared<BlockOperation>([] {}); };
    none.makeFirstMessageFetch = [] { return std::make_shared<BlockOperation>([] {}); };
    delegate().setCollaborators(std::move(none));
    for (auto [name, tag] :
         {std::pair{kQuarnelAudioStarted, "start"}, std::pair{kQuarnelAudioFinished, "finish"}})
      observers_.add(std::string(name), [this, tag = tag](const Notification& n) {
        if (n.object.has_value()) return;  // a download's report, not the player's
        const Value* id = n.info(kMsgIDKey);
        timeline_.push_back(std::string(tag) + " " + (id && id->string() ? *id->string() : "-"));
      });
    devices_ = std::make_shared<platform::audio::VirtualAudioBackend>(env().loop());
    devices_->virtualSession().setCategory(platform::audio::Category::PlayAndRecord);
    devices_->setInputSource(platform::audio::sineSource(440, 8000));
  }

  void TearDown() override {
    env().runUntil([] { return networkOpQueue().operationCount() == 0; }, 10s);
    delegate().stopBackgroundMessageThread();
    env().runUntil([] { return !GetMessagesOperation::endlessPollRunning(); });
    observers_.clear();
    delegate().setAudioBackend(nullptr);
    delegate().setCollaborators({});
    // A test that started the application leaves the platform's lifecycle as it found it.
    Application::shared().setDelegate(nullptr);
    Application::shared().terminate();
    disk_.setFull(false);
    SendFixture::TearDown();  // the store's connection goes before the disk does
  }

  static MainAppDelegate& delegate() { return MainAppDelegate::shared(); }

  // A new store, as a fresh profile has, or the one a previous run left.
  void newStore() {
    delegate().releaseStore();
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(MainAppDelegate::storeFile().string() + suffix);
  }

  // The application starts on a disk that takes nothing more: its store cannot be opened.
  void launchOnAFullDisk() {
    delegate().releaseStore();
    disk_.setFull(true);
    delegate().setAudioBackend(devices_);
    delegate().didFinishLaunchingWithOptions({});
    ASSERT_TRUE(delegate().messageAudioController());
    becomeActive();
    ASSERT_TRUE(delegate().storeOpenError());
    ASSERT_EQ(delegate().storeOpenError()->code, store::StoreError::kOutOfSpace);
  }

  // As the desktop makes the application active: its delegate, then the notification.
  void becomeActive() {
    delegate().applicationDidBecomeActive();
    NotificationCenter::defaultCenter().post(std::string(kApplicationDidBecomeActiveNotification));
    env().turnOnce();  // becoming active ends on the loop's next turn
  }

  bool storeOpen() { return delegate().persistentStoreCoordinator()->hasStore(); }

  // Bob's message to alice, waiting at the service.
  std::string waitingAtTheService() {
    auto audio = encodeStream(sine(400, 0.5, 6000));
    audio.push_back(0);  // the stream's end
    return peer().state().storeMessage("alice", "bob", {audio.begin(), audio.end()});
  }
  // The message list's announcement of it.
  Dictionary announcement(const std::string& id) {
    const auto held = peer().state().messages().find(id);
    Contact bob;
    bob.userID = "bob";
    bob.name = "Bob";
    Contact alice;
    alice.userID = "alice";
    return Dictionary{{"msgID", id},
                      {"timestamp", std::to_string(held ? held->timestamp : 0)},
                      {"trustLevel", 3},
                      {"sender", contactValue(bob)},
                      {"recipient", contactValue(alice)}};
  }

  // Records and sends one message to bob through the application's coordinator; its ID.
  std::string send() {
    submitted_ = nullptr;
    failed_ = 0;
    MessageAudioController* coordinator = delegate().messageAudioController();
    EXPECT_TRUE(coordinator->startRecordingWithLocation(std::nullopt));
    devices_->deliverCaptureBuffers(2);
    EXPECT_TRUE(coordinator->stopRecording());
    devices_->deliverCaptureBuffers(1);
    EXPECT_TRUE(waitForResult());
    EXPECT_EQ(failed_, 0) << lastAlert();
    const auto held = peer().state().messages().messagesAfter("bob", 0);
    return held.empty() ? std::string() : held.back().id;
  }

  // Plays on, 120 ms at a time, until `done` (the downloads run meanwhile).
  bool playUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;  // only against a hang
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      devices_->advanceOutput(120ms);
      env().runUntil([] { return false; }, 2ms);
    }
    return true;
  }
  bool played(const std::string& id) const {
    return std::find(timeline_.begin(), timeline_.end(), "finish " + id) != timeline_.end();
  }

  // What a new reader finds in the store: the received message with its audio and heard...
  bool storedHeard(const std::string& id) {
    store::ObjectContext reader(delegate().persistentStoreCoordinator());
    QNMessage* m = MainAppDelegate::fetchMessageByID(id, reader);
    return m && m->audio() && m->audio()->audioData() && !m->audio()->audioData()->empty() &&
           !m->unplayedConversation();
  }
  // ...and the sent messages with their audio.
  std::set<std::string> storedSent() {
    store::ObjectContext reader(delegate().persistentStoreCoordinator());
    std::set<std::string> ids;
    for (QNMessage* m :
         reader.fetch(store::FetchRequest<QNMessage>(store::Predicate::eq("originated", true))))
      if (m->audio() && m->audio()->audioData() && !m->audio()->audioData()->empty())
        ids.insert(m->messageID().value_or(""));
    return ids;
  }

  // The disk-full alerts shown so far, and those still up.
  std::size_t diskFullShown() {
    const auto& all = env().alerts().history();
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [](const Alert& a) { return a.message == kDiskFull; }));
  }
  bool diskFullUp() {
    const auto& up = env().alerts().open();
    return std::any_of(up.begin(), up.end(), [](const Alert& a) { return a.message == kDiskFull; });
  }

  FullDisk disk_;  // made before the fixture opens the store, so the store is on it
  std::shared_ptr<platform::audio::VirtualAudioBackend> devices_;
  std::vector<std::string> timeline_;
  ObserverSet observers_;
};

TEST_F(StartedOnAFullDiskTest, OnceThereIsRoomWhatWaitsIsStoredAndPlayedAndTheAlertGoes) {
  newStore();
  launchOnAFullDisk();
  EXPECT_EQ(diskFullShown(), 1u);

  // While the disk stays full: a message sent is kept aside, one that waits at the service is
  // listed again and again, and the store stays missing.
  const std::string sentWhileFull = send();
  const std::string id = waitingAtTheService();
  delegate().startBackgroundMessageThread();
  ASSERT_TRUE(
      env().runUntil([this] { return peer().requests().forPath("ptt/GetMessages").size() >= 3; }));
  EXPECT_FALSE(storeOpen());
  EXPECT_TRUE(diskFullUp()) << "no save has gone through";
  EXPECT_EQ(diskFullShown(), 1u) << "told once";

  disk_.setFull(false);
  ASSERT_TRUE(playUntil([&] { return played(id); })) << "the waiting message plays";
  env().runUntil([&] { return storedHeard(id); });
  EXPECT_TRUE(storedHeard(id));
  EXPECT_FALSE(diskFullUp()) << "taken back: its message's audio was stored";
  EXPECT_EQ(diskFullShown(), 1u);
  EXPECT_EQ(storedSent(), std::set<std::string>{sentWhileFull}) << "the one kept aside";

  const std::string sentThen = send();
  EXPECT_EQ(storedSent(), (std::set<std::string>{sentWhileFull, sentThen}));

  // A new outage is told again, and taken back again once a message goes in.
  disk_.setFull(true);
  const std::string sentInTheNextOutage = send();
  EXPECT_TRUE(diskFullUp());
  EXPECT_EQ(diskFullShown(), 2u);
  disk_.setFull(false);
  const std::string sentAfterIt = send();
  EXPECT_FALSE(diskFullUp());
  EXPECT_EQ(storedSent(),
            (std::set<std::string>{sentWhileFull, sentThen, sentInTheNextOutage, sentAfterIt}));
}

// Each of the three chances opens the store by itself, and none does while the disk is full.
// What the launch looked for in the store is looked for then: the message a previous run
// stored but never played plays, first, and the message sent meanwhile goes into the history.
TEST_F(StartedOnAFullDiskTest, TheStoreIsOpenedAgainAtAnArrivalOnATimerAndAtActivation) {
  struct Row {
    const char* name;
    bool arrives;  // the chance is a message that arrives
    std::function<void()> otherChance;
  };
  const Row rows[] = {
      {"a message arrives", true, {}},
      {"a few seconds pass", false, [this] { env().loop().advance(5s); }},
      {"the application becomes active", false, [this] { becomeActive(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    newStore();
    const std::string old = waitingAtTheService();
    ASSERT_TRUE(delegate().processIncomingMessageNotification(announcement(old)));
    const std::size_t shownBefore = diskFullShown();
    launchOnAFullDisk();
    EXPECT_EQ(diskFullShown(), shownBefore + 1);
    const std::string sentWhileFull = send();
    const std::string arriving = waitingAtTheService();
    auto chance = [&] {
      if (row.arrives) return delegate().processIncomingMessageNotification(announcement(arriving));
      row.otherChance();
      return false;
    };

    env().loop().advance(1s);  // tries are a second apart at least
    EXPECT_FALSE(chance());
    EXPECT_FALSE(storeOpen()) << "still full";
    disk_.setFull(false);
    env().turnOnce();
    EXPECT_FALSE(storeOpen()) << "nothing has asked for it yet";

    env().loop().advance(1s);
    EXPECT_EQ(chance(), row.arrives);
    ASSERT_TRUE(storeOpen());
    EXPECT_FALSE(delegate().storeOpenError());
    ASSERT_TRUE(playUntil([&] { return played(old); }));
    EXPECT_EQ(timeline_.front(), "start " + old) << "the stored one first";
    EXPECT_TRUE(storedSent().count(sentWhileFull));
    EXPECT_FALSE(diskFullUp()) << "taken back: a message's audio was stored";
    if (row.arrives) EXPECT_TRUE(playUntil([&] { return played(arriving); }));
    timeline_.clear();
  }
}

// With no room at all the launch cannot even read the store to see whether it must migrate:
// it waits a turn, as for a migration, and the application becomes active meanwhile. Once
// room is made the waiting message is stored and played all the same.
TEST_F(StartedOnAFullDiskTest, WithNoRoomAtAllTheLaunchWaitsATurnAndStillPlaysOnceThereIsRoom) {
  delegate().releaseStore();
  // The data folder on a small disk of its own, with the store an earlier run left there.
  SmallDisk disk(MainAppDelegate::applicationDocumentsDirectory());
  if (!disk.mounted()) GTEST_SKIP() << SmallDisk::kCannotMount;
  ASSERT_TRUE(delegate().persistentStoreCoordinator()->hasStore());
  delegate().releaseStore();
  ASSERT_TRUE(disk.fillLeaving(0));
  const std::string id = waitingAtTheService();

  delegate().setAudioBackend(devices_);
  delegate().startApplication({});
  EXPECT_EQ(delegate().messageAudioController(), nullptr) << "the launch waits a turn";
  EXPECT_EQ(Application::shared().state(), Application::State::Active);
  ASSERT_TRUE(env().runUntil([] { return delegate().initialized.load(); }));
  ASSERT_TRUE(delegate().storeOpenError());
  EXPECT_EQ(delegate().storeOpenError()->code, store::StoreError::kOutOfSpace);
  ASSERT_TRUE(
      env().runUntil([this] { return peer().requests().forPath("ptt/GetMessages").size() >= 2; }));
  EXPECT_FALSE(storeOpen());

  disk.free();
  ASSERT_TRUE(playUntil([&] { return played(id); }));
  env().runUntil([&] { return storedHeard(id); });
  EXPECT_TRUE(storedHeard(id));
  EXPECT_FALSE(diskFullUp());
  // The store's connections go before the disk does.
  delegate().stopBackgroundMessageThread();
  env().runUntil([] { return !GetMessagesOperation::endlessPollRunning(); });
  delegate().setAudioBackend(nullptr);
  delegate().releaseStore();
}

}  // namespace
}  // namespace qn::test
