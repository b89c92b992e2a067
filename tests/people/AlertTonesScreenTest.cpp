// The alert tones screens: what each choice stores, plays and sends, the mode segment, and
// the tone list's check mark; and a group's tone chosen in the group editor.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Controllers/GroupDetailsViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/RingtonesViewController.h"
#include "GroupsFixture.h"
#include "platform/Config.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::test {
namespace {

// Builds the tones screen on top of GroupsFixture: a virtual audio backend on the test loop, a
// queue named "tones", an audio controller over the fixture's store, and two friends, u2 "Bo" and
// u3 "Cy", which become the screen's rows 0 and 1.
class AlertTonesScreen : public GroupsFixture {
 protected:
  void SetUp() override {
    GroupsFixture::SetUp();
    backend = std::make_unique<platform::audio::VirtualAudioBackend>(env().loop());
    queue = std::make_unique<OperationQueue>("tones", 1);
    // The controller takes the backend and queue by reference, so both are created first and must
    // outlive it.
    audio = std::make_unique<MessageAudioController>(*backend, *queue, context());
    storeFriend("u2", "Bo");
    storeFriend("u3", "Cy");
    screen = std::make_shared<RingtonesViewController>();
    screen->messageAudioController = audio.get();
    tonesNav = std::make_shared<ui::NavigationController>(screen);
    // The tones navigation goes in as tab 0 and the groups navigation as tab 1, which is the index
    // the group test selects.
    tabs->setViewControllers({tonesNav, nav});
    settleScreens();
  }
  void TearDown() override {
    // Lets any upload a test queued finish before the fixture's state is torn down.
    env().runUntil([] { return networkOpQueue().operationCount() == 0; });
    // The tone map is static, so a choice made in one test would otherwise carry into the next.
    MessageAudioController::userToSoundMap().clear();
    // Released in reverse order of creation: the controller still refers to the queue and backend,
    // so it goes before them.
    tonesNav.reset();
    screen.reset();
    audio.reset();
    queue.reset();
    backend.reset();
    GroupsFixture::TearDown();
  }
  // The sounds played since the last call.
  std::vector<std::string> played() {
    // Reads the backend's call log from `seen` onward and keeps the "sound " entries with their
    // six-character prefix cut off, so "sound tone7" is returned as "tone7".
    auto log = backend->callLog();
    std::vector<std::string> out;
    for (auto i = seen; i < log.size(); ++i)
      if (log[i].starts_with("sound ")) out.push_back(log[i].substr(6));
    // Each sound is reported once: the next call starts after this log entry.
    seen = log.size();
    return out;
  }
  RingtoneSelectController* picker() {
    // Null while the tones screen itself, or any other screen, is on top.
    return dynamic_cast<RingtoneSelectController*>(tonesNav->topViewController());
  }
  std::optional<std::string> sentAlerts() {
    // Gives nullopt when the network queue does not drain, and also when the peer holds no alert
    // fields under "100001".
    if (!env().runUntil([] { return networkOpQueue().operationCount() == 0; })) return {};
    auto fields = peer().state().preferences().alertsFor("100001");
    if (!fields) return std::nullopt;
    std::string text;
    // Joins the fields as key=value pairs with "&", e.g. sid_ tone1.caf and sid_u2 tone7.caf give
    // "sid_=tone1.caf&sid_u2=tone7.caf".
    for (const auto& [k, v] : *fields) text += (text.empty() ? "" : "&") + k + "=" + v;
    return text;
  }
  Dictionary mapOnDisk() {
    std::ifstream in(Config::shared().dataDir() / "usersounds.plist");
    std::stringstream text;
    text << in.rdbuf();
    // A missing, unparsable or non-dictionary file (parsing is capped at 1 << 20 bytes) yields an
    // empty dictionary, so a later at() on it throws and fails the test.
    auto value = parsePropertyList(text.str(), 1 << 20);
    return value && value->dictionary() ? *value->dictionary() : Dictionary{};
  }

