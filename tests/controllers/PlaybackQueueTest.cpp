// Which message plays when: arrival order with each sender's tone, audio fetched first but
// played in turn, replays in the order asked, cancelling, deleting, and the notifications of
// one message never ending another's playback.
#include <algorithm>

#include <gtest/gtest.h>

#include "Classes/Conversation.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessageXML.h"
#include "Controllers/UnfetchableMessages.h"
#include "Operations/ReportErrorOperation.h"
#include "PlaybackFixture.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/PropertyList.h"
#include "platform/Reachability.h"
#include "platform/audio/InputSources.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;
using Timeline = std::vector<std::string>;

class PlaybackQueueTest : public PlaybackFixture {
 protected:
  void SetUp() override {
    PlaybackFixture::SetUp();
    auto& d = UserDefaults::standard();
    d.setInteger("tones_mode", 1);
    d.setInteger("tones_defaultidx", 7);
    MessageAudioController::userToSoundMap() = Dictionary{{"u2", 3}, {"u3", 12}};
  }

  // The next GetAudio answers only after `delay`.
  void delayNextDownload(std::chrono::milliseconds delay) {
    peer::Fault slow;
    slow.delay = delay;
    peer().faults().push("ptt/GetAudio", slow);
  }
  std::size_t downloadsAnswered() {
    std::size_t n = 0;
    for (const auto& r : peer().requests().forPath("ptt/GetAudio")) n += r.finished ? 1 : 0;
    return n;
  }
};

TEST_F(PlaybackQueueTest, ArrivalsPlayInOrderEachAfterItsSendersTone) {
  // The first download is the slowest: its message still plays first.
  delayNextDownload(600ms);
  std::string a = arriveFromPeer("u2", stream(400));
  std::string b = arriveFromPeer("u3", stream(800));
  std::string c = arriveFromPeer("u4", stream(1200));
  EXPECT_EQ(controller().playQueue(), (std::vector<std::string>{a, b, c}));
  ASSERT_TRUE(playedOut(c));
  EXPECT_EQ(timeline,
            (Timeline{"tone prev3", "start " + a, "finish " + a, "tone prev12", "start " + b,
                      "finish " + b, "tone prev7", "start " + c, "finish " + c}));
  // Each audio was stored and each message fetched once.
  for (const auto& id : {a, b, c}) {
    QNMessage* m = MainAppDelegate::fetchMessageByID(id, context());
    ASSERT_TRUE(m && m->audio() && m->audio()->audioData());
  }
  EXPECT_EQ(peer().requests().forPath("ptt/GetAudio").size(), 3u);
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
}

TEST_F(PlaybackQueueTest, AMessageWaitingForItsAudioKeepsItsTurn) {
  storeMessage("A", "u2", stream(400, 10));
  storeMessage("C", "u2", stream(1200, 10));
  delayNextDownload(1500ms);
  auto audio = stream(800, 10);
  std::string b = peer().state().storeMessage(kAccount, "u3", {audio.begin(), audio.end()});
  storeMessage(b, "u3", std::nullopt);
  receive("A");
  receive(b);
  // A ends long before B's audio comes. C, asked for now with its audio at hand and the
  // player free, still waits for B.
  ASSERT_TRUE(playedOut("A"));
  receive("C");
  EXPECT_EQ(controller().playQueue(), (std::vector<std::string>{b, "C"}));
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
  ASSERT_TRUE(playedOut("C"));
  EXPECT_EQ(timeline, (Timeline{"tone prev3", "start A", "finish A", "tone prev12", "start " + b,
                                "finish " + b, "tone prev3", "start C", "finish C"}));
}

