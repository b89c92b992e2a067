// ombrel-peer stands in for a service that never forgets: what it knew before a restart it
// knows after, from its state folder.
#include <gtest/gtest.h>

#include "../support/TestEnvironment.h"
#include "PeerServer.h"

namespace qn::test {
namespace {

// Builds options that point the peer at the given folder with keeping turned on. Both servers in
// the first test get the same folder, so the second one reads what the first one wrote.
peer::PeerOptions keptIn(const std::filesystem::path& dir) {
  peer::PeerOptions options;
  options.stateDir = dir;
  options.keepState = true;
  return options;
}

// The first server is filled inside a block so that it is destroyed before the second one opens
// the same folder. Every kind of state it held is then read back from the second server.
TEST(PeerRestartTest, AccountsRegistrationsFriendsAndMessagesOutliveARestart) {
  TestEnvironment env;
  const auto dir = env.dir() / "peer";
  peer::Account ann, bob;
  // IDs of four messages, each left in a different state: played, redacted, deleted, and
  // untouched.
  std::string played, redacted, deleted, waiting;
  {
    peer::PeerServer first(keptIn(dir));
    ann = first.state().createAccount();
    bob = first.state().createAccount();
    first.state().setPassword(ann.userID, "ann-pw");
    first.state().setPassword(bob.userID, "bob-pw");
    peer::MessageOptions options;
    options.senderName = "Bob";
    options.senderAddresses = {"email:bob@example.org"};
    options.groupID = "g1";
    options.location = peer::MessageLocation{48.5, 2.25, 10.0};
    // The audio is built with an explicit length of 7 so that its leading zero byte is kept; a
    // constructor taking a bare char pointer would stop at that byte. Reading it back intact after
    // the restart shows that binary bytes survive.
    played = first.state().storeMessage(ann.userID, bob.userID, std::string("\x00\x01speex", 7),
                                        options);
    redacted = first.state().storeMessage(ann.userID, bob.userID, "two");
    deleted = first.state().storeMessage(ann.userID, bob.userID, "three");
    waiting = first.state().storeMessage(ann.userID, bob.userID, "four");
    // The 3 passed here is read back after the restart as badgeAtPlay.
    ASSERT_TRUE(first.state().messages().markPlayed(ann.userID, played, 3));
    ASSERT_TRUE(first.state().messages().redact(redacted));
    ASSERT_TRUE(first.state().messages().markDeleted(ann.userID, deleted));
    first.state().contacts().registerContact(ann.userID, "name=Ann&address=email%3Aann%40x.org",
                                             1700000000000);
    first.state().contacts().registerContact(bob.userID, "name=Bob", 1700000000001);
    // Bob registers a second time. After the restart his registration must show the later name and
    // a count of 2, so repeats are counted rather than replaced.
    first.state().contacts().registerContact(bob.userID, "name=Bobby", 1700000000002);
    first.state().contacts().befriend(ann.userID, bob.userID, 3);
    first.state().contacts().registerToken(ann.userID, "0aff");
  }

  // This server starts only after `first` has left scope, so the state it sees can come only from
  // the folder.
  peer::PeerServer second(keptIn(dir));
  auto& state = second.state();
  EXPECT_TRUE(state.checkPassword(ann.userID, std::string("ann-pw")));
  EXPECT_TRUE(state.checkPassword(bob.userID, std::string("bob-pw")));
  // A password matches only its own account, not any account that exists.
  EXPECT_FALSE(state.checkPassword(ann.userID, std::string("bob-pw")));
  EXPECT_EQ(state.accountCount(), 2u);
  // IDs are compared as numbers through stoll. A new account must get an ID above the highest
  // known one, so the ID counter has to come back along with the accounts.
  EXPECT_GT(std::stoll(state.createAccount().userID), std::stoll(bob.userID))
      << "a new account never takes a known one's name";

  // The address went in percent-encoded inside the registration string. Finding Ann by its decoded
  // form shows the parsed registration was kept, not just the raw text.
  EXPECT_EQ(state.contacts().usersWithAddress("email:ann@x.org"),
            std::vector<std::string>{ann.userID});
  ASSERT_TRUE(state.contacts().registrationFor(bob.userID));
  EXPECT_EQ(state.contacts().registrationFor(bob.userID)->name, "Bobby");
  EXPECT_EQ(state.contacts().registrationFor(bob.userID)->count, 2);
  // The friendship was made as befriend(ann, bob, 3), and here it is read from Bob's side toward
  // Ann.
  EXPECT_EQ(state.contacts().trustLevel(bob.userID, ann.userID), 3);
  EXPECT_EQ(state.contacts().tokenFor(ann.userID), "0aff");

  auto first = state.messages().find(played);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->audio, std::string("\x00\x01speex", 7));
  EXPECT_EQ(first->sender, bob.userID);
  EXPECT_TRUE(first->played);
  EXPECT_EQ(first->badgeAtPlay, 3);
  EXPECT_EQ(first->options.senderName, "Bob");
  EXPECT_EQ(first->options.senderAddresses, std::vector<std::string>{"email:bob@example.org"});
  EXPECT_EQ(first->options.groupID, "g1");
  ASSERT_TRUE(first->options.location);
  EXPECT_EQ(first->options.location->lat, 48.5);
  EXPECT_EQ(first->options.location->accuracy, 10.0);
  EXPECT_TRUE(state.messages().find(redacted)->redacted);

  // Listing from timestamp 0 returns every message of Ann that is not deleted, in the order the
  // expected vector gives.
  auto listed = state.messages().messagesAfter(ann.userID, 0);
  std::vector<std::string> ids;
  for (const auto& m : listed) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{played, waiting, redacted})) << "deleted left out";

  // A message stored after the restart must neither reuse an old ID (the played flag would give
  // that away) nor get a timestamp at or before the last listed one.
  const auto next = state.storeMessage(ann.userID, bob.userID, "five");
  EXPECT_FALSE(state.messages().find(next)->played) << "a new ID, not an old message's";
  EXPECT_GT(state.messages().find(next)->timestamp, listed.back().timestamp);
}

// Without keepState the same folder is used but nothing carries over to the second server, and no
// state file is ever written.
TEST(PeerRestartTest, WithoutTheOptionNothingIsKept) {
  TestEnvironment env;
  peer::PeerOptions options;
  options.stateDir = env.dir() / "peer";
  {
    peer::PeerServer first(options);
    first.state().createAccount();
  }
  peer::PeerServer second(options);
  EXPECT_EQ(second.state().accountCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(options.stateDir / peer::kStateFileName));
}

}  // namespace
}  // namespace qn::test