  std::unique_ptr<platform::audio::VirtualAudioBackend> backend;
  std::unique_ptr<OperationQueue> queue;
  std::unique_ptr<MessageAudioController> audio;
  std::shared_ptr<RingtonesViewController> screen;
  std::shared_ptr<ui::NavigationController> tonesNav;
  // Index of the first call-log entry that played() has not yet returned.
  std::size_t seen = 0;
};

TEST_F(AlertTonesScreen, FriendChoicesAreStoredPlayedAndSent) {
  // Default tone 1 is "Chime": it names the picker's row 0 and is uploaded as sid_=tone1.caf next
  // to each friend's tone.
  UserDefaults::standard().setInteger(kTonesDefaultIndexKey, 1);
  auto& table = screen->tableView();
  ASSERT_EQ(table.numberOfSections(), 1);
  ASSERT_EQ(table.numberOfRows(0), 2);
  EXPECT_EQ(table.cell({0, 0}).detailText, "");
  table.userSelectedRow({0, 0});
  settleScreens();
  ASSERT_NE(picker(), nullptr);
  EXPECT_EQ(picker()->title(), "Bo");
  EXPECT_EQ(picker()->currentSelectedIndex, 0);
  EXPECT_EQ(picker()->tableView().cell({0, 0}).accessory, ui::CellAccessory::Checkmark);
  // What Bo's messages play: the default tone, named, not tone 0's own sound.
  EXPECT_EQ(picker()->tableView().cell({0, 0}).text, "Default (Chime)");
  EXPECT_EQ(picker()->tableView().cell({0, 1}).text, "Chime");
  EXPECT_EQ(picker()->tableView().scrollCount(), 0) << "no tone of its own: no scroll";

  // Row 7 plays tone7, moves the check mark, stores 7 under u2 and uploads sid_u2=tone7.caf.
  picker()->tableView().userSelectedRow({0, 7});
  EXPECT_EQ(played(), (std::vector<std::string>{"tone7"}));
  EXPECT_EQ(picker()->tableView().cell({0, 7}).accessory, ui::CellAccessory::Checkmark);
  EXPECT_EQ(mapOnDisk().at("u2").int64Value(), 7);
  EXPECT_EQ(sentAlerts(), "sid_=tone1.caf&sid_u2=tone7.caf");
  EXPECT_EQ(screen->tableView().cell({0, 0}).detailText,
            RingtoneSelectController::toneNameForIndex(7));

  // Tone 0: stored as 0, nothing played, no name shown, left out of the upload.
  picker()->tableView().userSelectedRow({0, 0});
  EXPECT_TRUE(played().empty());
  EXPECT_EQ(mapOnDisk().at("u2").int64Value(), 0);
  EXPECT_EQ(screen->tableView().cell({0, 0}).detailText, "");
  EXPECT_EQ(sentAlerts(), "sid_=tone1.caf");
}

TEST_F(AlertTonesScreen, TheDefaultToneIsAUserDefault) {
  // Through the default-sound button, the choice goes to kTonesDefaultIndexKey and not to the
  // per-user map.
  screen->selectDefaultSoundButton().tap();
  settleScreens();
  ASSERT_NE(picker(), nullptr);
  EXPECT_EQ(picker()->tableView().cell({0, 0}).text, "Quindar Beep") << "as the default, tone 0";
  picker()->tableView().userSelectedRow({0, 12});
  EXPECT_EQ(played(), (std::vector<std::string>{"tone12"}));
  EXPECT_EQ(UserDefaults::standard().integerForKey(kTonesDefaultIndexKey), 12);
  EXPECT_EQ(sentAlerts(), "sid_=tone12.caf");
  picker()->tableView().userSelectedRow({0, 0});
  EXPECT_TRUE(played().empty());
  EXPECT_EQ(UserDefaults::standard().integerForKey(kTonesDefaultIndexKey), 0);
}

TEST_F(AlertTonesScreen, OfflineAChoiceIsKeptButNotSent) {
  // Forcing the network to unreachable: the choice is still written to disk, an alert is shown,
  // and nothing is queued or sent.
  Reachability::shared().setOverride(Reachability::Status::NotReachable);
  // Row 1 is Cy, so the choice is stored under u3.
  screen->tableView().userSelectedRow({0, 1});
  settleScreens();
  ASSERT_NE(picker(), nullptr);
  picker()->tableView().userSelectedRow({0, 3});
  EXPECT_EQ(mapOnDisk().at("u3").int64Value(), 3);
  EXPECT_FALSE(env().alerts().history().empty());
  EXPECT_EQ(networkOpQueue().operationCount(), 0u);
  EXPECT_TRUE(peer().requests().forPath("ptt/UpdateAlerts").empty());
}

TEST_F(AlertTonesScreen, TheModeSegmentPlaysOnlyWhenTheUserPicks) {
  UserDefaults::standard().setInteger(kTonesModeKey, 1);
  UserDefaults::standard().setInteger(kTonesDefaultIndexKey, 4);
  // Pushing and popping another screen makes the tones screen appear again, so it reads the stored
  // mode 1.
  tonesNav->pushViewController(std::make_shared<ui::ViewController>(), false);
  tonesNav->popViewController(false);
  settleScreens();
  EXPECT_EQ(screen->selectIncomingSoundMode().selectedIndex(), 1);
  EXPECT_TRUE(played().empty()) << "appearing selects the stored mode silently";
  struct Row {
    int mode;
    std::vector<std::string> sounds;
  };
  // Tapping the segment already shown plays its tone again.
  for (const Row& r : {Row{1, {"tone4"}}, Row{0, {"quindar"}}, Row{0, {"quindar"}}, Row{2, {}},
                       Row{1, {"tone4"}}, Row{0, {"quindar"}}}) {
    SCOPED_TRACE(r.mode);
    screen->selectIncomingSoundMode().userSelected(r.mode);
    EXPECT_EQ(played(), r.sounds);
    EXPECT_EQ(UserDefaults::standard().integerForKey(kTonesModeKey), r.mode);
  }
}

TEST_F(AlertTonesScreen, AGroupsToneIsChosenInTheEditorUnderItsID) {
  // A group "*g" with Bo as a member, so its tone is stored under its ID and not a user's.
  storeGroup("*g", "Choir", 1, {{"u2", "Bo"}});
  // Tab 1 is the groups navigation set up in SetUp; the list is loaded and refreshed before its
  // first row is tapped.
  tabs->setSelectedIndex(1);
  list->view();
  list->refreshData();
  list->tableView().userSelectedRow({0, 0});
  settleScreens();
  auto* editor = dynamic_cast<GroupDetailsViewController*>(nav->topViewController());
  ASSERT_NE(editor, nullptr);
  // The editor is given the audio controller only after it is on screen, before its tone button is
  // used.
  editor->messageAudioController = audio.get();
  // Without a tone of its own the group plays its senders' tones: the button says so.
  EXPECT_EQ(editor->ringtoneButton().currentTitle(), "Sender's Tone");
  editor->ringtoneButton().tap();
  settleScreens();
  auto* tones = dynamic_cast<RingtoneSelectController*>(nav->topViewController());
  ASSERT_NE(tones, nullptr);
  EXPECT_EQ(tones->tableView().cell({0, 0}).text, "Sender's Tone");
  EXPECT_EQ(tones->tableView().cell({0, 0}).accessory, ui::CellAccessory::Checkmark);
  tones->tableView().userSelectedRow({0, 9});
  EXPECT_EQ(played(), (std::vector<std::string>{"tone9"}));
  EXPECT_EQ(mapOnDisk().at("*g").int64Value(), 9);
  // Unlike a friend's upload, this one carries only the group's field.
  EXPECT_EQ(sentAlerts(), "sid_*g=tone9.caf");
  nav->popViewController(false);
  settleScreens();
  EXPECT_EQ(nav->topViewController(), editor)
      << "the tone list covered the editor, it did not close it";
  EXPECT_EQ(editor->ringtoneButton().currentTitle(), RingtoneSelectController::toneNameForIndex(9));
  // Choosing the tone sends alerts only and does not send the group itself again.
  EXPECT_TRUE(peer().requests().forPath("ptt/UpdateGroup").empty());
  editor->ringtoneButton().tap();
  settleScreens();
  tones = dynamic_cast<RingtoneSelectController*>(nav->topViewController());
  ASSERT_NE(tones, nullptr);
  // Row 0 clears the group's tone, so the button returns to "Sender's Tone".
  tones->tableView().userSelectedRow({0, 0});
  EXPECT_EQ(editor->ringtoneButton().currentTitle(), "Sender's Tone");
}

}  // namespace
}  // namespace qn::test