TEST_F(PlaybackQueueTest, AnotherMessagesDownloadEndingDoesNotTouchThePlayingOne) {
  storeMessage("A", "u2", stream(400, 50));
  receive("A");
  ASSERT_TRUE(controller().isPlaying());
  EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
  // B's audio is gone at the service (410): its download posts "finished" for B while A
  // plays, then brings no audio.
  std::string b = arriveFromPeer("u3", Bytes{});
  ASSERT_TRUE(env().runUntil([&] {
    QNMessage* m = MainAppDelegate::fetchMessageByID(b, context());
    return m && m->audio();
  }));
  EXPECT_TRUE(controller().isPlaying());
  EXPECT_EQ(controller().playQueue(), std::vector<std::string>{b});
  std::string c = arriveFromPeer("u4", stream(1200, 10));
  EXPECT_TRUE(env().alerts().history().empty());

  // After A, B is found empty (one alert, 0.25 s later) and C plays on without waiting.
  ASSERT_TRUE(playedOut(c));
  EXPECT_EQ(timeline, (Timeline{"tone prev3", "start A", "finish A", "tone prev12", "tone prev7",
                                "start " + c, "finish " + c}));
  EXPECT_TRUE(env().alerts().history().empty());
  env().loop().advance(250ms);
  ASSERT_EQ(env().alerts().history().size(), 1u);
  EXPECT_EQ(env().alerts().history()[0].message, "Message was empty.");
  QNMessage* empty = MainAppDelegate::fetchMessageByID(b, context());
  ASSERT_TRUE(empty && empty->audio());
  EXPECT_FALSE(empty->audio()->audioData().has_value());
  EXPECT_EQ(Analytics::shared().recent().back()["label"], "empty");
}

// ...and is not lost: the user is told once, and the next arrival asks for it again first.
TEST_F(PlaybackQueueTest, AFailedDownloadGivesUpItsTurnAndIsTriedAgainWithTheNextArrival) {
  storeMessage("A", "u2", stream(400, 10));
  storeMessage("C", "u2", stream(1200, 10));
  peer().faults().setStanding("ptt/GetAudio", peer::Fault::status(404));
  auto audio = stream(800, 10);
  std::string b = peer().state().storeMessage(kAccount, "u3", {audio.begin(), audio.end()});
  QNMessage* waiting = storeMessage(b, "u3", std::nullopt);
  waiting->setClientState(2);
  receive("A");
  receive(b);
  receive("C");
  // The service has no audio for B: its download ends while A plays, and B leaves the queue.
  ASSERT_TRUE(env().runUntil([&] { return contains("cancel " + b); }));
  EXPECT_EQ(controller().playQueue(), std::vector<std::string>{"C"});
  ASSERT_TRUE(playedOut("C"));
  EXPECT_EQ(timeline, (Timeline{"tone prev3", "start A", "cancel " + b, "finish A", "tone prev3",
                                "start C", "finish C"}));
  EXPECT_EQ(waiting->clientState(), 0);
  EXPECT_EQ(waiting->audio(), nullptr);  // asked for again on the next request
  env().loop().advance(1s);              // the alert's short delay
  ASSERT_FALSE(env().alerts().history().empty());
  EXPECT_EQ(env().alerts().history().back().message,
            "A message could not be fetched. It will be tried again later.");

  // The service answers again; a new message arrives: B keeps the turn it had.
  peer().faults().clear();
  timeline.clear();
  std::string d = arriveFromPeer("u4", stream(400, 10));
  ASSERT_TRUE(playedOut(d));
  EXPECT_EQ(timeline, (Timeline{"tone prev12", "start " + b, "finish " + b, "tone prev7",
                                "start " + d, "finish " + d}));
  EXPECT_EQ(env().alerts().history().size(), 1u) << "told once";
}

