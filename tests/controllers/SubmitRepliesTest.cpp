// What each answer of the service becomes: the upload's result and the user's alert, and
// how a 201's headers shape the stored message.
#include <gtest/gtest.h>

#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "SendFixture.h"
#include "platform/Analytics.h"

namespace qn::test {
namespace {

// Adds nothing to SendFixture, so each test starts with alice signed in, bob as the saved
// recipient, a fresh store and the coordinator active on the virtual devices.
class SubmitRepliesTest : public SendFixture {};

// One refusal: the HTTP status the peer answers the upload with, the operation state and alert
// prefix that status must produce, and the analytics label the submit event must carry.
struct FailureCase {
  int status;
  int state;
  std::int64_t privacy;  // "quarnel_privacy_level"; 0: unset
  const char* alertStart;
  const char* label;
  bool asksForNewAccount = true;  // a front end that asks (the desktop), or not
};

// For each case a fault is queued so that only the next ptt/SubmitMessage upload gets that status;
// two buffers are then recorded, and the test waits for the failure notification before checking
// the state, the alert and the analytics event.
TEST_F(SubmitRepliesTest, EachRefusalShowsItsAlert) {
  const FailureCase cases[] = {
      {410, SubmitJobOperation::kGroupExpired, 0, "Sorry, this group has expired", "groupexpired"},
      {404, SubmitJobOperation::kNobodyHeard, 0, "We sent a message but no one is listening",
       "noonefound"},
      {404, SubmitJobOperation::kNobodyHeard, 1, "We sent a message but no one is listening",
       "noonefound"},
      {404, SubmitJobOperation::kNobodyHeard, 3, "We sent a message but no one heard you",
       "noonefound"},
      {416, SubmitJobOperation::kOutOfArea, 0, "We can't verify your location", "groupoutofrange"},
      {413, SubmitJobOperation::kTooManyMessages, 0, "Sorry, this user has received too many",
       "toomanymsgs"},
      {415, SubmitJobOperation::kTooShort, 0, "Your message was too short", "tooshort"},
      {500, SubmitJobOperation::kSendFailed, 0, "There was an error sending audio", "error"},
      {422, SubmitJobOperation::kSendFailed, 0, "There was an error sending audio", "error"},
      {503, SubmitJobOperation::kSendFailed, 0, "There was an error sending audio", "error"},
      {401, SubmitJobOperation::kAccountRefused, 0,
       "The Ombrel service refused your account, so this message was not sent. If it keeps "
       "refusing it, Ombrel will ask whether to make a new account.",
       "accountrefused"},
      // The command line never asks: its alert promises no question.
      {401, SubmitJobOperation::kAccountRefused, 0,
       "The Ombrel service refused your account, so this message was not sent.", "accountrefused",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " privacy " << c.privacy);
    // Privacy 0 removes the key rather than storing 0, so the unset path is tested: the 404 rows
    // expect "no one is listening" when it is unset or 1, and "no one heard you" when it is 3.
    if (c.privacy)
      UserDefaults::standard().setInteger("quarnel_privacy_level", c.privacy);
    else
      UserDefaults::standard().removeObjectForKey("quarnel_privacy_level");
    // Set anew for every case because the last case turns asking off; it is turned back on after
    // the loop so the shared delegate is left as the desktop has it.
    MainAppDelegate::shared().setAsksForNewAccount(c.asksForNewAccount);
    peer().faults().push("ptt/SubmitMessage", peer::Fault::status(c.status));
    // waitForResult stops as soon as failed_ is above zero, so without this reset every case after
    // the first would return before its own upload finished.
    failed_ = 0;
    // Cleared so the event search below sees only this case's events, not a matching label left by
    // an earlier row.
    Analytics::shared().clearRecent();
    std::shared_ptr<SubmitJobOperation> op;
    ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
    // Taken while recording, because the test needs the operation itself; holding the shared
    // pointer lets its state be read after the upload has ended.
    op = controller().activeSubmitOp();
    capture(2);
    controller().stopRecording();
    capture(1);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(op->state(), c.state);
    EXPECT_TRUE(lastAlert().starts_with(c.alertStart)) << lastAlert();
    // Without the question the alert must be exactly the short text, since a prefix match would
    // also accept the longer desktop wording.
    if (!c.asksForNewAccount) EXPECT_EQ(lastAlert(), c.alertStart);
    bool sawEvent = false;
    for (const auto& e : Analytics::shared().recent())
      sawEvent =
          sawEvent || (e.value("category", "") == "submit" && e.value("label", "") == c.label);
    EXPECT_TRUE(sawEvent);
  }
  MainAppDelegate::shared().setAsksForNewAccount(true);
  // No refusal may leave anything in bob's mailbox at the peer.
  EXPECT_TRUE(peer().state().messages().messagesAfter("bob", 0).empty());
}

// Nothing is captured between start and stop; the single buffer after stop only ends the tail, so
// the upload carries no speech and must end as kTooShort.
TEST_F(SubmitRepliesTest, NothingRecordedIsTooShort) {
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  auto op = controller().activeSubmitOp();
  controller().stopRecording();
  capture(1);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(op->state(), SubmitJobOperation::kTooShort);
  EXPECT_TRUE(lastAlert().starts_with("Your message was too short"));
}

// The faked reply lists two ContactResolution entries, so the presenter should receive two
// candidates along with the recipient of the upload.
TEST_F(SubmitRepliesTest, AnUnresolvedRecipientGoesToTheScreenWithTheUploadsRecipient) {
  int seenState = 0;
  std::optional<Contact> seenRecipient;
  std::size_t seenCandidates = 0;
  MessageAudioController::setUnresolvedRecipientPresenter(
      [&](int state, const Contact& r, const std::vector<ContactResolution>& c) {
        seenState = state;
        seenRecipient = r;
        seenCandidates = c.size();
      });
  peer().faults().push(
      "ptt/SubmitMessage",
      peer::Fault{peer::PeerReply::xml(
          "<result><contacts><ContactResolution userID=\"u1\" name=\"Bob A\"/>"
          "<ContactResolution userID=\"u2\" name=\"Bob B\"/></contacts></result>")});
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  // The user picks someone else while the upload runs: the screen still names Bob.
  Contact carol;
  carol.name = "Carol";
  carol.userID = "carol";
  carol.setPrefsForPrefix("quarnel_recipient");
  capture(2);
  controller().stopRecording();
  capture(1);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(seenState, SubmitJobOperation::kNotResolved);
  ASSERT_TRUE(seenRecipient);
  EXPECT_EQ(seenRecipient->name, "Bob");
  EXPECT_EQ(seenCandidates, 2u);
}

// No presenter is installed (TearDown clears it), so the refusal is shown as an alert; the name's
// "%" and "%@" must come through literally and the trailing line breaks must be kept.
TEST_F(SubmitRepliesTest, WithoutTheScreenTheRefusalTextIsShown) {
  Contact stranger;
  stranger.name = "100% Stranger %@";
  stranger.addresses = std::vector<std::string>{"tel:+15550000000"};
  stranger.setPrefsForPrefix("quarnel_recipient");
  recordMessage(2);
  ASSERT_TRUE(waitForResult());  // nobody has that address: 403
  EXPECT_EQ(lastAlert(),
            "100% Stranger %@ is either not registered with Ombrel or their privacy settings "
            "prevent them from accepting messages right now.\n\n");  // line breaks stay
}

// Both users register the same phone address, so sending to that address alone leaves the service
// with two matches, and the presenter should receive both.
TEST_F(SubmitRepliesTest, AnAddressNamingTwoUsersListsThemAsCandidates) {
  for (const char* user : {"bob", "bert"})
    peer().state().contacts().registerContact(user, "name=B&address=tel%3A%2B15551230000", 1);
  Contact byPhone;
  byPhone.name = "B";
  byPhone.addresses = std::vector<std::string>{"tel:+15551230000"};
  byPhone.setPrefsForPrefix("quarnel_recipient");
  std::size_t candidates = 0;
  MessageAudioController::setUnresolvedRecipientPresenter(
      [&](int, const Contact&, const std::vector<ContactResolution>& c) { candidates = c.size(); });
  recordMessage(2);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(candidates, 2u);
}

// The header table on the operation alone.
TEST(SubmitReplyHeaders, TakesTheReplyHeadersWhateverTheirSpelling) {
  // Runs without the peer or coordinator: each SubmitJobOperation is fed a response directly and
  // only its parsed fields are checked.
  TestEnvironment env;
  auto buffer = std::make_shared<ThreadSafeDataBuffer>(16);
  struct Case {
    http::HeaderMap headers;
    std::string jobID, userID;
    int trust, flags;
  };
  // Header names differ only in letter case between rows, and the parsed values must come out the
  // same; when there is no trust header the expected trust level is kUnknownTrustLevel.
  const Case cases[] = {
      {{{"Etag", "m1"}, {"X-Quarnel-Recipientid", "u1"}, {"X-Quarnel-Trustlevel", "3"}},
       "m1",
       "u1",
       3,
       0},
      {{{"ETag", "m2"}, {"X-Quarnel-RecipientID", "u2"}, {"X-Quarnel-Options", "9"}},
       "m2",
       "u2",
       SubmitJobOperation::kUnknownTrustLevel,
       9},
      // A negative number sets no bit ("-1" is not "every option"); unknown bits are dropped.
      {{{"ETag", "m4"}, {"X-Quarnel-RecipientID", "u4"}, {"X-Quarnel-Options", "-1"}},
       "m4",
       "u4",
       SubmitJobOperation::kUnknownTrustLevel,
       0},
      {{{"ETag", "m5"}, {"X-Quarnel-RecipientID", "u5"}, {"X-Quarnel-Options", "1026"}},
       "m5",
       "u5",
       SubmitJobOperation::kUnknownTrustLevel,
       0},
      // IDs that could not be stored or sent back safely count as absent.
      {{{"ETag", "bad id\x01"}, {"X-Quarnel-RecipientID", std::string(300, 'x')}},
       "",
       "",
       SubmitJobOperation::kUnknownTrustLevel,
       0},
  };
  for (const auto& c : cases) {
    // A fresh operation for every case, so no field parsed from an earlier row can carry over.
    SubmitJobOperation op(buffer, std::string(kSpeexContentType));
    op.handleResponseCode(201, c.headers);
    EXPECT_EQ(op.state(), SubmitJobOperation::kAccepted);
    EXPECT_EQ(op.activeJobID(), c.jobID);
    EXPECT_EQ(op.activeUserID(), c.userID);
    EXPECT_EQ(op.trustLevel(), c.trust);
    EXPECT_EQ(op.flags(), c.flags);
  }
  // The 500 sets kSendFailed first; the 201 that follows must not change it back to kAccepted.
  SubmitJobOperation failed(buffer, std::string(kSpeexContentType));
  failed.handleResponseCode(500, {});
  failed.handleResponseCode(201, {{"ETag", "m3"}});
  EXPECT_EQ(failed.state(), SubmitJobOperation::kSendFailed);  // a failure is never undone
}

// Skips the network: builds the operation, applies a 201 to it directly and hands it to the
// coordinator as the job-submitted notification, so the headers alone decide how the message is
// stored.
class AcceptedRepliesTest : public SendFixture {
 protected:
  explicit AcceptedRepliesTest(bool virtualTime = false) : SendFixture(virtualTime) {}

