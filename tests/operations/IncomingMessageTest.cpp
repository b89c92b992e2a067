// The delegate's side: storing announced messages, push payloads and registration answers.
#include <gtest/gtest.h>

#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNOperationQueue.h"
#include "FullDisk.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/RegisterTokenOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "ReceiveFixture.h"
#include "platform/Application.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

class IncomingMessageTest : public ReceiveFixture {
 protected:
  static Dictionary announcement(std::string id, std::string recipient) {
    Contact sender;
    sender.userID = "u2";
    sender.name = "Bob";
    Contact to;
    to.userID = std::move(recipient);
    return Dictionary{
        {"msgID", std::move(id)},         {"timestamp", "1700000000123"},  {"trustLevel", 3},
        {"sender", contactValue(sender)}, {"recipient", contactValue(to)}, {"geoLat", "52.5"}};
  }
};

TEST_F(IncomingMessageTest, GroupMessageJoinsAGroupConversationSenderStaysAPerson) {
  ASSERT_TRUE(delegate().processIncomingMessageNotification(announcement("g1", "group-7")));
  delegate().releaseStore();
  QNMessage* message = MainAppDelegate::fetchMessageByID("g1", *delegate().managedObjectContext());
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->conversation()->isGroup());
  EXPECT_TRUE(message->conversation()->hasLocation());
  EXPECT_FALSE(message->sender()->isGroup);
  EXPECT_EQ(message->trustLevel(), 3);
  EXPECT_EQ(message->unplayedConversation(), message->conversation());
}

TEST_F(IncomingMessageTest, BadAnnouncementsStoreNothing) {
  Dictionary noId = announcement("x", kAccount);
  noId["msgID"] = 42;  // not a string
  EXPECT_FALSE(delegate().processIncomingMessageNotification(noId));
  const int errors = ReportErrorOperation::errorCount();
  Dictionary noTime = announcement("y", kAccount);
  noTime.erase("timestamp");
  EXPECT_FALSE(delegate().processIncomingMessageNotification(noTime));
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
  EXPECT_EQ(delegate().managedObjectContext()->count(store::FetchRequest<QNMessage>()), 0u);
}

// Messages that cannot be stored on a full disk are told once, not once per failed save nor
// again after a small save went through, and are stored when asked for again after space was
// freed.
TEST_F(IncomingMessageTest, AFullDiskIsToldOnceAndItsMessagesAreStoredOnceThereIsRoom) {
  FullDisk disk;
  delegate().releaseStore();  // the store is opened again, on the disk that can fill up
  ASSERT_EQ(delegate().managedObjectContext()->count(store::FetchRequest<QNMessage>()), 0u);
  const std::string kFull = "Not enough disk space: messages cannot be stored";
  auto toldFull = [&] {
    env().turnOnce();
    return std::count_if(env().alerts().history().begin(), env().alerts().history().end(),
                         [&](const Alert& a) { return a.message == kFull; });
  };
  const std::vector<std::string> ids{"f1", "f2", "f3"};
  disk.setFull(true);
  for (const auto& id : ids)
    EXPECT_FALSE(delegate().processIncomingMessageNotification(announcement(id, kAccount))) << id;
  EXPECT_EQ(toldFull(), 1);
  // The poll asks again; still full: still told only once.
  EXPECT_FALSE(delegate().processIncomingMessageNotification(announcement("f1", kAccount)));
  EXPECT_EQ(toldFull(), 1);

  disk.setFull(false);
  for (const auto& id : ids)
    EXPECT_TRUE(delegate().processIncomingMessageNotification(announcement(id, kAccount))) << id;
  EXPECT_EQ(delegate().managedObjectContext()->count(store::FetchRequest<QNMessage>()), ids.size());
  // Those saves were small: on a disk that has room for them but not for a message's audio,
  // a failure soon after is no news.
  disk.setFull(true);
  EXPECT_FALSE(delegate().processIncomingMessageNotification(announcement("f4", kAccount)));
  EXPECT_EQ(toldFull(), 1);
  // Full again after a message's audio was stored: told again.
  disk.setFull(false);
  auto* context = delegate().managedObjectContext();
  auto* audio = context->insert<QNMessageAudio>();
  audio->setAudioData(Bytes{1, 2, 3});
  MainAppDelegate::fetchMessageByID("f1", *context)->setAudio(audio);
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  disk.setFull(true);
  EXPECT_FALSE(delegate().processIncomingMessageNotification(announcement("f5", kAccount)));
  EXPECT_EQ(toldFull(), 2);
  disk.setFull(false);
  delegate().releaseStore();  // its connection goes before the disk does
}

// The next run lists from the stored last-fetch timestamp: a listed message the store could
// not take keeps it below its time, whatever later message's audio is stored meanwhile, until
// the message is stored itself.
TEST_F(IncomingMessageTest, TheStoredFetchPointNeverPassesAListedMessageNotKept) {
  FullDisk disk;
  delegate().releaseStore();  // the store is opened again, on the disk that can fill up
  auto stored = [] {
    return UserDefaults::standard().stringForKey("quarnel_fetch_msg_last_timestamp");
  };
  auto listed = [](const std::string& id, std::uint64_t timestamp) {
    Dictionary a = announcement(id, kAccount);
    a["timestamp"] = std::to_string(timestamp);
    return delegate().processIncomingMessageNotification(a);
  };
  constexpr std::uint64_t t2 = 1'700'000'002'000, t3 = t2 + 1000, t4 = t3 + 1000;
  ASSERT_TRUE(listed("m2", t2));
  MainAppDelegate::updateTimestamp(t2);  // its audio stored
  disk.setFull(true);
  EXPECT_FALSE(listed("m3", t3));
  disk.setFull(false);
  ASSERT_TRUE(listed("m4", t4));
  MainAppDelegate::updateTimestamp(t4);
  EXPECT_EQ(stored(), std::to_string(t3 - 1)) << "m3 is listed again by the next run";

  ASSERT_TRUE(listed("m3", t3));  // listed again, and stored this time
  MainAppDelegate::updateTimestamp(t4);
  EXPECT_EQ(stored(), std::to_string(t4));
  delegate().releaseStore();  // its connection goes before the disk does
}