// One click on a conversation replays its messages; when none can be fetched, the user is
// told once, not once per message. Once a download works again, a new failure is told.
TEST_F(PlaybackQueueTest, DownloadsFailingTogetherAreToldOnce) {
  const std::string tryLater = "A message could not be fetched. It will be tried again later.";
  auto told = [&] {
    const auto& history = env().alerts().history();
    return std::count_if(history.begin(), history.end(),
                         [&](const Alert& a) { return a.message == tryLater; });
  };
  peer().faults().setStanding("ptt/GetAudio", peer::Fault::status(404));
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto audio = stream(400 + 200 * i, 10);
    ids.push_back(peer().state().storeMessage(kAccount, "u2", {audio.begin(), audio.end()}));
    storeMessage(ids.back(), "u2", std::nullopt);
  }
  for (const auto& id : ids) receive(id, /*replay=*/true);
  ASSERT_TRUE(env().runUntil([&] {
    env().loop().advance(300ms);
    return std::all_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return contains("cancel " + id); });
  }));
  env().loop().advance(1s);  // past the alert's delay, for each of them
  EXPECT_EQ(told(), 1);

  peer().faults().clear();
  std::string back = arriveFromPeer("u4", stream(400, 10));
  ASSERT_TRUE(playedOut(back));
  peer().faults().setStanding("ptt/GetAudio", peer::Fault::status(404));
  std::string later = arriveFromPeer("u4", stream(600, 10));
  ASSERT_TRUE(env().runUntil([&] {
    env().loop().advance(300ms);
    return contains("cancel " + later);
  }));
  env().loop().advance(1s);
  EXPECT_EQ(told(), 2) << "a new outage is told";
}

// One the service only ever answers with nothing usable is asked for on a few runs, then
// shown once as one that cannot be fetched, kept as a message without audio, and never asked
// for again.
TEST_F(PlaybackQueueTest, AMessageThatCanNeverBeFetchedIsGivenUpAfterAFewRuns) {
  const std::string tryLater = "A message could not be fetched. It will be tried again later.";
  const std::string givenUp = "A message could not be fetched and will not be tried again.";
  auto told = [&](const std::string& text) {
    const auto& history = env().alerts().history();
    return std::count_if(history.begin(), history.end(),
                         [&](const Alert& a) { return a.message == text; });
  };
  struct Row {
    const char* name;
    peer::Fault answer;
  };
  const Row rows[] = {
      {"an empty reply", peer::Fault::status(200)},
      {"more than any message holds",
       peer::Fault::status(200, std::string(FetchMessageOperation::kMaxAudioBytes + 1, 'x'))},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    peer().faults().setStanding("ptt/GetAudio", r.answer);
    const auto toldBefore = told(tryLater) + told(givenUp);
    const auto givenUpBefore = told(givenUp);
    const std::string id = arriveFromPeer("u2", stream(400, 10));
    for (int run = 1; run <= UnfetchableMessages::kMaxRuns; ++run) {
      if (run > 1) startNextRun();
      // Each run's fetch fails and says so once. An oversized reply is megabytes over TLS,
      // twice a run: on a loaded machine that takes longer than the usual bound.
      ASSERT_TRUE(env().runUntil(
          [&] {
            env().loop().advance(300ms);
            return told(tryLater) + told(givenUp) == toldBefore + run;
          },
          120s))
          << "run " << run;
      EXPECT_EQ(told(givenUp), givenUpBefore + (run == UnfetchableMessages::kMaxRuns ? 1 : 0))
          << "run " << run;
    }
    QNMessage* message = MainAppDelegate::fetchMessageByID(id, context());
    ASSERT_TRUE(message && message->audio());
    EXPECT_FALSE(message->audio()->audioData().has_value());
    EXPECT_EQ(message->unplayedConversation(), nullptr);

    // Later runs neither ask for it nor mention it.
    const auto fetches = peer().requests().forPath("ptt/GetAudio").size();
    startNextRun();
    env().loop().advance(1s);
    EXPECT_EQ(told(tryLater) + told(givenUp), toldBefore + UnfetchableMessages::kMaxRuns);
    EXPECT_TRUE(controller().playQueue().empty());
    EXPECT_EQ(peer().requests().forPath("ptt/GetAudio").size(), fetches);
  }
}

TEST_F(PlaybackQueueTest, AudioArrivingAfterACancelIsKeptButNotPlayed) {
  QNMessage* m = storeMessage("late", "u2", std::nullopt);
  NotificationCenter::defaultCenter().post(
      std::string(kQuarnelAudioFetched), {},
      Dictionary{{"msgID", "late"}, {"audioData", stream(400, 10)}});
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_EQ(timeline, Timeline{"cancel late"});
  ASSERT_TRUE(m->audio() && m->audio()->audioData());
  EXPECT_EQ(m->audio()->audioType(), std::string(kSpeexAudioType));
  // Asked for later, it plays from the store.
  receive("late", true);
  EXPECT_TRUE(controller().isPlaying());
}

