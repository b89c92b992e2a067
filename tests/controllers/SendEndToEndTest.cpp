// A recording streamed to the peer while it is being made, stored as the sent message.
#include <gtest/gtest.h>

#include <fstream>

#include "Classes/Conversation.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/UnsavedSentMessages.h"
#include "Operations/UploadMark.h"
#include "SendFixture.h"
#include "codec/SpeexDecoderState.h"
#include "platform/Config.h"

namespace qn::test {
namespace {

using Clock = std::chrono::steady_clock;

class SendEndToEndTest : public SendFixture {
 protected:
  // Waits until the peer holds `bytes` body bytes of the one upload.
  bool peerHas(std::size_t bytes) {
    return peer().requests().waitFor(
        [&](const std::vector<peer::LoggedRequest>& all) {
          for (const auto& e : all)
            if (e.path.ends_with("ptt/SubmitMessage") && e.bodyBytes >= bytes) return true;
          return false;
        },
        std::chrono::seconds(10));
  }
};

// Frames decoded in order up to the end byte; false on a malformed record.
bool decodes(const std::vector<std::uint8_t>& stream, int& frames) {
  codec::SpeexDecoderState decoder;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(decoder.frameSize()));
  std::size_t p = 0;
  frames = 0;
  while (p < stream.size() && stream[p] != 0) {
    std::size_t n = stream[p];
    if (n > 127 || p + 1 + n > stream.size()) return false;
    if (!decoder.decodeFrame(std::span(stream.data() + p + 1, n), pcm)) return false;
    p += 1 + n;
    ++frames;
  }
  return p + 1 == stream.size() && stream[p] == 0;  // exactly one end byte, at the end
}

TEST_F(SendEndToEndTest, StreamsWhileRecordingAndStoresTheSentMessage) {
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  EXPECT_EQ(started_, 1);
  EXPECT_FALSE(std::filesystem::is_empty(Config::shared().dataDir() / "uploads-under-way"))
      << "a run cut off now is told at its next start";
  auto buffer = controller().activeSubmitOp()->activeDataBuffer();
  // Each step's frames reach the peer before the next is captured: the body is sent while
  // the user speaks, not after.
  std::vector<Clock::time_point> captured;
  for (int step = 0; step < 4; ++step) {
    capture(2);
    captured.push_back(Clock::now());
    ASSERT_TRUE(peerHas(buffer->length())) << "step " << step;
  }
  auto released = Clock::now();
  ASSERT_TRUE(controller().stopRecording());
  capture(1);  // the first buffer after the release ends the tail
  ASSERT_TRUE(waitForResult());
  ASSERT_NE(submitted_, nullptr);

  auto put = uploads();
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].status, 201);
  EXPECT_EQ(put[0].headers.at("Content-Type"), "application/x-speex-f1-wb-16000");
  EXPECT_EQ(put[0].headers.at("Transfer-Encoding"), "chunked");
  ASSERT_GE(put[0].pieces.size(), 4u);
  EXPECT_LT(put[0].pieces.front().at, captured[1]);
  EXPECT_LT(put[0].pieces[put[0].pieces.size() / 2].at, released);

  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  std::vector<std::uint8_t> body(stored[0].audio.begin(), stored[0].audio.end());
  int frames = 0;
  EXPECT_TRUE(decodes(body, frames));
  EXPECT_EQ(frames, 6 * 8);  // eight buffers of six 20 ms frames

  QNMessage* m = submitted_;
  EXPECT_EQ(m->messageID(), stored[0].id);
  EXPECT_TRUE(m->originated());
  EXPECT_EQ(m->recipient()->userID, "bob");
  ASSERT_NE(m->audio(), nullptr);
  EXPECT_EQ(*m->audio()->audioData(), Bytes(body.begin(), body.end()));
  ASSERT_NE(m->conversation(), nullptr);
  EXPECT_EQ(m->conversation()->userID(), "bob");
  EXPECT_EQ(m->conversation()->lastSendTime(), m->conversation()->endTime());
  EXPECT_TRUE(std::filesystem::is_empty(Config::shared().dataDir() / "uploads-under-way"))
      << "a run cut off now would have lost nothing of it";
}