  // The recipient is set as the operation's object, the same Contact the coordinator receives for
  // a real upload.
  static std::shared_ptr<SubmitJobOperation> upload(std::vector<std::uint8_t> stream) {
    auto buffer = std::make_shared<ThreadSafeDataBuffer>(16);
    buffer->appendBytes(stream.data(), stream.size());
    auto op = std::make_shared<SubmitJobOperation>(buffer, std::string(kSpeexContentType));
    op->setObject(recipient());
    return op;
  }
  // The service's 201 with `headers` for `op`, handed to the coordinator.
  void accept(const std::shared_ptr<SubmitJobOperation>& op, const http::HeaderMap& headers) {
    op->handleResponseCode(201, headers);
    // The coordinator posts kQuarnelMessageSubmitted for what it stores, which the fixture's
    // observer copies into submitted_.
    controller().jobSubmitted(Notification{std::string(kQuarnelJobSubmitted), op, {}});
  }
  // The default stream ends in the 0 byte that marks a stream's end.
  void accept(const http::HeaderMap& headers, std::vector<std::uint8_t> stream = {2, 7, 7, 0}) {
    accept(upload(std::move(stream)), headers);
  }
};

// Options 5 must raise the mailbox-full alert; options 8 must mark the conversation as a group and
// add no alert, so the history stays at one.
TEST_F(AcceptedRepliesTest, OptionBitsPickTheAlertAndTheGroupFlag) {
  accept({{"ETag", "m1"}, {"X-Quarnel-RecipientID", "bob"}, {"X-Quarnel-Options", "5"}});
  EXPECT_TRUE(
      lastAlert().starts_with("Your message was sent, but this user's mailbox is now full"));
  EXPECT_EQ(env().alerts().history().size(), 1u);
  accept({{"ETag", "m2"}, {"X-Quarnel-RecipientID", "grp"}, {"X-Quarnel-Options", "8"}});
  ASSERT_NE(submitted_, nullptr);
  ASSERT_NE(submitted_->conversation(), nullptr);
  EXPECT_TRUE(submitted_->conversation()->isGroup());
  EXPECT_EQ(env().alerts().history().size(), 1u);
}

// The second reply has no headers at all, and it must neither overwrite m1 nor lose its recipient
// or its conversation's trust level.
TEST_F(AcceptedRepliesTest, MissingHeadersNeverCorruptAnotherMessage) {
  accept({{"ETag", "m1"}, {"X-Quarnel-RecipientID", "bob"}, {"X-Quarnel-TrustLevel", "4"}});
  QNMessage* first = submitted_;
  // No ETag, no recipient ID, no trust level: a fresh message, in Bob's conversation.
  accept({}, {3, 1, 2, 3, 0});
  ASSERT_NE(submitted_, first);
  EXPECT_EQ(first->audio()->audioData(), Bytes({2, 7, 7, 0}));
  EXPECT_EQ(submitted_->recipient()->userID, "bob");
  EXPECT_FALSE(submitted_->trustLevel());
  ASSERT_NE(submitted_->conversation(), nullptr);
  EXPECT_EQ(submitted_->conversation()->trustLevel(), 4);
  // The same ID again appends one stream to the other, with a single end byte.
  accept({{"ETag", "m1"}, {"X-Quarnel-RecipientID", "bob"}}, {1, 9, 0});
  EXPECT_EQ(first->audio()->audioData(), Bytes({2, 7, 7, 1, 9, 0}));
}

// Time moves only when the test advances it, so the dates of accepted messages can be compared
// exactly.
class AcceptedOnVirtualTimeTest : public AcceptedRepliesTest {
 protected:
  AcceptedOnVirtualTimeTest() : AcceptedRepliesTest(/*virtualTime=*/true) {}
  // The virtual clock's wall time in milliseconds, the unit the message timestamps are checked in.
  std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               env().clock()->wallNow().time_since_epoch())
        .count();
  }
};

