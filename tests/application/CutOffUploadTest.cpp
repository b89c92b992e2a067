// A run killed anywhere on a sent message's way from the service's acceptance into the
// history: the next start mends what can be mended (the message in the history, nothing left
// in its folders) and warns only when the message is missing from the history.
#include <algorithm>
#include <fstream>

#include "Classes/MainAppDelegate.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/UnsavedSentMessages.h"
#include "LaunchFixture.h"
#include "Operations/UploadMark.h"
#include "platform/Config.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CutOffUploadTest : public test::LaunchFixture {
 protected:
  void SetUp() override {
    auto& defaults = UserDefaults::standard();
    defaults.setBool("quarnel_completed_setup", true);
    defaults.setBool("quarnel_notice_terms2", true);
    delegate().setAudioBackend(std::make_shared<platform::audio::VirtualAudioBackend>(env.loop()));
  }
  void TearDown() override {
    delegate().releaseStore();
    delegate().setAudioBackend(nullptr);
  }

  static fs::path marks() { return Config::shared().dataDir() / "uploads-under-way"; }
  static fs::path keptDir() { return UnsavedSentMessages::profileFolder(); }

  // A mark as a run cut off leaves it: made (and labelled) by the upload's own class, and kept
  // past the end that would clear it.
  static void leaveMark(const std::optional<std::string>& acceptedID) {
    const auto aside = Config::shared().dataDir() / "marks-aside";
    fs::create_directories(aside);
    const auto before = namesIn(marks());
    {
      UploadMark mark;
      if (acceptedID) mark.accepted(*acceptedID);
      for (const auto& name : namesIn(marks()))
        if (std::find(before.begin(), before.end(), name) == before.end())
          fs::create_hard_link(marks() / name, aside / name);
    }
    for (const auto& name : namesIn(aside)) fs::rename(aside / name, marks() / name);
  }

  // What is left of kept messages in their folder.
  static std::vector<std::string> sentFilesLeft() {
    auto names = namesIn(keptDir());
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("sent-"); });
    return names;
  }

  static SentMessage message(const std::string& id) {
    Contact bob;
    bob.name = "Bob";
    bob.userID = "bob";
    return {.messageID = id,
            .recipient = bob,
            .timestampMs = 1'700'000'000'000,
            .audioType = "audio/x-speex",
            .audio = Bytes{4, 1, 2, 3, 4, 0}};
  }

  // As the main thread stores a sent message.
  void store(const SentMessage& m) {
    auto* context = delegate().managedObjectContext();
    auto* stored = context->insert<QNMessage>();
    stored->setMessageID(m.messageID);
    stored->setOriginated(true);
    auto* audio = context->insert<QNMessageAudio>();
    audio->setMessageID(m.messageID);
    audio->setAudioData(m.audio);
    stored->setAudio(audio);
    ASSERT_TRUE(MainAppDelegate::saveContext(context));
    delegate().releaseStore();
  }

  // The next run: its start, then becoming active, which stores the kept messages.
  bool startAndWarn() {
    const auto alertsBefore = env.alerts().history().size();
    delegate().releaseStore();
    delegate().didFinishLaunchingWithOptions({});
    if (auto* coordinator = delegate().messageAudioController())
      coordinator->appDidBecomeActive({});
    env.turnOnce();
    const auto& history = env.alerts().history();
    return std::any_of(history.begin() + static_cast<std::ptrdiff_t>(alertsBefore), history.end(),
                       [](const Alert& a) { return a.message.starts_with("Previously"); });
  }

  // The audio of each stored message of that ID.
  std::vector<Bytes> history(const std::string& id) {
    std::vector<Bytes> found;
    for (auto* m : delegate().managedObjectContext()->fetch(
             store::FetchRequest<QNMessage>(store::Predicate::eq("messageID", id))))
      found.push_back(m->audio() ? m->audio()->audioData().value_or(Bytes()) : Bytes());
    return found;
  }
};