TEST_F(PlaybackQueueTest, OneAlertWaitsAtATimeForMessagesThatCannotPlay) {
  for (auto id : {"E1", "E2", "E3"}) storeMessage(id, "u2", Bytes{})->setClientState(2);
  receive("E1");
  receive("E2");
  EXPECT_FALSE(controller().isPlaying());
  env().loop().advance(std::chrono::milliseconds(250));
  ASSERT_EQ(env().alerts().history().size(), 1u);
  EXPECT_EQ(env().alerts().history()[0].message, "Message was empty.");
  receive("E3");  // the first alert has been shown: a new one may wait
  env().loop().advance(std::chrono::milliseconds(250));
  EXPECT_EQ(env().alerts().history().size(), 2u);
  for (auto id : {"E1", "E2", "E3"})
    EXPECT_EQ(MainAppDelegate::fetchMessageByID(id, context())->clientState(), 0) << id;
}

TEST_F(PlaybackQueueTest, ReplaysPlayInTheOrderAskedWithoutTones) {
  storeMessage("R2", "u3", stream(800, 10));
  storeMessage("R3", "u4", stream(1200, 10), "group-9");  // never played on its own
  delayNextDownload(500ms);
  std::string r1 = arriveFromPeer("u2", stream(400, 10));
  ASSERT_TRUE(env().runUntil([&] { return downloadsAnswered() == 1; }));
  ASSERT_TRUE(playedOut(r1));
  timeline.clear();

  // The conversation screen: stop, then the messages oldest first. R1's stored audio plays
  // at once, the rest wait; a new message arriving meanwhile waits behind them.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  receive(r1, true);
  receive("R2", true);
  receive("R3", true);
  std::string n = arriveFromPeer("u2", stream(600, 10));
  EXPECT_EQ(controller().playQueue(), (std::vector<std::string>{"R2", "R3", n}));
  ASSERT_TRUE(playedOut(n));
  EXPECT_EQ(timeline,
            (Timeline{"cancel-playback", "start " + r1, "finish " + r1, "start R2", "finish R2",
                      "start R3", "finish R3", "tone prev3", "start " + n, "finish " + n}));
}

TEST_F(PlaybackQueueTest, AReplayWithoutStoredAudioIsFetchedAndPlaysWithoutATone) {
  std::string id = peer().state().storeMessage(kAccount, "u2", [] {
    auto s = stream(400, 10);
    return std::string(s.begin(), s.end());
  }());
  storeMessage(id, "u2", std::nullopt);
  receive(id, true);
  EXPECT_FALSE(controller().isPlaying());
  ASSERT_TRUE(playedOut(id));
  EXPECT_EQ(timeline, (Timeline{"start " + id, "finish " + id}));
}

TEST_F(PlaybackQueueTest, ATapWhileTheNewestMessageDownloadsPlaysIt) {
  // The arrival's download is slow; the user taps its conversation meanwhile: the screen
  // stops playback, which cancels that download, and asks for the message as a replay.
  peer::Fault cut;  // the cancelled download ends late, and without the audio
  cut.delay = 1500ms;
  cut.dropConnection = true;
  peer().faults().push("ptt/GetAudio", cut);
  std::string id = arriveFromPeer("u2", stream(400, 10));
  ASSERT_TRUE(env().runUntil([&] { return !peer().requests().forPath("ptt/GetAudio").empty(); }));
  NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  receive(id, true);
  EXPECT_EQ(controller().playQueue(), std::vector<std::string>{id});
  // The cancelled download's late report does not take the replay out of the queue.
  ASSERT_TRUE(playedOut(id));
  EXPECT_EQ(std::count(timeline.begin(), timeline.end(), "start " + id), 1);
  EXPECT_FALSE(contains("tone prev3")) << "a replay plays without its sender's tone";
  EXPECT_TRUE(controller().playQueue().empty());
}

