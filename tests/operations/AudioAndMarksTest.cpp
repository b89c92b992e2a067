// Fetching a message's audio, marking it played and deleting messages at the service.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/DeleteMessageOperation.h"
#include "Operations/FetchMessageOperation.h"
#include "Operations/MarkMessageOperation.h"
#include "Operations/PendingServerWork.h"
#include "Operations/ReportErrorOperation.h"
#include "ReceiveFixture.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

// Runs with virtual time, so pauses are recorded by the clock instead of slept; the delete test
// below reads them back.
class AudioAndMarksTest : public ReceiveFixture {
 protected:
  AudioAndMarksTest() : ReceiveFixture(/*virtualTime=*/true) {}

  // Every fetch notification, in order, as "name" or "name:key=value".
  std::vector<std::string> fetchOnce(const std::string& id, bool replay = false) {
    // The observers are registered before the operation starts, and the ObserverSet lives until
    // the function returns. Notifications delivered later by the loop are therefore still
    // captured.
    std::vector<std::string> seen;
    ObserverSet observers;
    for (auto name : {kQuarnelAudioLoading, kQuarnelAudioFetched, kQuarnelAudioFinished,
                      kQuarnelAudioCancelled})
      observers.add(std::string(name), [&seen, name](const Notification& n) {
        // A notification with audio data appends " data", and one with isReplay appends " replay="
        // and its value. Example: "kQuarnelAudioFetched data replay=true".
        std::string entry(name);
        if (n.info("audioData")) entry += " data";
        if (auto* r = n.info("isReplay")) entry += " replay=" + *r->string();
        seen.push_back(entry);
      });
    {
      // The test's own reference to the operation is dropped before the loop runs, so the
      // notifications it posted must arrive without that reference.
      auto op = std::make_shared<FetchMessageOperation>(id);
      op->setIsReplay(replay);
      op->start();  // on this thread; the notifications wait for the loop
    }
    // The notifications wait on the loop; without this call `seen` would come back empty.
    env().loop().runPending();
    return seen;
  }
};

// Four outcomes: audio present, a replay of it, empty audio (Finished comes before a Fetched that
// carries no data), and an unknown ID (Cancelled, with exactly one error reported).
TEST_F(AudioAndMarksTest, FetchRepliesTable) {
  std::string withAudio = peer().state().storeMessage(kAccount, "u2", "SPX");
  std::string withoutAudio = peer().state().storeMessage(kAccount, "u2", "");
  const int errors = ReportErrorOperation::errorCount();
  EXPECT_EQ(fetchOnce(withAudio),
            (std::vector<std::string>{"kQuarnelAudioLoading", "kQuarnelAudioFetched data"}));
  EXPECT_EQ(
      fetchOnce(withAudio, true),
      (std::vector<std::string>{"kQuarnelAudioLoading", "kQuarnelAudioFetched data replay=true"}));
  EXPECT_EQ(fetchOnce(withoutAudio),
            (std::vector<std::string>{"kQuarnelAudioLoading", "kQuarnelAudioFinished",
                                      "kQuarnelAudioFetched"}));
  EXPECT_EQ(fetchOnce("missing"),
            (std::vector<std::string>{"kQuarnelAudioLoading", "kQuarnelAudioCancelled"}));
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);  // "Could not fetch message"
  // The ID reaches the service as one value, whatever it holds.
  fetchOnce("x&messageID=" + withAudio);
  EXPECT_EQ(peer().requests().forPath("ptt/GetAudio").back().query.front().second,
            "x&messageID=" + withAudio);
}

// When audio is already stored for the message, the fetch only posts Cancelled and sends no
// request.
TEST_F(AudioAndMarksTest, StoredAudioIsNotFetchedAgain) {
  auto* context = delegate().managedObjectContext();
  auto* message = context->insert<QNMessage>();
  message->setMessageID("have");
  auto* audio = context->insert<QNMessageAudio>();
  audio->setAudioData(Bytes{1, 2});
  message->setAudio(audio);
  // The save must succeed before the fetch, because the fetch looks for existing audio and the
  // stored address in the store.
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  EXPECT_EQ(fetchOnce("have"), std::vector<std::string>{"kQuarnelAudioCancelled"});
  EXPECT_TRUE(peer().requests().forPath("ptt/GetAudio").empty());
}