// The service has stored the message and answered: until the main thread has stored it too,
// a run cut off would lose it from the history. The upload's own thread keeps it at once, where
// the next start stores it, and a cut-off run is then no reason for a warning.
TEST_F(SendEndToEndTest, AMessageTheServiceAcceptedIsKeptBeforeTheMainThreadHearsOfIt) {
  const auto keptDir = Config::shared().dataDir() / "unsaved-sent";
  const auto marks = Config::shared().dataDir() / "uploads-under-way";
  recordMessage(2);
  // The main loop does not turn: the main thread has not heard of the answer. The upload's
  // thread keeps the message, then clears its mark.
  std::vector<UnsavedSentMessages::Kept> kept;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (
      ((kept = UnsavedSentMessages(keptDir).kept()).empty() || !std::filesystem::is_empty(marks)) &&
      std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(kept.size(), 1u);
  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(kept[0].message.messageID, stored[0].id);
  EXPECT_EQ(kept[0].message.recipient.userID, "bob");
  EXPECT_EQ(kept[0].message.audio, Bytes(stored[0].audio.begin(), stored[0].audio.end()));
  EXPECT_TRUE(std::filesystem::is_empty(marks)) << "nothing the next start need warn of";

  // Heard of on the main thread: stored once, with its audio once, and the file gone.
  ASSERT_TRUE(waitForResult());
  ASSERT_NE(submitted_, nullptr);
  EXPECT_EQ(*submitted_->audio()->audioData(), kept[0].message.audio);
  EXPECT_TRUE(UnsavedSentMessages(keptDir).kept().empty());
  restart();
  EXPECT_EQ(MainAppDelegate::shared().managedObjectContext()->count(
                store::FetchRequest<QNMessage>(store::Predicate::eq("messageID", stored[0].id))),
            1u);
}

// The mark names the message from the service's acceptance on, before the message is kept: a
// run cut off from then on is warned of only when the next start finds the message neither
// in the history nor kept. Here it cannot be kept (its folder is a file), so the mark stays.
TEST_F(SendEndToEndTest, TheMarkOfAnAcceptedUploadNamesItsMessage) {
  const auto keptDir = Config::shared().dataDir() / "unsaved-sent";
  const auto marks = Config::shared().dataDir() / "uploads-under-way";
  std::filesystem::remove_all(keptDir);
  std::ofstream(keptDir) << "not a folder";
  const auto markNames = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(marks))
      names.push_back(e.path().filename().string());
    return names;
  };
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  const auto underWay = markNames();
  ASSERT_EQ(underWay.size(), 1u);
  capture(2);
  ASSERT_TRUE(controller().stopRecording());
  capture(1);
  // The main loop does not turn: only the upload's thread acts on the answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (markNames() == underWay && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto left = UploadMark::takeLeftOver();
  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(left.unaccepted);
  EXPECT_EQ(left.acceptedIDs, std::vector<std::string>{stored[0].id});

  ASSERT_TRUE(waitForResult());
  ASSERT_NE(submitted_, nullptr) << "stored all the same";
  EXPECT_EQ(submitted_->messageID(), stored[0].id);
  std::filesystem::remove(keptDir);
}

TEST_F(SendEndToEndTest, APressDuringTheStopTailContinuesTheSameUpload) {
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  capture(2);
  ASSERT_TRUE(controller().stopRecording());
  // Pressed again before the tail ended: same recording, same upload.
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  EXPECT_EQ(started_, 1);
  capture(2);
  ASSERT_TRUE(controller().stopRecording());
  capture(1);
  ASSERT_TRUE(waitForResult());
  ASSERT_EQ(uploads().size(), 1u);
  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  int frames = 0;
  EXPECT_TRUE(decodes({stored[0].audio.begin(), stored[0].audio.end()}, frames));
  EXPECT_EQ(frames, 6 * 4);
}

