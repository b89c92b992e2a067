#pragma once
// The groups screens on a signed-in profile against the peer: the Groups tab in the window,
// groups stored as the download would, and what the store holds once saved (read through a
// fresh context, so unsaved drafts never count).
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Classes/QNFriend.h"
#include "Classes/QNGroup.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/QNUIUtils.h"
#include "Controllers/GroupsViewController.h"
#include "Controllers/ScreenRequest.h"
#include "PeopleFixture.h"
#include "platform/ui/NavigationController.h"

namespace qn::test {

struct SavedGroup {
  std::string name;
  std::int64_t options = 0;
  std::set<std::string> members;
  bool operator==(const SavedGroup&) const = default;
};

class GroupsFixture : public PeopleFixture {
 protected:
  void SetUp() override {
    PeopleFixture::SetUp();
    list = std::make_shared<GroupsViewController>();
    nav = std::make_shared<ui::NavigationController>(list);
    tabs->setViewControllers({nav});
    env().alerts().setAutoAnswer(0);
  }
  void TearDown() override {
    env().runUntil([] { return networkOpQueue().operationCount() == 0; });
    // The lists watch the main context: gone before the store is.
    tabs->setViewControllers({});
    // An editor left by the step above may still be sending its group.
    env().runUntil([] { return screenRequestQueue().operationCount() == 0; });
    env().loop().runPending();
    nav.reset();
    list.reset();
    PeopleFixture::TearDown();
  }

  store::ObjectContext& context() { return *MainAppDelegate::shared().managedObjectContext(); }

  QNGroup* storeGroup(const std::string& id, const std::string& name, std::int64_t options,
                      const std::vector<std::pair<std::string, std::string>>& members) {
    auto* group = context().insert<QNGroup>();
    group->setGroupID(id);
    group->setName(name);
    group->setOptions(options);
    for (const auto& [userID, memberName] : members) {
      auto* m = context().insert<QNGroupMember>();
      m->setUserID(userID);
      m->setName(memberName);
      m->setGroup(group);
    }
    EXPECT_TRUE(MainAppDelegate::saveContext(&context()));
    return group;
  }

  void storeFriend(const std::string& userID, const std::string& name) {
    auto* f = context().insert<QNFriend>();
    f->setUserID(userID);
    f->setName(name);
    f->setTrustLevel(4);
    Contact c;
    c.userID = userID;
    c.name = name;
    f->setContact(c);
    EXPECT_TRUE(MainAppDelegate::saveContext(&context()));
  }

  // The group as saved in the store; none when it is not there.
  std::optional<SavedGroup> saved(const std::string& id) {
    store::ObjectContext fresh(MainAppDelegate::shared().persistentStoreCoordinator());
    auto* group = MainAppDelegate::fetchGroupByID(id, fresh);
    if (!group) return std::nullopt;
    SavedGroup out{group->name().value_or(""), group->options(), {}};
    for (auto* m : group->members()) out.members.insert(m->userID().value_or(""));
    return out;
  }

  std::vector<std::string> alertTexts() {
    std::vector<std::string> out;
    for (const auto& a : env().alerts().history()) out.push_back(a.message);
    return out;
  }

  // Lets pushes, presentations and fades finish.
  void settleScreens() {
    env().loop().runPending();
    env().loop().advance(std::chrono::milliseconds(400));
  }
  // Waits for `count` "ptt/UpdateGroup" exchanges and their outcome on the main thread.
  void waitForUploads(std::size_t count) {
    ASSERT_TRUE(env().runUntil([&] {
      std::size_t done = 0;
      for (const auto& r : peer().requests().forPath("ptt/UpdateGroup")) done += r.finished;
      return done >= count;
    }));
    ASSERT_TRUE(env().runUntil([&] { return QNUIUtils::overlayFor(*window) == nullptr; }));
    settleScreens();
  }
  std::vector<std::string> uploadBodies() { return peer().state().directory.groupUpdates(); }

  std::shared_ptr<GroupsViewController> list;
  std::shared_ptr<ui::NavigationController> nav;
};

}  // namespace qn::test
