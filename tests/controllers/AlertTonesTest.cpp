// The tone before a new message: which sound for which mode and map entry, when none is
// played at all, and the per-user map in "usersounds.plist".
#include <gtest/gtest.h>

#include <fstream>

#include "PlaybackFixture.h"
#include "platform/Config.h"
#include "platform/PropertyList.h"

namespace qn::test {
namespace {

class AlertTonesTest : public PlaybackFixture {
 protected:
  static std::filesystem::path mapFile() { return Config::shared().dataDir() / "usersounds.plist"; }

  // The sound the beep for `userID` played, or "" for none.
  std::string beepFor(const std::string& userID) {
    const auto before = backend().callLog().size();
    controller().playMessageBeepForUserID(userID);
    auto log = backend().callLog();
    for (auto i = before; i < log.size(); ++i)
      if (log[i].starts_with("sound ")) return log[i].substr(6);
    return "";
  }
};

TEST_F(AlertTonesTest, ToneDecisionTable) {
  ASSERT_TRUE(writeFileAtomically(
      mapFile().string(),
      propertyListXML(Value(Dictionary{{"chosen", 5}, {"zero", 0}, {"damaged", 99}}))));
  enum Condition { kNone, kBluetooth, kOtherAudio };
  struct Row {
    const char* name;
    int mode;
    const char* user;
    int defaultIndex;
    Condition condition;
    const char* sound;
  };
  const Row rows[] = {
      {"default beep for everyone", 0, "chosen", 4, kNone, "quindar"},
      {"per user: own tone", 1, "chosen", 4, kNone, "prev5"},
      {"per user: none chosen gets the default", 1, "absent", 4, kNone, "prev4"},
      {"per user: 0 is the default", 1, "zero", 4, kNone, "prev4"},
      {"per user: out of range is the default", 1, "damaged", 4, kNone, "prev4"},
      {"per user: default 0 is quindar", 1, "absent", 0, kNone, "quindar"},
      {"no tones", 2, "chosen", 4, kNone, ""},
      {"bluetooth headset", 1, "chosen", 4, kBluetooth, ""},
      {"bluetooth headset, default beep", 0, "chosen", 4, kBluetooth, ""},
      {"other audio playing", 1, "chosen", 4, kOtherAudio, ""},
  };
  auto& d = UserDefaults::standard();
  for (const Row& row : rows) {
    d.setInteger("tones_mode", row.mode);
    d.setInteger("tones_defaultidx", row.defaultIndex);
    d.setBool("bluetooth_allowed", row.condition == kBluetooth);
    auto& script = backend().script();
    script.route = row.condition == kBluetooth ? platform::audio::kRouteBluetoothHeadset
                                               : platform::audio::kRouteSpeaker;
    script.otherAudio = row.condition == kOtherAudio;
    controller().audioSession().wakeup();  // the session notes other programs' audio here
    EXPECT_EQ(beepFor(row.user), row.sound) << row.name;
  }
}

TEST_F(AlertTonesTest, NoToneDuringAnInterruption) {
  UserDefaults::standard().setInteger("tones_mode", 0);
  backend().virtualSession().injectInterruption(true);
  env().loop().runPending();
  EXPECT_EQ(beepFor("u2"), "");
  backend().virtualSession().injectInterruption(false);
  env().loop().runPending();
  EXPECT_EQ(beepFor("u2"), "quindar");
}

TEST_F(AlertTonesTest, TheMapIsReadOnceAndWrittenWhole) {
  // No file: an empty map, and everyone gets the default tone.
  EXPECT_TRUE(MessageAudioController::userToSoundMap().empty());
  UserDefaults::standard().setInteger("tones_defaultidx", 9);
  EXPECT_EQ(MessageAudioController::soundIndexForUserID("u2"), 9);

  // The tone screens change the shared map in place and write it back.
  MessageAudioController::userToSoundMap()["u2"] = 17;
  MessageAudioController::userToSoundMap()["group-1"] = 3;
  ASSERT_TRUE(MessageAudioController::writeUserToSoundMap());
  EXPECT_EQ(std::filesystem::status(mapFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ifstream in(mapFile());
  std::string xml((std::istreambuf_iterator<char>(in)), {});
  auto stored = parsePropertyList(xml);
  ASSERT_TRUE(stored && stored->dictionary());
  EXPECT_EQ(*stored->dictionary(), (Dictionary{{"group-1", 3}, {"u2", 17}}));
  EXPECT_EQ(MessageAudioController::soundIndexForUserID("u2"), 17);

  // Read once: a change of the file is not seen by this process.
  ASSERT_TRUE(writeFileAtomically(mapFile().string(), "not a property list"));
  EXPECT_EQ(MessageAudioController::soundIndexForUserID("u2"), 17);
}

// A group's own tone plays before its messages; a group without one gets the sender's.
TEST_F(AlertTonesTest, GroupMessagesPlayTheGroupsToneFirst) {
  UserDefaults::standard().setInteger("tones_mode", 1);
  MessageAudioController::userToSoundMap()["*g"] = 7;
  MessageAudioController::userToSoundMap()["u2"] = 3;
  struct Row {
    const char *id, *group, *tone;
  };
  for (const Row& r : {Row{"G1", "*g", "tone prev7"}, Row{"G2", "*h", "tone prev3"}}) {
    SCOPED_TRACE(r.id);
    timeline.clear();
    // Talking to the group: its messages play as they come.
    UserDefaults::standard().setString("quarnel_recipient_userid", r.group);
    storeMessage(r.id, "u2", stream(400, 10), std::string(r.group));
    receive(r.id);
    ASSERT_TRUE(playedOut(r.id));
    const std::vector<std::string> expected{r.tone, std::string("start ") + r.id};
    ASSERT_GE(timeline.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(timeline.begin(), timeline.begin() + 2), expected);
  }
}

TEST_F(AlertTonesTest, OneSoundLoadedAtATime) {
  EXPECT_EQ(controller().loadedSound(), std::make_pair(-1, -1));
  controller().playSoundAtIndex(12, false);
  controller().playSoundAtIndex(12, true);
  controller().playSoundAtIndex(0, true);
  controller().playSoundAtIndex(40, false);  // out of range: the default tone
  controller().playSoundNamed("recstop");
  controller().playSoundNamed("no-such-sound");
  auto log = backend().callLog();
  std::vector<std::string> sounds;
  for (const auto& line : log)
    if (line.starts_with("sound ")) sounds.push_back(line.substr(6));
  EXPECT_EQ(sounds,
            (std::vector<std::string>{"tone12", "prev12", "quindar", "quindar", "recstop"}));
  EXPECT_EQ(controller().loadedSound(), std::make_pair(-1, -1));  // the missing one freed it
  controller().playSoundNamed("recstart");
  EXPECT_EQ(controller().loadedSound(), std::make_pair(0, 2));
  controller().disposePreviousSound();
  EXPECT_EQ(controller().loadedSound(), std::make_pair(-1, -1));
}

// Every sound the app plays by name is installed: a missing file is silence, not an error.
TEST_F(AlertTonesTest, EverySoundPlayedByNameIsInstalled) {
  const char* named[] = {
      "quarnalert_reject", "recstart", "recstop", "quindar", "chip2", "chip3", "rband3", "coin3"};
  for (const char* name : named) {
    SCOPED_TRACE(name);
    const auto before = backend().callLog().size();
    controller().playSoundNamed(name);
    const auto log = backend().callLog();
    ASSERT_GT(log.size(), before);
    EXPECT_EQ(log.back(), std::string("sound ") + name);
  }
}

}  // namespace
}  // namespace qn::test