TEST_F(IncomingMessageTest, NameSliceTable) {
  struct Row {
    std::string text;
    std::int64_t n, l;
    std::optional<std::string> name;
  };
  const std::string pair = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  for (const Row& row :
       std::vector<Row>{{"From Bob", 5, 3, "Bob"},
                        {"From Bo", 5, 3, std::nullopt},
                        {"From Bob", -1, 3, std::nullopt},
                        {"From Bob", 5, INT64_MAX, std::nullopt},
                        {"From Bob", INT64_MAX, 1, std::nullopt},
                        {"Hi " + pair + "x", 4, 2, std::nullopt},  // starts inside the pair
                        {"Hi " + pair + "x", 3, 1, std::nullopt},  // ends inside the pair
                        {"Hi " + pair + "x", 3, 2, pair},
                        {"Ünïcode", 0, 3, "Ünï"}}) {
    EXPECT_EQ(utf16Slice(row.text, row.n, row.l), row.name) << row.text << " " << row.n;
  }
}

TEST_F(IncomingMessageTest, OfferedAddressOnlyForWebPagesAfterYes) {
  std::vector<std::string> opened;
  Application::shared().setURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  delegate().didReceiveRemoteNotification(
      Dictionary{{"url", "file:///etc/passwd"}, {"q", "Open?"}});
  EXPECT_TRUE(env().alerts().open().empty());
  delegate().didReceiveRemoteNotification(Dictionary{{"url", "https://example.org/x"}});
  EXPECT_TRUE(env().alerts().open().empty());  // no question, nothing offered
  delegate().didReceiveRemoteNotification(
      Dictionary{{"url", "https://example.org/x"}, {"q", "Open?"}});
  ASSERT_EQ(env().alerts().open().size(), 1u);
  EXPECT_NE(env().alerts().open()[0].message.find("example.org"), std::string::npos);
  env().alerts().answer(1);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/x"});
  Application::shared().setURLOpener({});
}

TEST_F(IncomingMessageTest, VerificationValueIsKeptAndInviteNoticeIgnoredBesideIt) {
  int senderChanged = 0;
  ObserverSet observers;
  observers.add(std::string(kQuarnelSenderChanged), [&](const Notification&) { ++senderChanged; });
  delegate().didReceiveRemoteNotification(
      Dictionary{{"ping2", "v-123"}, {"dlg", 1}, {"aps", Dictionary{{"alert", "Ann accepted"}}}});
  EXPECT_EQ(UserDefaults::standard().stringForKey("quarnel_apns_verification"), "v-123");
  EXPECT_EQ(senderChanged, 0);
  delegate().didReceiveRemoteNotification(
      Dictionary{{"dlg", 1}, {"aps", Dictionary{{"alert", "Ann accepted"}}}});
  EXPECT_EQ(senderChanged, 1);
}

TEST_F(IncomingMessageTest, RegistrationFailureAlertsOnlyWithAnAccountAndOnce) {
  RegistrationError error{"push", 3010, "no service"};
  UserDefaults::standard().setBool("quarnel_notice_push_fail", false);
  delegate().didFailToRegisterForRemoteNotificationsWithError(error);
  EXPECT_EQ(env().alerts().history().size(), 1u);
  EXPECT_TRUE(UserDefaults::standard().boolForKey("quarnel_notice_push_fail"));
  delegate().didFailToRegisterForRemoteNotificationsWithError(error);
  EXPECT_EQ(env().alerts().history().size(), 1u);
  EXPECT_TRUE(delegate().apnsDisabled());  // the long poll runs regardless
}

TEST_F(IncomingMessageTest, RegisterSenderQueuesContactOrTokenRegistration) {
  auto queuedAfterRegister = [&] {
    networkOpQueue().setSuspended(true);
    delegate().registerSender();
    std::vector<std::shared_ptr<Operation>> ops;
    for (auto& op : networkOpQueue().operations())
      if (!op->isCancelled()) ops.push_back(op);
    networkOpQueue().cancelAllOperations();
    networkOpQueue().setSuspended(false);
    return ops;
  };
  EXPECT_TRUE(queuedAfterRegister().empty());  // no contact, no token
  networkOpQueue().setSuspended(true);
  delegate().didRegisterForRemoteNotificationsWithDeviceToken(Bytes{1, 2, 3});
  networkOpQueue().cancelAllOperations();  // the long poll's spawner
  auto tokenOnly = queuedAfterRegister();
  ASSERT_EQ(tokenOnly.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<RegisterTokenOperation>(tokenOnly[0]));
  Contact self;
  self.name = "Alice";
  self.setPrefsForPrefix("quarnel_sender");
  auto contact = queuedAfterRegister();
  ASSERT_EQ(contact.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<RegisterContactOperation>(contact[0]));
}

}  // namespace
}  // namespace qn::test
