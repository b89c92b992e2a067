// The groups list and the groups download: which reply entries become groups, what each
// reply status means for the shared network queue, picking a group as the recipient, and
// deleting one on this device only.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Controllers/GroupDetailsViewController.h"
#include "Controllers/GroupDraft.h"
#include "GroupsFixture.h"
#include "Operations/GetGroupsOperation.h"

namespace qn::test {
namespace {

using Outcome = GetGroupsOperation::Outcome;

// A picker delegate that records, in order, every contact the list hands over.
class Chooser : public QNContactPickerControllerDelegate {
 public:
  void contactPickerController(ui::ViewController&, const Contact& contact) override {
    chosen.push_back(contact);
  }
  std::vector<Contact> chosen;
};

// Adds loops that turn the main loop while moving virtual time forward, plus counters over the
// peer's requests and the network queue.
class Groups : public GroupsFixture {
 protected:
  // Moves virtual time on, a quarter second a turn, up to `seconds`, until `done`. The queue
  // and the peer work in real time: once the virtual budget is spent, the loop keeps turning
  // (time standing still) until they catch up, for up to a minute on a busy machine.
  bool pumpUntil(const std::function<bool()>& done, int seconds = 60) {
    // The real-time deadline is fixed once, a minute after the call.
    const auto realLimit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Each of the first seconds*4 turns advances 250 ms; with the default 60 that is 240 turns and
    // 60 virtual seconds. After that, time stands still and only the real deadline ends the wait.
    for (int i = 0; !done(); ++i) {
      // Fails only when both the virtual budget and the real minute are spent.
      if (i >= seconds * 4 && std::chrono::steady_clock::now() > realLimit) return false;
      env().loop().runPending();
      if (i < seconds * 4) env().loop().advance(std::chrono::milliseconds(250));
      // The short real sleep gives the queue's workers and the peer time to run between turns.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Lets `seconds` of virtual time pass, a quarter second a turn.
  void passTime(int seconds) {
    // Always makes exactly seconds*4 turns with no condition; passTime(30) makes 120 turns.
    for (int i = 0; i < seconds * 4; ++i) {
      env().loop().runPending();
      env().loop().advance(std::chrono::milliseconds(250));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Counts every GetGroups request, including failed ones.
  std::size_t downloads() { return peer().requests().forPath("ptt/GetGroups").size(); }
  bool queueIdle() { return networkOpQueue().operationCount() == 0; }
};

TEST_F(Groups, DownloadStoresOnlyCompleteNewEntries) {
  // A group already stored under an ID that the reply also carries.
  storeGroup("*kept", "Local", 0, {{"x", "X"}});
  const std::string xml = R"(<root>
    <UserInfo><name>Solo</name><privateGroup><groupID>*solo</groupID><isPublic>true</isPublic>
      <members><Contact userID="a" name="A"/></members></privateGroup></UserInfo>
    <UserInfo><name>Server</name><privateGroup><groupID>*kept</groupID><isPublic>true</isPublic>
      <members><Contact userID="a" name="A"/><Contact userID="b" name="B"/></members></privateGroup></UserInfo>
    <UserInfo><name>Hikers</name><privateGroup><groupID>*hike</groupID><isPublic>TRUE</isPublic>
      <members><Contact userID="a" name="A"/><Contact userID="b"/></members></privateGroup></UserInfo>
    <UserInfo><name>Choir</name><privateGroup><groupID>$pub</groupID><isPublic>true</isPublic>
      <members><Contact userID="a" name="A"/><Contact userID="c" name="C"/></members></privateGroup></UserInfo>
    <UserInfo><name>Nil</name><privateGroup><groupID>(null)</groupID><isPublic>true</isPublic>
      <members><Contact userID="a" name="A"/><Contact userID="b" name="B"/></members></privateGroup></UserInfo>
    <UserInfo><name>Bare</name><privateGroup><groupID>*bare</groupID></privateGroup></UserInfo>
    <UserInfo><name>Loose</name></UserInfo>
  </root>)";
  // Only *hike and $pub are new and complete, so 2 are stored. *solo has one Contact, *kept is
  // already stored, "(null)" is not taken as an ID, *bare has no members and Loose has no
  // privateGroup.
  EXPECT_EQ(GetGroupsOperation::storeGroupsFromXML(xml, context()), 2);
  // The call only inserts into the context, while `saved` reads a fresh one, so the context is
  // saved first.
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  EXPECT_EQ(saved("*solo"), std::nullopt) << "one Contact is not a group";
  EXPECT_EQ(saved("*kept"), (SavedGroup{"Local", 0, {"x"}})) << "stored groups stay as they are";
  // *solo is dropped for having a single Contact, yet *hike keeps only one member. The size check
  // therefore counts Contact entries before nameless ones are dropped.
  EXPECT_EQ(saved("*hike"), (SavedGroup{"Hikers", 0, {"a"}}))
      << "\"TRUE\" is private; a Contact without a name is no member";
  EXPECT_EQ(saved("$pub"), (SavedGroup{"Choir", 1, {"a", "c"}}));
  EXPECT_EQ(saved("(null)"), std::nullopt);
  EXPECT_EQ(saved("*bare"), std::nullopt);
  // Unparseable input stores nothing and returns 0.
  EXPECT_EQ(GetGroupsOperation::storeGroupsFromXML("not xml", context()), 0);
}

TEST_F(Groups, ReplyStatusDecidesBetweenDoneRetryAndGivingUp) {
  struct Row {
    int code;
    bool body;
    Outcome outcome;
  };
  // 404 and 200 with a body end the download; 200 without a body, no reply (0), 5xx and 429 retry;
  // the other 4xx codes give up.
  for (const Row& r : {Row{404, false, Outcome::Done}, Row{200, true, Outcome::Done},
                       Row{200, false, Outcome::Retry}, Row{0, false, Outcome::Retry},
                       Row{500, true, Outcome::Retry}, Row{503, false, Outcome::Retry},
                       Row{429, false, Outcome::Retry}, Row{400, true, Outcome::GiveUp},
                       Row{403, false, Outcome::GiveUp}, Row{410, false, Outcome::GiveUp}}) {
    SCOPED_TRACE(fmt::format("status {} body {}", r.code, r.body));
    EXPECT_EQ(GetGroupsOperation::outcomeForStatus(r.code, r.body), r.outcome);
  }
}

TEST_F(Groups, AServerFaultFreesTheQueueAndAFreshDownloadFollows) {
  peer().state().directory.addGroup(
      {"*g1", "Hikers", false, false, 0, 0, 0, "100001", true, {"u2"}});
  // The request's own retry meets the second fault.
  peer().faults().push("ptt/GetGroups", peer::Fault::status(500));
  // Two faults are queued, so the first attempt and its one retry both get 500.
  peer().faults().push("ptt/GetGroups", peer::Fault::status(500));
  networkOpQueue().addOperation(std::make_shared<GetGroupsOperation>());
  // Once both attempts fail, the operation leaves the shared queue: two requests and an idle
  // queue.
  ASSERT_TRUE(pumpUntil([&] { return downloads() == 2 && queueIdle(); }));
  // A failed download stores nothing.
  EXPECT_EQ(saved("*g1"), std::nullopt);
  // Five seconds on, a new download runs and stores the group.
  ASSERT_TRUE(pumpUntil([&] { return saved("*g1").has_value(); }));
  // Exactly one more request is made, and it succeeds.
  EXPECT_EQ(downloads(), 3u);
  EXPECT_EQ(saved("*g1"), (SavedGroup{"Hikers", 1, {"100001", "u2"}}));
}

TEST_F(Groups, ARefusalIsNotRetried) {
  peer().faults().setStanding("ptt/GetGroups", peer::Fault::status(403));
  networkOpQueue().addOperation(std::make_shared<GetGroupsOperation>());
  // A refusal ends the operation after one request, leaving the queue idle.
  ASSERT_TRUE(pumpUntil([&] { return downloads() == 1 && queueIdle(); }));
  // Thirty virtual seconds pass, far longer than the five-second wait the previous test sees
  // before a fresh download, and still no request follows.
  passTime(30);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_TRUE(queueIdle());
}

TEST_F(Groups, PickingAGroupHandsItOverUnlessItIsEmpty) {
  storeGroup("*empty", "Empty", 0, {});
  storeGroup("*full", "Full", 1, {{"u2", "Bo"}});
  auto chooser = std::make_shared<Chooser>();
  // Picking mode: selecting a row hands the group to contactPickerDelegate instead of opening the
  // editor.
  list->selectable = true;
  list->editable = false;
  list->contactPickerDelegate = chooser;
  list->refreshData();
  auto& table = list->tableView();
  ASSERT_EQ(table.numberOfRows(0), 2);
  // Group rows show the group image.
  EXPECT_EQ(table.cell({0, 0}).imageName, "trustgroup.png");
  // Picking an empty group raises an alert and hands nothing over.
  table.userSelectedRow({0, 0});  // "Empty" sorts first
  EXPECT_TRUE(chooser->chosen.empty());
  EXPECT_EQ(alertTexts(), (std::vector<std::string>{"This group is empty."}));
  table.userSelectedRow({0, 1});
  ASSERT_EQ(chooser->chosen.size(), 1u);
  EXPECT_EQ(chooser->chosen[0].userID, "*full");
  EXPECT_EQ(chooser->chosen[0].name, "Full");
  // The handed-over Contact carries the group's ID and name and is marked as a group.
  EXPECT_TRUE(chooser->chosen[0].isGroup);
}

TEST_F(Groups, DeletingARowRemovesTheGroupOnThisDeviceOnly) {
  storeGroup("*g", "Gone", 0, {{"u2", "Bo"}});
  list->refreshData();
  list->tableView().userDeletedRow({0, 0});
  EXPECT_EQ(saved("*g"), std::nullopt);
  // No request of any kind reached the peer.
  EXPECT_TRUE(peer().requests().entries().empty());
}

TEST_F(Groups, TheAddButtonOpensANewUnstoredGroup) {
  list->view();
  settleScreens();
  ASSERT_TRUE(list->navigationItem().right);
  // The list's right bar button is its add button.
  list->navigationItem().right->action();
  settleScreens();
  auto* editor = dynamic_cast<GroupDetailsViewController*>(nav->topViewController());
  ASSERT_NE(editor, nullptr);
  const std::string& id = editor->draft().groupID;
  // The checks pin the ID's length, prefix and hyphens, and each new draft gets a different ID, as
  // the last check shows.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[0], '*');
  EXPECT_EQ(std::count(id.begin(), id.end(), '-'), 3);
  EXPECT_EQ(saved(id), std::nullopt);
  EXPECT_NE(GroupDraft::newGroup().groupID, id);
}

}  // namespace
}  // namespace qn::test