TEST_F(PlaybackQueueTest, CancelEndsThePlayingOneThenTheQueueInOrder) {
  for (auto id : {"A", "B", "C"}) storeMessage(id, "u2", stream(400, 50));
  receive("A");
  receive("B");
  EXPECT_TRUE(controller().playOrQueueMessageWithID("B", false));  // asked twice, queued once
  receive("C");
  EXPECT_EQ(controller().playQueue(), (std::vector<std::string>{"B", "C"}));
  backend().advanceOutput(120ms);  // A is heard for a moment
  env().loop().runPending();
  const auto playedBefore = backend().playedPcm().size();
  timeline.clear();

  NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  EXPECT_EQ(timeline, (Timeline{"cancel-playback", "cancel A", "cancel B", "cancel C"}));
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
  EXPECT_TRUE(controller().playQueue().empty());
  // Nothing more is heard, and no late "finished" follows.
  playUntil([] { return false; }, 300ms);
  EXPECT_EQ(backend().playedPcm().size(), playedBefore);
  EXPECT_FALSE(contains("finish A"));
  // The player is free for the next message at once.
  receive("C");
  EXPECT_TRUE(controller().isPlaying());
  // Leaving for the background cancels the same way.
  timeline.clear();
  NotificationCenter::defaultCenter().post(std::string(kApplicationDidEnterBackgroundNotification));
  EXPECT_EQ(timeline, Timeline{"cancel C"});
  EXPECT_FALSE(controller().isPlaying());
}

// The sound server goes away in the middle of a message: it ends unheard and stays
// unplayed, the user is told once, what arrives meanwhile waits, and once the device is back
// the cut message plays again first, then the rest, each marked played at its end.
TEST_F(PlaybackQueueTest, ASoundDeviceThatGoesAwayLeavesTheMessageUnplayedUntilItIsBack) {
  const std::string a = arriveFromPeer("u2", stream(400, 50));
  ASSERT_TRUE(playUntil([&] { return contains("start " + a); }));
  backend().advanceOutput(120ms);  // heard for a moment
  env().loop().runPending();
  const auto alertsBefore = env().alerts().history().size();

  backend().virtualSession().injectDeviceLost(true);
  ASSERT_TRUE(env().runUntil([&] { return contains("cancel " + a); }));
  EXPECT_FALSE(contains("finish " + a));
  EXPECT_FALSE(controller().isPlaying());
  QNMessage* cut = MainAppDelegate::fetchMessageByID(a, context());
  ASSERT_TRUE(cut);
  EXPECT_NE(cut->unplayedConversation(), nullptr);
  ASSERT_EQ(env().alerts().history().size(), alertsBefore + 1);
  EXPECT_NE(env().alerts().history().back().message.find("sound device stopped"),
            std::string::npos);

  // A message arriving while the device is gone waits behind the cut one; nothing plays.
  const std::string b = arriveFromPeer("u3", stream(800));
  playUntil([] { return false; }, 300ms);
  EXPECT_FALSE(contains("start " + b));
  EXPECT_EQ(controller().playQueue(), (std::vector<std::string>{a, b}));

  timeline.clear();
  backend().virtualSession().injectDeviceLost(false);
  ASSERT_TRUE(playedOut(b));
  EXPECT_EQ(timeline, (Timeline{"tone prev3", "start " + a, "finish " + a, "tone prev12",
                                "start " + b, "finish " + b}));
  for (const auto& id : {a, b})
    EXPECT_EQ(MainAppDelegate::fetchMessageByID(id, context())->unplayedConversation(), nullptr)
        << id;
  EXPECT_EQ(env().alerts().history().size(), alertsBefore + 1) << "told more than once";
  auto deviceAlertsOpen = [&] {
    return std::count_if(env().alerts().open().begin(), env().alerts().open().end(),
                         [](const Alert& open) {
                           return open.message.find("sound device stopped") != std::string::npos;
                         });
  };
  EXPECT_EQ(deviceAlertsOpen(), 0) << "the alert stayed once the device was back";

  // Each loss tells once, however often the device is found gone meanwhile, and its alert
  // goes when the device is back: none pile up for the user to dismiss.
  for (int episode = 0; episode < 2; ++episode) {
    backend().virtualSession().injectDeviceLost(true);
    backend().virtualSession().injectDeviceLost(true);
    ASSERT_TRUE(env().runUntil([&] { return controller().audioSession().deviceLost(); }));
    env().loop().runPending();
    EXPECT_EQ(deviceAlertsOpen(), 1) << "episode " << episode;
    backend().virtualSession().injectDeviceLost(false);
    ASSERT_TRUE(env().runUntil([&] { return !controller().audioSession().deviceLost(); }));
    EXPECT_EQ(deviceAlertsOpen(), 0) << "episode " << episode;
  }
}