// The sound server goes away while the talk button is held: the microphone delivers nothing
// more, so the recording ends there as a release would, with what was captured sent whole,
// and the user hears that the microphone stopped, not that sending failed.
TEST_F(SendEndToEndTest, AMicrophoneThatStopsEndsTheRecordingAsARelease) {
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  capture(3);
  const auto alertsBefore = env().alerts().history().size();
  backend().virtualSession().injectDeviceLost(true);
  ASSERT_TRUE(waitForResult());
  EXPECT_FALSE(controller().isRecording());
  ASSERT_NE(submitted_, nullptr);
  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  int frames = 0;
  EXPECT_TRUE(decodes({stored[0].audio.begin(), stored[0].audio.end()}, frames));
  EXPECT_EQ(frames, 6 * 3);
  ASSERT_EQ(env().alerts().history().size(), alertsBefore + 1);
  EXPECT_NE(env().alerts().history().back().message.find("microphone stopped"), std::string::npos)
      << env().alerts().history().back().message;

  // While it is gone a press finds no microphone: the user is told so and nothing is sent.
  EXPECT_FALSE(controller().startRecordingWithLocation(std::nullopt));
  EXPECT_FALSE(controller().isRecording());
  ASSERT_EQ(env().alerts().history().size(), alertsBefore + 2);
  EXPECT_NE(env().alerts().history().back().message.find("No microphone or sound device"),
            std::string::npos)
      << env().alerts().history().back().message;
  EXPECT_EQ(uploads().size(), 1u);

  // Back: the alert of the loss goes by itself, and the next press records again.
  backend().virtualSession().injectDeviceLost(false);
  ASSERT_TRUE(env().runUntil([&] { return controller().audioSession().active(); }));
  for (const auto& open : env().alerts().open())
    EXPECT_EQ(open.message.find("microphone stopped"), std::string::npos) << "still shown";
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  capture(2);
  EXPECT_TRUE(controller().stopRecording());
}

TEST_F(SendEndToEndTest, ARetryAfterABrokenBodyResendsFromTheFirstByte) {
  UserDefaults::standard().setString(kApnsVerificationKey, "verify-me");
  peer().faults().push("ptt/SubmitMessage", peer::Fault::dropDuringRequestBody(20));
  recordMessage(3);
  ASSERT_TRUE(waitForResult());
  ASSERT_NE(submitted_, nullptr);
  auto put = uploads();
  ASSERT_EQ(put.size(), 2u);
  // The cut-off body never counted as a message; the second carries the whole stream.
  EXPECT_EQ(put[0].status, 0);
  EXPECT_FALSE(put[0].bodyEnded);
  EXPECT_EQ(put[0].headers.count("X-APNS-Verify"), 1u);
  EXPECT_EQ(put[1].headers.count("X-APNS-Verify"), 0u);
  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(put[1].bodyBytes, stored[0].audio.size());
  int frames = 0;
  EXPECT_TRUE(decodes({stored[0].audio.begin(), stored[0].audio.end()}, frames));
  EXPECT_EQ(frames, 6 * 3);
}

// The whole recording went out (twice: the retry resends it) and no answer came: it may
// well be stored, so the user hears "not confirmed" rather than "not sent".
TEST_F(SendEndToEndTest, AWholeUploadLeftUnansweredIsNotConfirmedRatherThanFailed) {
  peer().faults().push("ptt/SubmitMessage", peer::Fault::drop());
  peer().faults().push("ptt/SubmitMessage", peer::Fault::drop());
  recordMessage(3);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(submitted_, nullptr);
  EXPECT_TRUE(lastAlert().starts_with("Your message was sent, but the server did not confirm"))
      << lastAlert();
}