// Each row is where the kill fell, in the order of the steps: the upload marked, the service's
// acceptance marked on it, the message's file written (a temporary, then renamed), the mark
// cleared, the message stored, its file removed.
TEST_F(CutOffUploadTest, TheNextStartMendsWhatAKillLeftAndWarnsOnlyOfAMissingMessage) {
  enum class Mark { None, UnderWay, Accepted };
  enum class File { None, EmptyTemporary, HalfTemporary, WholeTemporary, InPlace };
  struct Row {
    const char* name;
    Mark mark;
    File file;
    bool stored;
    bool anotherCutOffUnanswered;
    bool warned, inHistory;
  };
  // clang-format off
  const Row rows[] = {
      {"before the service answered", Mark::UnderWay, File::None, false, false, true, false},
      {"accepted, before its file", Mark::Accepted, File::None, false, false, true, false},
      {"its file made, nothing in it", Mark::Accepted, File::EmptyTemporary, false, false, true, false},
      {"its file cut short", Mark::Accepted, File::HalfTemporary, false, false, true, false},
      {"its file written, not renamed", Mark::Accepted, File::WholeTemporary, false, false, false, true},
      {"its file in place, the mark not cleared", Mark::Accepted, File::InPlace, false, false, false, true},
      {"the mark cleared, not stored", Mark::None, File::InPlace, false, false, false, true},
      {"stored, its file not removed", Mark::None, File::InPlace, true, false, false, true},
      {"stored without a file, the mark not cleared", Mark::Accepted, File::None, true, false, false, true},
      {"its file written, another upload before its answer", Mark::Accepted, File::WholeTemporary, false, true, true, true},
  };
  // clang-format on
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto& name : sentFilesLeft()) fs::remove(keptDir() / name);  // an earlier row's
    const SentMessage sent = message("cut/" + std::to_string(n++));
    if (r.stored) store(sent);
    if (r.mark != Mark::None)
      leaveMark(r.mark == Mark::Accepted ? std::optional(sent.messageID) : std::nullopt);
    if (r.anotherCutOffUnanswered) leaveMark(std::nullopt);
    if (r.file != File::None) {
      const auto file = UnsavedSentMessages(keptDir()).keep(sent);
      ASSERT_TRUE(file);
      // The temporary of the interrupted write, with as much of the file as it had.
      const auto temporary = fs::path(file->string() + ".k9Xq2Z");
      if (r.file != File::InPlace) fs::rename(*file, temporary);
      if (r.file == File::EmptyTemporary) fs::resize_file(temporary, 0);
      if (r.file == File::HalfTemporary) fs::resize_file(temporary, fs::file_size(temporary) / 2);
    }

    EXPECT_EQ(startAndWarn(), r.warned);
    EXPECT_EQ(history(sent.messageID),
              r.inHistory ? std::vector<Bytes>{sent.audio} : std::vector<Bytes>{})
        << "in the history once, its audio once";
    EXPECT_EQ(sentFilesLeft(), std::vector<std::string>{});
    EXPECT_EQ(namesIn(marks()), std::vector<std::string>{});
    EXPECT_FALSE(startAndWarn()) << "told once";
  }
}

// The mark names the message once the service has accepted it, whatever its ID.
TEST_F(CutOffUploadTest, AnAcceptedMarkNamesItsMessage) {
  struct Row {
    const char* name;
    std::optional<std::string> acceptedID;
    bool unaccepted;
    std::vector<std::string> acceptedIDs;
  };
  const Row rows[] = {
      {"never accepted", std::nullopt, true, {}},
      {"accepted", "m-1", false, {"m-1"}},
      {"an ID no file name could hold as it is", "a/b.-c\xC3\xA9", false, {"a/b.-c\xC3\xA9"}},
      // Renamed it could not be: warned of, as an upload that was not accepted.
      {"an ID too long to name the mark", std::string(300, 'x'), true, {}},
      {"no ID", "", true, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    leaveMark(r.acceptedID);
    const auto left = UploadMark::takeLeftOver();
    EXPECT_EQ(left.unaccepted, r.unaccepted);
    EXPECT_EQ(left.acceptedIDs, r.acceptedIDs);
    EXPECT_EQ(namesIn(marks()), std::vector<std::string>{}) << "taken";
  }
}

}  // namespace
}  // namespace qn