TEST_F(PlaybackQueueTest, TheVoiceChangersTestPlaysTheRecordedStream) {
  EXPECT_FALSE(controller().playbackRecordedAudio());  // nothing recorded yet
  backend().setInputSource(platform::audio::sineSource(440, 8000));
  ASSERT_TRUE(controller().startRecordingForTest(nullptr));
  backend().deliverCaptureBuffers(4);
  ASSERT_TRUE(controller().stopRecording());
  backend().clearPlayed();
  ASSERT_TRUE(controller().playbackRecordedAudio());
  EXPECT_FALSE(controller().playbackRecordedAudio());  // already playing
  ASSERT_TRUE(playUntil([this] { return backend().playedPcm().size() >= 4 * 1920; }));
  EXPECT_NEAR(dominantHz(backend().playedPcm()), 440, 10);
  EXPECT_FALSE(controller().playbackAudioData(nullptr, 16000));
}

TEST_F(PlaybackQueueTest, DeletingMessages) {
  storeMessage("A", "u2", stream(400, 50));
  receive("A");
  delayNextDownload(1500ms);
  std::string b = arriveFromPeer("u3", stream(800, 10));
  ASSERT_EQ(controller().playQueue(), std::vector<std::string>{b});

  // A queued message being downloaded: out of the queue, its download cancelled, its audio
  // never stored; unplayed, the service hears it was played.
  controller().deleteMessage(MainAppDelegate::fetchMessageByID(b, context()));
  EXPECT_TRUE(controller().playQueue().empty());
  EXPECT_TRUE(controller().isPlaying());
  ASSERT_TRUE(env().runUntil([&] { return peer().state().messages().find(b)->played; }));

  // The playing message: playback is cancelled first.
  timeline.clear();
  controller().deleteMessage(MainAppDelegate::fetchMessageByID("A", context()));
  EXPECT_EQ(timeline, (Timeline{"cancel-playback", "cancel A"}));
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_EQ(MainAppDelegate::fetchMessageByID("A", context()), nullptr);
  playUntil([] { return false; }, 2s);
  EXPECT_FALSE(contains("start " + b));
  EXPECT_EQ(MainAppDelegate::fetchMessageByID(b, context()), nullptr);

  // A redaction of a message not held is reported, nothing else.
  const int errors = ReportErrorOperation::errorCount();
  NotificationCenter::defaultCenter().post(std::string(kQuarnelMessageRedacted), {},
                                           Dictionary{{"msgID", "unknown"}});
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
}

TEST_F(PlaybackQueueTest, UnknownMessagesAreNotFetchedAndStoredOnesQueueOffline) {
  receive("nowhere");
  receive("nowhere", true);
  EXPECT_TRUE(controller().playQueue().empty());
  playUntil([] { return false; }, 200ms);
  EXPECT_TRUE(peer().requests().forPath("ptt/GetAudio").empty());

  NetworkClient::reachability().setOverride(Reachability::Status::NotReachable);
  storeMessage("A", "u2", stream(400, 20));
  storeMessage("B", "u2", stream(400, 10));
  receive("A");
  receive("B", true);
  EXPECT_EQ(controller().playQueue(), std::vector<std::string>{"B"});
  EXPECT_TRUE(env().alerts().history().empty());
  ASSERT_TRUE(playedOut("B"));
  NetworkClient::reachability().setOverride(std::nullopt);
}

