// The whole receiving path against the peer: the long poll challenged and answered, a
// message stored at the peer waking the held poll, the list fetched and the message stored
// unplayed in its sender's conversation, its audio fetched, the play mark reaching the peer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Operations/FetchMessageOperation.h"
#include "Operations/MarkMessageOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "ReceiveFixture.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

class ReceiveEndToEndTest : public ReceiveFixture {
 protected:
  // A poll carrying an answer to the challenge is open at the peer (held, or still being
  // looked at: the log cannot tell).
  bool answeredPollOpen() {
    // The main loop turns meanwhile: the poll's answers are handled there.
    return env().runUntil([&] {
      auto all = polls();
      return std::any_of(all.begin(), all.end(), [](const peer::LoggedRequest& r) {
        return !r.finished && r.headers.count("Authorization");
      });
    });
  }
  // Waits until the polls logged from `from` on hold one with `status` (statuses are logged
  // as the peer answers); its index, or none.
  std::optional<std::size_t> pollAnswered(int status, std::size_t from) {
    std::optional<std::size_t> found;
    env().runUntil([&] {
      auto all = polls();
      for (std::size_t i = from; i < all.size() && !found; ++i)
        if (all[i].status == status) found = i;
      return found.has_value();
    });
    return found;
  }
  std::size_t storedMessages() {
    return delegate().managedObjectContext()->count(store::FetchRequest<QNMessage>());
  }
};

TEST_F(ReceiveEndToEndTest, MessageStoredAtPeerArrivesPlaysAndIsMarked) {
  std::vector<std::string> received;
  bool receivedOnMain = true;
  ObserverSet observers;
  observers.add(std::string(kQuarnelMessageReceived), [&](const Notification& n) {
    receivedOnMain = receivedOnMain && isMainThread();
    received.push_back(*n.info(kMsgIDKey)->string());
  });
  delegate().observeIncomingMessages();

  // No push service here: the answer starts the poll once, without an alert or an error.
  const int errorsBefore = ReportErrorOperation::errorCount();
  delegate().remoteNotificationsUnsupported();
  delegate().remoteNotificationsUnsupported();
  ASSERT_TRUE(answeredPollOpen());
  EXPECT_TRUE(env().alerts().history().empty());
  EXPECT_EQ(ReportErrorOperation::errorCount(), errorsBefore);
  auto first = polls();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(pollAnswered(401, 0), 0u);  // challenged, then answered
  EXPECT_EQ(first[0].port, peer().pushPorts()[0]);

  peer::MessageOptions options;
  options.senderName = "Bob";
  options.senderAddresses = {"tel:+15551234567"};
  std::string id = peer().state().storeMessage(kAccount, "u2", "SPEEXAUDIO", options);
  ASSERT_TRUE(env().runUntil([&] { return !received.empty(); }));
  // The held poll answered with news (201), not at its time-out (200).
  EXPECT_TRUE(pollAnswered(201, 0));
  EXPECT_EQ(received, std::vector<std::string>{id});
  EXPECT_TRUE(receivedOnMain);
  EXPECT_EQ(peer().requests().forPath("http/NewMessages").size(), first.size() + 1);

  auto* context = delegate().managedObjectContext();
  QNMessage* message = MainAppDelegate::fetchMessageByID(id, *context);
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->originated());
  ASSERT_TRUE(message->unplayedConversation());
  EXPECT_EQ(message->conversation(), message->unplayedConversation());
  EXPECT_EQ(message->conversation()->userID(), "u2");
  EXPECT_EQ(message->sender()->name, "Bob");

  // The audio, as the player asks for it; the player's store step is stood in for here.
  std::optional<Bytes> audio;
  std::optional<std::string> type;
  observers.add(std::string(kQuarnelAudioFetched), [&](const Notification& n) {
    if (auto* data = n.info("audioData")) audio = *data->data();
    if (auto* t = n.info("audioType")) type = *t->string();
  });
  FetchMessageOperation::downloadQueue().addOperation(std::make_shared<FetchMessageOperation>(id));
  ASSERT_TRUE(env().runUntil([&] { return audio.has_value(); }));
  EXPECT_EQ(std::string(audio->begin(), audio->end()), "SPEEXAUDIO");
  EXPECT_EQ(type, std::string(kSpeexAudioType));
  auto* stored = context->insert<QNMessageAudio>();
  stored->setAudioData(audio);
  stored->setMessageID(id);
  message->setAudio(stored);
  ASSERT_TRUE(MainAppDelegate::saveContext(context));

  MarkMessageOperation::markMessageDownloaded(id);
  ASSERT_TRUE(env().runUntil([&] { return peer().state().messages().find(id)->played; }));

  // Announced again (a restart lists it anew): nothing new is stored or announced.
  NotificationCenter::defaultCenter().post(
      std::string(kQuarnelNewMessage), {},
      Dictionary{{std::string(kMsgIDKey), id}, {std::string(kTimestampKey), "1700000000000"}});
  EXPECT_EQ(storedMessages(), 1u);
  EXPECT_EQ(received.size(), 1u);

  // The peer forgets the challenge: the poll after the next message is refused, the client
  // answers the new nonce, and the message after that still arrives through the poll.
  peer().state().pushSessions().expire(kAccount);
  std::string second = peer().state().storeMessage(kAccount, "u3", "MORE", options);
  ASSERT_TRUE(env().runUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received.back(), second);
  auto refused = pollAnswered(401, first.size());
  ASSERT_TRUE(refused);
  std::string third = peer().state().storeMessage(kAccount, "u4", "AGAIN", options);
  ASSERT_TRUE(env().runUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received.back(), third);
  EXPECT_TRUE(pollAnswered(201, *refused + 1)) << "the answer to the new nonce was accepted";
}

}  // namespace
}  // namespace qn::test