// A message is dated when the service took it, as the recipient's copy is, not when its
// recording began; more audio for the same ID moves it to that later acceptance.
TEST_F(AcceptedOnVirtualTimeTest, TheSentMessageIsDatedAtItsAcceptance) {
  auto op = upload({2, 7, 7, 0});
  // 12,345 ms pass between building the upload and its acceptance, so a timestamp taken at
  // recording time would differ from acceptedAt by that amount.
  env().clock()->advance(std::chrono::milliseconds(12'345));  // spoken, then sent
  const std::int64_t acceptedAt = wallMs();
  accept(op, {{"ETag", "m1"}, {"X-Quarnel-RecipientID", "bob"}});
  ASSERT_NE(submitted_, nullptr);
  EXPECT_EQ(submitted_->timestamp(), acceptedAt);
  QNMessage* first = submitted_;

  auto more = upload({1, 9, 0});
  env().clock()->advance(std::chrono::seconds(3));
  // Three seconds later more audio arrives under the same ETag; the same message object must be
  // updated and its date moved to acceptedAt + 3000.
  accept(more, {{"ETag", "m1"}, {"X-Quarnel-RecipientID", "bob"}});
  EXPECT_EQ(submitted_, first);
  EXPECT_EQ(first->timestamp(), acceptedAt + 3000);
}

// The recipient ID is alice's own user ID, and no message should be stored for it.
TEST_F(AcceptedRepliesTest, AMessageToOneselfIsNotStored) {
  accept({{"ETag", "m1"}, {"X-Quarnel-RecipientID", "alice"}});
  EXPECT_EQ(submitted_, nullptr);
}

}  // namespace
}  // namespace qn::test
