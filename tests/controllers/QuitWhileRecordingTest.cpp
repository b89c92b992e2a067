// Quitting while the talk button is held (Ctrl+Q, the window's close, SIGTERM: each ends in the
// application's termination) releases it: the message goes out whole and is stored in the
// sender's conversation before the app ends.
#include <gtest/gtest.h>

#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "SendFixture.h"
#include "platform/Application.h"

namespace qn::test {
namespace {

class QuitWhileRecordingTest : public SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    dropOwnCoordinator();
    // The launch's own errands stay out of the way; the upload goes on the app's queue.
    MainAppDelegate::Collaborators none;
    none.presentSetupWizard = [] {};
    none.checkForNewSettings = [] {};
    none.makeGetGroupsOperation = [] { return std::make_shared<BlockOperation>([] {}); };
    none.makeFirstMessageFetch = [] { return std::make_shared<BlockOperation>([] {}); };
    MainAppDelegate::shared().setCollaborators(std::move(none));
  }
  void TearDown() override {
    MainAppDelegate::shared().setAudioBackend(nullptr);
    MainAppDelegate::shared().setCollaborators({});
    SendFixture::TearDown();
  }
};

TEST_F(QuitWhileRecordingTest, TheQuitReleasesTheButtonAndTheSentMessageIsStoredBeforeTheEnd) {
  auto& delegate = MainAppDelegate::shared();
  auto devices = std::make_shared<platform::audio::VirtualAudioBackend>(env().loop());
  devices->virtualSession().setCategory(platform::audio::Category::PlayAndRecord);
  devices->setInputSource(platform::audio::sineSource(440, 8000));
  delegate.setAudioBackend(devices);
  delegate.didFinishLaunchingWithOptions({});
  MessageAudioController* coordinator = delegate.messageAudioController();
  ASSERT_TRUE(coordinator);
  coordinator->appDidBecomeActive({});
  env().turnOnce();

  ASSERT_TRUE(coordinator->startRecordingWithLocation(std::nullopt));
  devices->deliverCaptureBuffers(4);
  ASSERT_TRUE(env().runUntil([this] {
    auto all = uploads();
    return !all.empty() && all.back().bodyBytes > 0;
  })) << "the message streams while the button is held";

  // As the application terminates: its delegate, then the notification.
  delegate.applicationWillTerminate();
  NotificationCenter::defaultCenter().post(std::string(kApplicationWillTerminateNotification));

  const auto held = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(held.size(), 1u) << "the service has the message";
  ASSERT_FALSE(held[0].audio.empty());
  EXPECT_EQ(held[0].audio.back(), '\0') << "whole, to its end";
  store::ObjectContext reader(delegate.persistentStoreCoordinator());
  const auto sent =
      reader.fetch(store::FetchRequest<QNMessage>(store::Predicate::eq("originated", true)));
  ASSERT_EQ(sent.size(), 1u) << "the sender's conversation lists it";
  EXPECT_EQ(sent[0]->messageID(), held[0].id);
  ASSERT_TRUE(sent[0]->audio() && sent[0]->audio()->audioData());
  const Bytes audio = sent[0]->audio()->audioData().value_or(Bytes());
  EXPECT_TRUE(std::string(audio.begin(), audio.end()) == held[0].audio) << "what was sent";
}

}  // namespace
}  // namespace qn::test