// A stored fetch address on the plain push port: every GetAudio request seen must still have
// arrived over TLS. When the address is the API's own, that address is used directly and the audio
// type is added as the last parameter.
TEST_F(AudioAndMarksTest, DirectAddressCarriesCredentialsOnlyToTheApi) {
  std::string id = peer().state().storeMessage(kAccount, "u2", "SPX");
  auto* context = delegate().managedObjectContext();
  auto* message = context->insert<QNMessage>();
  message->setMessageID(id);
  message->setAudioFetchUrl(fmt::format(
      "http://127.0.0.1:{}/QuarnelServer/ptt/GetAudio?messageID={}", peer().pushPorts()[0], id));
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  fetchOnce(id);
  for (const auto& r : peer().requests().forPath("ptt/GetAudio")) EXPECT_TRUE(r.tls);
  message->setAudioFetchUrl(apiUrl("ptt/GetAudio?messageID=" + id));
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  // Earlier requests are cleared so that only this second fetch's requests are counted.
  peer().requests().clear();
  EXPECT_EQ(fetchOnce(id).back(), "kQuarnelAudioFetched data");
  auto direct = peer().requests().forPath("ptt/GetAudio");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].query.back(),
            (std::pair<std::string, std::string>{"audioType", std::string(kSpeexAudioType)}));
}

// The & in the ID is encoded as %26. Only a badge of 0 adds lastts, taken from the stored initial
// fetch timestamp, here 1234.
TEST_F(AudioAndMarksTest, MarkBodyCarriesBadgeAndLastTimestampAtZero) {
  UserDefaults::standard().setString(kInitialFetchTimestampKey, "1234");
  EXPECT_EQ(MarkMessageOperation::body("m&1", 3), "msgID=m%261&action=play&badge=3");
  EXPECT_EQ(MarkMessageOperation::body("m1", 0), "msgID=m1&action=play&badge=0&lastts=1234");
}

// 120 IDs plus one empty ID. The empty one is dropped, and the rest go in batches of 50: 50, 50,
// and 20, with the last batch starting at m100.
TEST_F(AudioAndMarksTest, DeleteBatchesRetriesAndStopsOnRefusal) {
  std::vector<std::string> ids;
  for (int i = 0; i < 120; ++i) ids.push_back(fmt::format("m{}", i));
  ids.insert(ids.begin() + 10, "");  // left out
  // The queue is suspended so the batches stay queued for inspection; cancelling them then keeps
  // them from being sent.
  pending::queue().setSuspended(true);
  DeleteMessageOperation::deleteMessagesWithIDs(ids);
  auto queued = pending::queue().operations();
  pending::queue().cancelAllOperations();
  pending::queue().setSuspended(false);
  ASSERT_EQ(queued.size(), 3u);
  std::vector<std::size_t> sizes;
  for (auto& op : queued)
    sizes.push_back(std::static_pointer_cast<DeleteMessageOperation>(op)->messageIDs().size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_EQ(std::static_pointer_cast<DeleteMessageOperation>(queued[2])->messageIDs().front(),
            "m100");

  // When a recipient is given, it follows the msgID pairs and comes before the action.
  DeleteMessageOperation batch({"a", "b"}, "r1");
  EXPECT_EQ(batch.body(), "msgID=a&msgID=b&recipientID=r1&action=deleted");

  // Each run queues the given faults, resets the recorded pauses, and runs a one-ID deletion on
  // this thread. It returns how many requests reached ptt/MarkMessage.
  auto run = [&](std::vector<peer::Fault> faults) {
    peer().requests().clear();
    for (auto& f : faults) peer().faults().push("ptt/MarkMessage", f);
    env().clock()->clearSleeps();
    auto op = std::make_shared<DeleteMessageOperation>(std::vector<std::string>{"a"}, std::nullopt);
    op->start();
    return peer().requests().forPath("ptt/MarkMessage").size();
  };
  // 500 twice (each retried once by the client) then accepted: asked again after a pause.
  EXPECT_EQ(run({peer::Fault::status(500), peer::Fault::status(500)}), 3u);
  auto sleeps = env().clock()->sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), Duration(5s)), sleeps.end());
  // A refusal that cannot change ends it: the queue behind it goes on. Only a refusal other
  // than "no such message" counts as an error (which restarts the app when it backgrounds).
  for (auto [status, counted] : {std::pair{400, 1}, {404, 0}, {410, 0}}) {
    const int errors = ReportErrorOperation::errorCount();
    EXPECT_EQ(run({peer::Fault::status(status)}), 1u) << status;
    EXPECT_EQ(ReportErrorOperation::errorCount() - errors, counted) << status;
  }
}