// Unplayed messages an earlier run stored play when a new run becomes active, oldest first,
// each by the rules of a new arrival: one to a group the user is not talking to stays unplayed.
TEST_F(PlaybackQueueTest, StoredUnplayedMessagesPlayOldestFirstWhenARunBecomesActive) {
  auto* conversation = context().insert<Conversation>();
  const std::pair<const char*, std::int64_t> stored[] = {
      {"late", 3000}, {"early", 1000}, {"to-group", 1500}, {"middle", 2000}};
  for (auto [id, ms] : stored) {
    QNMessage* m =
        storeMessage(id, "u2", stream(400, 5),
                     id == std::string("to-group") ? std::optional("group-9") : std::nullopt);
    m->setTimestamp(ms);
    m->setUnplayedConversation(conversation);
  }
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));

  startNextRun();
  ASSERT_TRUE(playedOut("late"));
  Timeline starts;
  for (const auto& entry : timeline)
    if (entry.rfind("start ", 0) == 0) starts.push_back(entry);
  EXPECT_EQ(starts, (Timeline{"start early", "start middle", "start late"}));
  QNMessage* aside = MainAppDelegate::fetchMessageByID("to-group", context());
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->unplayedConversation(), conversation);
}

// A heavy user's start walks thousands of stored unplayed messages that do not play by
// themselves (here: to a group that is not the recipient). Those it sets aside were idle
// already and must stay clean: each left changed made the next save of the main context, on
// the main thread, write back and read again every one of them (seconds at 10,000).
TEST_F(PlaybackQueueTest, StoredMessagesSetAsideAtTheStartLeaveNothingToSave) {
  auto* conversation = context().insert<Conversation>();
  for (auto id : {"g1", "g2", "g3"}) {
    QNMessage* m = storeMessage(id, "u2", stream(400, 5), std::optional("group-9"));
    m->setUnplayedConversation(conversation);
  }
  QNMessage* loading = storeMessage("g4", "u2", stream(400, 5), std::optional("group-9"));
  loading->setUnplayedConversation(conversation);
  loading->setClientState(1);  // a loading mark left from the last run
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));

  startNextRun();
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_EQ(loading->clientState(), 0);
  for (auto id : {"g1", "g2", "g3"}) {
    QNMessage* m = MainAppDelegate::fetchMessageByID(id, context());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->clientState(), 0);
    EXPECT_FALSE(m->isUpdated()) << id;
  }
}

// Becoming active leaves the stored messages for the loop's next turn (the window shows
// first), but a message that arrives before that turn still waits behind them.
TEST_F(PlaybackQueueTest, AnArrivalBeforeTheStoredAreQueuedStillPlaysAfterThem) {
  auto* conversation = context().insert<Conversation>();
  for (auto [id, ms] : {std::pair{"early", 1000}, std::pair{"late", 3000}}) {
    QNMessage* m = storeMessage(id, "u2", stream(400, 5));
    m->setTimestamp(ms);
    m->setUnplayedConversation(conversation);
  }
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  storeMessage("new", "u2", stream(500, 5));

  startNextRun(/*turnLoop=*/false);
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_TRUE(controller().playQueue().empty());
  receive("new");
  ASSERT_TRUE(playedOut("new"));
  Timeline starts;
  for (const auto& entry : timeline)
    if (entry.rfind("start ", 0) == 0) starts.push_back(entry);
  EXPECT_EQ(starts, (Timeline{"start early", "start late", "start new"}));
}

TEST_F(PlaybackQueueTest, GroupMessagesAndTheUsersOwnPlayOnlyFromTheCurrentRecipient) {
  QNMessage* group = storeMessage("G", "u2", stream(400, 10), "group-9");
  group->setClientState(2);
  receive("G");
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_EQ(group->clientState(), 0);
  EXPECT_TRUE(controller().playQueue().empty());

  UserDefaults::standard().setString("quarnel_recipient_userid", "u2");
  receive("G");
  EXPECT_TRUE(controller().isPlaying());
  // Not addressed to the user: no tone even so.
  EXPECT_FALSE(std::any_of(timeline.begin(), timeline.end(),
                           [](const std::string& e) { return e.starts_with("tone"); }));
}

}  // namespace
}  // namespace qn::test