TEST_F(SendEndToEndTest, ACancelledUploadAbortsItsBodyAndStoresNothing) {
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  auto op = controller().activeSubmitOp();
  capture(2);
  ASSERT_TRUE(peerHas(op->activeDataBuffer()->length()));
  op->cancel();
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(op->state(), SubmitJobOperation::kNoAnswer);
  ASSERT_TRUE(peer().requests().waitFor(
      [](const std::vector<peer::LoggedRequest>& all) {
        return !all.empty() && all.back().finished;
      },
      std::chrono::seconds(5)));
  auto put = uploads();
  ASSERT_EQ(put.size(), 1u);
  EXPECT_FALSE(put[0].bodyEnded);  // no final chunk: the peer saw the body break off
  EXPECT_TRUE(peer().state().messages().messagesAfter("bob", 0).empty());
  controller().stopRecording();
  capture(1);
}

TEST_F(SendEndToEndTest, RefusedStartsLeaveNothingBehind) {
  Contact nobody;
  nobody.name = "Nobody";
  nobody.setPrefsForPrefix("quarnel_recipient");
  EXPECT_FALSE(controller().startRecordingWithLocation(std::nullopt));
  EXPECT_NE(lastAlert().find("no email or phone number"), std::string::npos);
  Contact onlyId;
  onlyId.name = "Only ID";
  onlyId.userID = "bob";
  onlyId.setPrefsForPrefix("quarnel_recipient");
  EXPECT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  // A second press while recording starts nothing new; the test recording is refused.
  EXPECT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  EXPECT_FALSE(controller().startRecordingForTest(nullptr));
  EXPECT_EQ(started_, 1);
  controller().stopRecording();
  capture(1);
  ASSERT_TRUE(waitForResult());
}

// The reply to an upload has a deadline once the body is out; virtual time moves past it.
class SendDeadlineTest : public SendFixture {
 protected:
  SendDeadlineTest() : SendFixture(/*virtualTime=*/true) {}

  // Records a message, waits until its first upload was answered or held, then moves past the
  // reply's deadline.
  std::shared_ptr<SubmitJobOperation> sendPastTheDeadline(bool headSent) {
    EXPECT_TRUE(controller().startRecordingWithLocation(std::nullopt));
    auto op = controller().activeSubmitOp();
    capture(3);
    EXPECT_TRUE(controller().stopRecording());
    capture(1);
    // A head the peer sent counts once the upload has read it: a deadline passed before then
    // rightly finds no reply and tries again.
    EXPECT_TRUE(env().runUntil([&] {
      auto put = uploads();
      return op->state() == SubmitJobOperation::kBodySent && !put.empty() && put[0].bodyEnded &&
             (!headSent || op->replyStatus() != 0);
    }));
    env().loop().advance(std::chrono::minutes(1));
    return op;
  }
};

// A 201 whose body trickles a byte a second: the message was stored, so it is reported as sent
// at the deadline, with its ID, and not sent again.
TEST_F(SendDeadlineTest, AnAcceptedUploadWhoseReplyTricklesIsSentAtTheDeadline) {
  peer().faults().push("ptt/SubmitMessage",
                       peer::Fault::trickledBody(std::string(600, ' '), std::chrono::seconds(1)));
  auto op = sendPastTheDeadline(/*headSent=*/true);
  ASSERT_TRUE(waitForResult());
  ASSERT_NE(submitted_, nullptr) << lastAlert();
  EXPECT_EQ(op->state(), SubmitJobOperation::kAccepted);
  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(op->activeJobID(), stored[0].id);
  EXPECT_EQ(uploads().size(), 1u);
}

// No reply at all by the deadline: the attempt counts as unanswered and the second one goes.
TEST_F(SendDeadlineTest, AnUnansweredUploadTriesAgainAtTheDeadline) {
  peer().faults().push("ptt/SubmitMessage", peer::Fault::delayed(std::chrono::minutes(10)));
  auto op = sendPastTheDeadline(/*headSent=*/false);
  ASSERT_TRUE(waitForResult());
  ASSERT_NE(submitted_, nullptr) << lastAlert();
  EXPECT_EQ(uploads().size(), 2u);
  EXPECT_EQ(peer().state().messages().messagesAfter("bob", 0).size(), 1u);
}

}  // namespace
}  // namespace qn::test
