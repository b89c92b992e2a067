// Messages sent while the disk is full reach the recipient and are stored in the sender's
// history once there is room, even when the run that sent them ended first; the user hears
// of the full disk once, in its own words.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "FullDisk.h"
#include "SendFixture.h"

namespace qn::test {
namespace {

class SentOnAFullDiskTest : public SendFixture {
 protected:
  void TearDown() override {
    disk_.setFull(false);
    SendFixture::TearDown();  // the store's connection goes before the disk does
  }

  void send() {
    submitted_ = nullptr;
    failed_ = 0;
    recordMessage(2);
    ASSERT_TRUE(waitForResult());
    ASSERT_EQ(failed_, 0);
  }

  // The IDs of the sent messages the store holds with their audio, as a new reader sees it.
  static std::multiset<std::string> storedSent() {
    store::ObjectContext reader(MainAppDelegate::shared().persistentStoreCoordinator(),
                                store::ObjectContext::MergePolicy::PropertyObjectTrump);
    std::multiset<std::string> ids;
    for (QNMessage* m :
         reader.fetch(store::FetchRequest<QNMessage>(store::Predicate::eq("originated", true))))
      if (m->audio() && m->audio()->audioData() && !m->audio()->audioData()->empty())
        ids.insert(m->messageID().value_or(""));
    return ids;
  }

  std::set<std::string> delivered() {
    std::set<std::string> ids;
    for (const auto& m : peer().state().messages().messagesAfter("bob", 0)) ids.insert(m.id);
    return ids;
  }

  // Alerts since `from` that start with `start`.
  std::size_t alertsSaying(const std::string& start, std::size_t from) {
    env().turnOnce();
    const auto& history = env().alerts().history();
    return static_cast<std::size_t>(
        std::count_if(history.begin() + static_cast<std::ptrdiff_t>(from), history.end(),
                      [&](const Alert& a) { return a.message.starts_with(start); }));
  }

  FullDisk disk_;  // made before the fixture opens the store, so the store is on it
};

TEST_F(SentOnAFullDiskTest, WhatWasSentIsStoredOnceThereIsRoomAndTheUserIsToldOnce) {
  struct Case {
    const char* name;
    bool storeOpens;  // false: the disk was full before the store could be opened
  };
  for (const Case c : {Case{"the store cannot grow", true}, Case{"the store cannot open", false}}) {
    SCOPED_TRACE(c.name);
    const auto before = delivered();
    const auto storedBefore = storedSent();
    const std::size_t alertsBefore = env().alerts().history().size();
    disk_.setFull(true);
    if (!c.storeOpens) {
      MainAppDelegate::shared().releaseStore();
      for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(MainAppDelegate::storeFile().string() + suffix);
      restart();
    }
    for (int i = 0; i < 3; ++i) send();
    std::multiset<std::string> sentNow;
    for (const auto& id : delivered())
      if (!before.count(id)) sentNow.insert(id);
    ASSERT_EQ(sentNow.size(), 3u) << "each reached the recipient";
    EXPECT_EQ(alertsSaying("Not enough disk space: messages cannot be stored", alertsBefore), 1u);
    EXPECT_EQ(alertsSaying("Could not save to data store", alertsBefore), 0u)
        << "the reason is the disk";

    restart();  // the run ends and the next begins while the disk is still full
    disk_.setFull(false);
    restart();
    std::multiset<std::string> storedNow;
    for (const auto& id : storedSent())
      if (!storedBefore.count(id)) storedNow.insert(id);
    EXPECT_EQ(storedNow, sentNow) << "every message sent, each once";
  }
}

}  // namespace
}  // namespace qn::test