// A mark or deletion the service never answered is kept and sent at the next start; one it
// answered is forgotten.
TEST_F(AudioAndMarksTest, MarksAndDeletionsTheServiceDidNotGetAreSentAtTheNextStart) {
  const std::string heard = peer().state().storeMessage(kAccount, "u2", "SPX");
  const std::string lost = peer().state().storeMessage(kAccount, "u2", "SPX");
  const std::string deleted = peer().state().storeMessage(kAccount, "u2", "SPX");
  // The run ends before the queue gets to them.
  pending::queue().setSuspended(true);
  MarkMessageOperation::markMessageDownloaded(heard);
  DeleteMessageOperation::deleteMessagesWithIDs({deleted});
  pending::queue().cancelAllOperations();
  pending::queue().setSuspended(false);
  // This one goes, but no answer comes (the client's retry included).
  peer().faults().push("ptt/MarkMessage", peer::Fault::drop());
  peer().faults().push("ptt/MarkMessage", peer::Fault::drop());
  MarkMessageOperation::markMessageDownloaded(lost);
  ASSERT_TRUE(env().runUntil([] { return pending::queue().operationCount() == 0; }));
  // `lost` stays listed after `heard` because no answer came; `heard` is still there from the
  // cancelled run.
  EXPECT_EQ(pending::list(pending::kMarksKey), (std::vector<std::string>{heard, lost}));
  EXPECT_EQ(pending::list(pending::kDeletesKey), std::vector<std::string>{deleted});
  EXPECT_FALSE(peer().state().messages().find(lost)->played);

  // The resend sends both lists. Once they are delivered, every message has its mark or deletion
  // at the service and both lists are empty.
  pending::resend();  // the next start
  ASSERT_TRUE(env().runUntil([] { return pending::queue().operationCount() == 0; }));
  EXPECT_TRUE(peer().state().messages().find(heard)->played);
  EXPECT_TRUE(peer().state().messages().find(lost)->played);
  EXPECT_TRUE(peer().state().messages().find(deleted)->deleted);
  EXPECT_TRUE(pending::list(pending::kMarksKey).empty());
  EXPECT_TRUE(pending::list(pending::kDeletesKey).empty());
}

// A played mark or a deletion goes out while a long operation (a friends import of tens of
// thousands) holds the serial network queue, so the exit, which waits for them, is not held
// behind that operation.
TEST_F(AudioAndMarksTest, MarksAndDeletionsGoOutBesideALongNetworkOperation) {
  struct Row {
    const char* name;
    std::function<void(const std::string& id)> send;
    std::function<bool(const std::string& id)> reached;
  };
  const Row rows[] = {
      {"a played mark",
       [](const std::string& id) { MarkMessageOperation::markMessageDownloaded(id); },
       [this](const std::string& id) { return peer().state().messages().find(id)->played; }},
      {"a deletion",
       [](const std::string& id) { DeleteMessageOperation::deleteMessagesWithIDs({id}); },
       [this](const std::string& id) { return peer().state().messages().find(id)->deleted; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string id = peer().state().storeMessage(kAccount, "u2", "SPX");
    // The busy operation waits on this promise, so it holds the serial network queue until
    // release.
    std::promise<void> release;
    auto busy =
        std::make_shared<BlockOperation>([done = release.get_future().share()] { done.wait(); });
    networkOpQueue().addOperation(busy);
    ASSERT_TRUE(env().runUntil([&] { return busy->isExecuting(); }));
    // The mark or deletion must reach the service while `busy` is still executing, which shows it
    // does not wait behind the network queue.
    r.send(id);
    EXPECT_TRUE(env().runUntil([&] { return r.reached(id); }));
    EXPECT_TRUE(busy->isExecuting());
    // Both queues are drained and the lists checked empty, so the next row starts from nothing
    // pending.
    release.set_value();
    ASSERT_TRUE(env().runUntil([] { return networkOpQueue().operationCount() == 0; }));
    ASSERT_TRUE(env().runUntil([] { return !pending::queued(); }));
    EXPECT_TRUE(pending::list(pending::kMarksKey).empty());
    EXPECT_TRUE(pending::list(pending::kDeletesKey).empty());
  }
}

}  // namespace
}  // namespace qn::test
