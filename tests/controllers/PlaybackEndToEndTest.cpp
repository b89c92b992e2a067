// Two users on one peer: alice records a message to bob; bob's profile, with WAV files for
// devices, hears of it through its long poll, fetches the audio and plays it, tone first.
#include <gtest/gtest.h>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "CodecTestSignals.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/GetMessagesOperation.h"
#include "PeerFixture.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "platform/audio/FileAudioBackend.h"
#include "platform/audio/InputSources.h"
#include "platform/audio/Wav.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;
namespace audio = platform::audio;

class PlaybackEndToEndTest : public PeerFixture {
 protected:
  void TearDown() override {
    // A spawner still queued would start the poll after the stop below: let it run first.
    env().runUntil([] { return networkOpQueue().operationCount() == 0; });
    // Through the delegate, which also forgets that it started the poll: the next test's
    // start is not taken for a second one.
    MainAppDelegate::shared().stopBackgroundMessageThread();
    env().runUntil([] { return !GetMessagesOperation::endlessPollRunning(); });
    MainAppDelegate::shared().releaseStore();
    PeerFixture::TearDown();
  }

  // Moves the process to the profile of `user`, as "--profile DIR" does at start-up.
  void useProfile(const std::string& user, const std::string& password) {
    auto dir = env().dir() / user;
    MainAppDelegate::shared().releaseStore();
    Config::shared().useProfile(dir);
    Config::shared().set("api_base", peer().apiBase());
    Config::shared().set("ca_file", peer().caFile().string());
    auto ports = peer().pushPorts();
    Config::shared().set("push_host", "127.0.0.1");
    Config::shared().set("push_ports", std::to_string(ports[0]) + "," + std::to_string(ports[1]));
    UserDefaults::standard().load();
    Keychain::setShared(std::make_shared<FileKeychain>(dir / "keychain.plist"));
    peer().state().setPassword(user, password);
    ASSERT_TRUE(NetworkClient::storeUsername(user, password));
  }

  static Contact contact(const std::string& user, const std::string& name) {
    Contact c;
    c.userID = user;
    c.name = name;
    return c;
  }
};

TEST_F(PlaybackEndToEndTest, AMessageSentByOneUserPlaysOnTheOthersOutputAfterItsTone) {
  // Alice: one second of a 440 Hz hum into the microphone, sent to bob.
  useProfile("alice", "secret");
  peer().state().setPassword("bob", "hunter2");
  UserDefaults::standard().setBool(kTermsAcceptedKey, true);
  contact("alice", "Alice").setPrefsForPrefix("quarnel_sender");
  contact("bob", "Bob").setPrefsForPrefix("quarnel_recipient");
  {
    audio::VirtualAudioBackend microphone(env().loop());
    microphone.virtualSession().setCategory(audio::Category::PlayAndRecord);
    microphone.setInputSource(audio::sineSource(440, 8000));
    OperationQueue network("network", 1);
    MessageAudioController alice(microphone, network,
                                 *MainAppDelegate::shared().managedObjectContext());
    alice.appDidBecomeActive({});
    bool sent = false;
    ObserverSet observers;
    observers.add(std::string(kQuarnelMessageSubmitted), [&](const Notification&) { sent = true; });
    ASSERT_TRUE(alice.startRecordingWithLocation(std::nullopt));
    microphone.deliverCaptureBuffers(8);
    ASSERT_TRUE(alice.stopRecording());
    microphone.deliverCaptureBuffers(1);
    ASSERT_TRUE(env().runUntil([&] { return sent; }));
    alice.appWillResignActive({});
    env().runUntil([&] { return network.operations().empty(); });
  }
  auto atPeer = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(atPeer.size(), 1u);

  // Bob, another profile: WAV files are his devices; his long poll brings the message.
  useProfile("bob", "hunter2");
  const auto heardFile = env().dir() / "bob-heard.wav";
  std::string finished;
  {
    audio::FileAudioBackend devices(env().loop(), {{}, heardFile, /*paced=*/false});
    OperationQueue network("network", 1);
    MessageAudioController bob(devices, network, *MainAppDelegate::shared().managedObjectContext());
    bob.appDidBecomeActive({});
    ObserverSet observers;
    observers.add(std::string(kQuarnelAudioFinished), [&](const Notification& n) {
      if (auto* id = n.info("msgID"); id && id->string() && !n.object.has_value())
        finished = *id->string();
    });
    auto& delegate = MainAppDelegate::shared();
    delegate.initialized = true;
    delegate.observeIncomingMessages();
    delegate.remoteNotificationsUnsupported();  // no push service: the long poll runs
    ASSERT_TRUE(env().runUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, atPeer[0].id);
    bob.appWillResignActive({});
    ASSERT_TRUE(devices.writeOutput());
  }

  // What bob's speaker played: the default tone (2525 Hz, a quarter second), then the hum.
  auto heard = audio::wav::readFile(heardFile);
  ASSERT_TRUE(heard);
  ASSERT_EQ(heard->sampleRate, 16000);
  const auto& pcm = heard->samples;
  auto first =
      std::find_if(pcm.begin(), pcm.end(), [](std::int16_t s) { return std::abs(s) > 500; });
  ASSERT_NE(first, pcm.end());
  const auto start = static_cast<std::size_t>(first - pcm.begin());
  ASSERT_GT(pcm.size(), start + 4000 + 12000);
  std::span<const std::int16_t> all(pcm);
  EXPECT_NEAR(dominantHz(all.subspan(start, 4000)), 2525, 15);
  EXPECT_NEAR(dominantHz(all.subspan(start + 4000, 12000)), 440, 10);
}

}  // namespace
}  // namespace qn::test
