// Exporting one's own message: the choices offered for each set of capabilities, the
// refusals, the WAV handed to the mail program (private, and the same audio the player
// plays) or saved where the user chooses, and the shared link the service makes, against the
// peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Controllers/MessageExporter.h"
#include "MessagesViewFixture.h"
#include "platform/Composer.h"
#include "platform/FileSave.h"
#include "platform/Share.h"
#include "platform/audio/Wav.h"
#include "platform/http/HttpClient.h"

namespace qn::test {
namespace {

// Fake share service: available() reports canShare, and every share call is recorded as a (text,
// url) pair so tests can check what was posted and confirm that nothing was.
class RecordingShare : public ShareService {
 public:
  bool available() const override { return canShare; }
  // Appends the text and link the exporter hands over, in the order received.
  void share(const std::string& text, const std::string& url) override {
    shared.emplace_back(text, url);
  }
  bool canShare = true;
  std::vector<std::pair<std::string, std::string>> shared;
};

// Answers the save dialog with `answer` (none: cancelled), on the next turn like the desktop's.
class ScriptedFileSave : public FileSaveService {
 public:
  // Reports canSave, which tests flip to control whether the sheet offers saving.
  bool available() const override { return canSave; }
  void choose(const std::string&, const std::string& suggestedName, const std::string&,
              Chosen chosen) override {
    // The suggested file name is recorded so tests can check it and can wait on the dialog having
    // been asked.
    suggested.push_back(suggestedName);
    // The answer is copied when the dialog is asked and delivered on a later loop turn, so
    // changing `answer` afterwards does not alter a reply already posted.
    RunLoop::main().post([chosen = std::move(chosen), answer = answer] { chosen(answer); });
  }
  bool canSave = true;
  std::optional<std::filesystem::path> answer;
  std::vector<std::string> suggested;
};

// What a folder holds, by name.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  // Names are gathered from the folder's direct entries only; subfolders are not entered.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Sorted so that comparisons do not depend on the order directory_iterator happens to yield.
  std::sort(names.begin(), names.end());
  return names;
}

// Installs the three fakes as the shared mail, share and save services in SetUp and removes them
// in TearDown, so every export in these tests reaches only the fakes.
class MessageExportTest : public MessagesViewFixture {
 protected:
  void SetUp() override {
    MessagesViewFixture::SetUp();
    Composer::setShared(composer_);
    ShareService::setShared(share_);
    FileSaveService::setShared(save_);
  }
  void TearDown() override {
    // An export's reply may still be on its way to the main loop.
    env().runUntil([] { return !MessageExporter::instance().isBusy(); });
    // The services are removed only after the exporter is idle, so a late reply still finds the
    // fakes in place.
    Composer::setShared(nullptr);
    ShareService::setShared(nullptr);
    FileSaveService::setShared(nullptr);
    MessagesViewFixture::TearDown();
  }

  // A message alice recorded for bob, known to the peer, with its audio.
  std::string ownMessage() {
    // The delivered message is turned into one marked as originated and taken out of its unplayed
    // conversation, then saved so the exporter sees it as the user's own.
    const std::string id = deliver("bob", "Bob");
    QNMessage* m = message(id);
    m->setOriginated(true);
    m->setUnplayedConversation(nullptr);
    EXPECT_TRUE(MainAppDelegate::saveContext(MainAppDelegate::shared().managedObjectContext()));
    return id;
  }
  // Exports through the list's toolbar and answers the sheet with the button titled `choice`.
  void exportVia(const std::string& id, const std::string& choice) {
    // Opens the message, selects it, and taps export; exactly one alert, the sheet, must then be
    // open.
    open(id);
    select(id);
    tapToolbar("export");
    ASSERT_EQ(env().alerts().open().size(), 1u);
    const auto& buttons = env().alerts().open().front().buttons;
    const auto at = std::find(buttons.begin(), buttons.end(), choice);
    ASSERT_NE(at, buttons.end());
    // The button is chosen by title, and its position is the index answered, so tests do not
    // depend on the order of the buttons.
    env().alerts().answer(static_cast<int>(at - buttons.begin()));
  }
  const Alert& lastAlert() { return env().alerts().history().back(); }

  // The PCM the playback path makes of the message: the list's tap, the coordinator, the player.
  std::vector<std::int16_t> playedThroughTheList(const std::string& id) {
    // Plays the message through the list's row until its finish, then returns all the PCM the
    // backend has played so far.
    open(id);
    rows().userSelectedRow({0, 0});
    EXPECT_TRUE(playUntil([&] { return heard("finish " + id); }));
    return backend().playedPcm();
  }
  // The WAV file holds the played samples, in order, one for one.
  static void expectHoldsThePlayedAudio(const std::filesystem::path& file,
                                        const std::vector<std::int16_t>& played) {
    // The file must be 16 kHz and hold at least 3200 samples, so a nearly empty file cannot pass
    // by matching a trivial run.
    const auto sound = platform::audio::wav::readFile(file);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate, 16000);
    ASSERT_GE(sound->samples.size(), 320u * 10);
    // std::search needs the file's samples to appear as one unbroken run inside the played
    // samples; gaps or reordering fail.
    const auto at =
        std::search(played.begin(), played.end(), sound->samples.begin(), sound->samples.end());
    EXPECT_NE(at, played.end()) << "played " << played.size() << " samples, file "
                                << sound->samples.size();
  }

  // Fresh fakes for each test, installed in SetUp; tests change their flags and read what they
  // recorded.
  std::shared_ptr<RecordingComposer> composer_ = std::make_shared<RecordingComposer>();
  std::shared_ptr<RecordingShare> share_ = std::make_shared<RecordingShare>();
  std::shared_ptr<ScriptedFileSave> save_ = std::make_shared<ScriptedFileSave>();
};

TEST_F(MessageExportTest, TheSheetOffersWhatThisDesktopCanDo) {
  const std::string id = ownMessage();
  struct Case {
    bool mail, save, share;
    std::vector<std::string> buttons;
  };
  // Buttons keep the order mail, save, share, with Cancel always last; e.g. {true, false, true}
  // gives three buttons and a cancelButtonIndex of 2.
  const std::vector<Case> cases{
      {true, true, true, {"Send via Email", "Save as WAV…", "Share Online", "Cancel"}},
      {true, false, true, {"Send via Email", "Share Online", "Cancel"}},
      {true, false, false, {"Send via Email", "Cancel"}},
      {false, false, true, {"Share Online", "Cancel"}},
      {false, true, false, {"Save as WAV…", "Cancel"}},
      {false, false, false, {"Cancel"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mail " << c.mail << ", save " << c.save << ", share " << c.share);
    composer_->canMail = c.mail;
    save_->canSave = c.save;
    share_->canShare = c.share;
    MessageExporter::instance().exportMessage(message(id));
    ASSERT_EQ(env().alerts().open().size(), 1u);
    const Alert sheet = env().alerts().open().front();
    EXPECT_EQ(sheet.style, Alert::Style::ActionSheet);
    EXPECT_EQ(sheet.title, "What would you like to do with this message?");
    EXPECT_EQ(sheet.buttons, c.buttons);
    EXPECT_EQ(sheet.cancelButtonIndex, static_cast<int>(c.buttons.size()) - 1);
    // Answering Cancel closes the sheet, so each case starts with no alert open.
    env().alerts().answer(sheet.cancelButtonIndex);
  }
  // Every case was cancelled, so no service was ever called.
  EXPECT_TRUE(composer_->mails.empty());
  EXPECT_TRUE(save_->suggested.empty());
  EXPECT_TRUE(share_->shared.empty());
  // Opening the sheet records an "export"/"menu" event.
  EXPECT_TRUE(hasEvent("export", "menu"));
}

TEST_F(MessageExportTest, OnlyOwnMessagesWithAudioAreExported) {
  const std::string received = deliver("bob", "Bob");
  const std::string fromMyself = deliver("alice", "Alice");
  const std::string silent = ownMessage();
  // Empty audio data marks this own message as having nothing to export.
  message(silent)->audio()->setAudioData(Bytes{});
  struct Case {
    std::string id;
    std::optional<std::string> refusal;  // the alert's start; none: the sheet opens
    std::string label;
  };
  // A message received from bob is refused for privacy, one delivered from alice's own account
  // opens the sheet, and an own message without audio is refused as empty.
  const std::vector<Case> cases{{received, "Sorry, for privacy reasons", "notyours"},
                                {fromMyself, std::nullopt, ""},
                                {silent, "This message has no audio to export.", "noaudio"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.empty() ? "own account" : c.label);
    Analytics::shared().clearRecent();
    MessageExporter::instance().exportMessage(message(c.id));
    ASSERT_EQ(env().alerts().open().size(), 1u);
    const Alert shown = env().alerts().open().front();
    // Answered right away so the next case starts with no alert open.
    env().alerts().answer(0);
    if (!c.refusal) {
      EXPECT_EQ(shown.style, Alert::Style::ActionSheet);
      continue;
    }
    EXPECT_TRUE(shown.message.starts_with(*c.refusal)) << shown.message;
    bool labelled = false;
    // Each refusal must have logged an "export" event carrying that case's label.
    for (const auto& e : Analytics::shared().recent())
      labelled =
          labelled || (e.value("category", "") == "export" && e.value("label", "") == c.label);
    EXPECT_TRUE(labelled);
  }
}

TEST_F(MessageExportTest, TheMailedWavIsPrivateAndHoldsTheAudioThePlayerPlays) {
  const std::string id = ownMessage();
  // The played PCM is captured first, so the attachment can be compared with what the player
  // really produced.
  const auto played = playedThroughTheList(id);

  exportVia(id, "Send via Email");
  // exported() turning true marks the end of the mail path.
  ASSERT_TRUE(env().runUntil([&] { return message(id)->exported(); }));
  ASSERT_EQ(composer_->mails.size(), 1u);
  const MailDraft& mail = composer_->mails.front();
  EXPECT_EQ(mail.subject, "You've received an Ombrel voice message");
  ASSERT_EQ(mail.attachments.size(), 1u);
  const MailAttachment& wav = mail.attachments.front();
  EXPECT_EQ(wav.fileName, "msg-" + id + ".wav");
  EXPECT_EQ(wav.mimeType, "audio/x-wav");
  // Both stat structs are zero-initialised before stat fills them.
  struct stat file {
  }, folder{};
  ASSERT_EQ(::stat(wav.file.c_str(), &file), 0);
  ASSERT_EQ(::stat(wav.file.parent_path().c_str(), &folder), 0);
  // Masking with 0777 keeps only the permission bits: the file must be owner read and write only,
  // and its folder owner only.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  expectHoldsThePlayedAudio(wav.file, played);

  // The next launch clears what the mail program has long read.
  MessageExporter::removeOldAttachments();
  EXPECT_FALSE(std::filesystem::exists(wav.file));
}

TEST_F(MessageExportTest, AMailNotSentLeavesTheMessageUnexported) {
  const std::string id = ownMessage();
  for (auto answer : {ComposeResult::Cancelled, ComposeResult::Failed}) {
    composer_->answer = answer;
    Analytics::shared().clearRecent();
    const auto before = env().alerts().history().size();
    exportVia(id, "Send via Email");
    // The "export"/"email" event shows the composer's reply has been handled, and only then is
    // exported() checked.
    ASSERT_TRUE(env().runUntil([&] { return hasEvent("export", "email"); }));
    EXPECT_FALSE(message(id)->exported());
    if (answer == ComposeResult::Failed) {
      // No temporary the next start deletes is left as if kept: a file of the user's own is
      // offered instead.
      ASSERT_EQ(env().alerts().history().size(), before + 2);
      EXPECT_EQ(lastAlert().message, "No mail program could be opened.");
      EXPECT_EQ(lastAlert().buttons, (std::vector<std::string>{"Save as WAV…", "OK"}));
      EXPECT_TRUE(std::filesystem::is_empty(MessageExporter::attachmentFolder()));
      // Button 0, "Save as WAV…", opens the save dialog with the same suggested name as the
      // attachment.
      env().alerts().answer(0);
      ASSERT_TRUE(env().runUntil([&] { return !save_->suggested.empty(); }));
      EXPECT_EQ(save_->suggested.back(), "msg-" + id + ".wav");
    }
  }
}

// The desktop offers mail only when it names a mail handler (xdg-mime's answer).
TEST(DesktopComposerTest, MailIsOfferedOnlyWithAMailHandler) {
  // The script folder's name carries the process id, so concurrent runs do not share it.
  const auto bin =
      std::filesystem::temp_directory_path() / ("xdg-mime-" + std::to_string(getpid()));
  std::filesystem::create_directories(bin);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct Case {
    const char* name;
    const char* script;  // none: no xdg-mime at all
    bool canMail;
  };
  const Case cases[] = {
      {"a handler", "echo thunderbird.desktop", true},
      {"no handler", "echo", false},
      {"xdg-mime fails", "exit 1", false},
      {"no xdg-mime", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's script is removed first; for the final, scriptless case this is what
    // leaves no xdg-mime to find.
    std::filesystem::remove(bin / "xdg-mime");
    if (c.script) {
      std::ofstream(bin / "xdg-mime") << "#!/bin/sh\n" << c.script << "\n";
      // owner_all gives the owner read, write and execute, so the shell can run the script.
      std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
    }
    // Only the scripted folder: a machine's own xdg-mime is never reached.
    setenv("PATH", bin.c_str(), 1);
    // Mail is offered only when the script prints a handler name; an empty line, a failing exit
    // and a missing program all mean no mail.
    EXPECT_EQ(DesktopComposer().canSendMail(), c.canMail);
    // PATH is restored after each case; if it was unset it comes back as an empty string.
    setenv("PATH", path.c_str(), 1);
  }
  std::filesystem::remove_all(bin);
}

TEST_F(MessageExportTest, TheSavedWavHoldsTheAudioThePlayerPlays) {
  const std::string id = ownMessage();
  const auto played = playedThroughTheList(id);
  const auto folder = env().dir() / "chosen";
  std::filesystem::create_directory(folder);
  // The user picks a name unlike the suggested one, and the file must land at exactly that path.
  save_->answer = folder / "for grandma.wav";

  exportVia(id, "Save as WAV…");
  ASSERT_TRUE(env().runUntil([&] { return message(id)->exported(); }));
  EXPECT_EQ(save_->suggested, std::vector<std::string>{"msg-" + id + ".wav"});
  // Only the file: no temporary left beside it.
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"for grandma.wav"});
  expectHoldsThePlayedAudio(*save_->answer, played);
  // A saved file records the "export" event with the "share" label.
  EXPECT_TRUE(hasEvent("export", "share"));
}

TEST_F(MessageExportTest, ACancelledOrFailedSaveWritesNothingAndLosesNothing) {
  const std::string id = ownMessage();
  const auto folder = env().dir() / "chosen";
  std::filesystem::create_directories(folder / "a folder");
  struct Case {
    std::string name;
    std::optional<std::filesystem::path> answer;
    std::optional<std::string> alertStart;  // none: no alert
  };
  // Cancelled gives no alert; a path inside a missing folder, or a path that is itself a folder,
  // gives an alert naming the system error and the path.
  const std::vector<Case> cases{
      {"cancelled", std::nullopt, std::nullopt},
      {"no such folder", folder / "gone" / "x.wav", "The message could not be saved (No such"},
      {"a folder in the way", folder / "a folder", "The message could not be saved (Is a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    save_->answer = c.answer;
    Analytics::shared().clearRecent();
    const auto before = env().alerts().history().size();
    exportVia(id, "Save as WAV…");
    // The dialog's answer comes on a later loop turn, so the test first waits until the dialog has
    // been asked.
    ASSERT_TRUE(env().runUntil([&] { return save_->suggested.size() > 0; }));
    if (c.alertStart) {
      // More than one new alert means the error arrived after the sheet.
      ASSERT_TRUE(env().runUntil([&] { return env().alerts().history().size() > before + 1; }));
      EXPECT_TRUE(lastAlert().message.starts_with(*c.alertStart)) << lastAlert().message;
      EXPECT_NE(lastAlert().message.find(c.answer->string()), std::string::npos);
      EXPECT_TRUE(hasEvent("export", "alert"));
      env().alerts().answer(0);
    } else {
      // Lets the posted cancel arrive; after it, only the sheet is in the history.
      env().loop().runPending();
      EXPECT_EQ(env().alerts().history().size(), before + 1) << "only the sheet";
    }
    // Nothing written, nothing replaced, and the message still only the app's.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a folder"});
    EXPECT_TRUE(std::filesystem::is_empty(folder / "a folder"));
    EXPECT_FALSE(message(id)->exported());
    // Cleared so the next case's wait needs a fresh dialog.
    save_->suggested.clear();
  }
}

TEST_F(MessageExportTest, TheServiceLinkIsSharedAndServesTheMessage) {
  const std::string id = ownMessage();
  // The stored audio is copied before exporting, for the byte-for-byte check against the link.
  const Bytes audio = *message(id)->audio()->audioData();
  exportVia(id, "Share Online");
  // The exporter is busy from the moment "Share Online" is chosen until the link has been shared.
  EXPECT_TRUE(MessageExporter::instance().isBusy());
  ASSERT_TRUE(env().runUntil([&] { return !share_->shared.empty(); }));
  EXPECT_FALSE(MessageExporter::instance().isBusy());
  const auto [text, url] = share_->shared.front();
  EXPECT_EQ(text, "I've posted an Ombrel message! ");

  // Exactly one PUT reaches the peer as alice, sending the stored audio with its speex content
  // type and asking for a WAV by message id.
  const auto put = peer().requests().forPath("ptt/ExportMessage");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].method, "PUT");
  EXPECT_EQ(put[0].authUser, "alice");
  EXPECT_EQ(put[0].headers.at("Content-Type"), "application/x-speex-f1-wb-16000");
  EXPECT_EQ(put[0].query, (std::vector<std::pair<std::string, std::string>>{
                              {"msgID", id}, {"targetType", "audio/wav"}}));

  // The link gives back exactly what was sent.
  http::HttpRequest get;
  get.url = url;
  // Fetching the shared link must return exactly the bytes that were sent, with status 200.
  const auto reply = http::perform(std::move(get));
  ASSERT_TRUE(reply.ok()) << reply.errorText;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, std::string(audio.begin(), audio.end()));
}

TEST_F(MessageExportTest, ARefusalOrAReplyWithoutALinkIsAFailure) {
  const std::string id = ownMessage();
  // A 500, a 200 whose Export element has no url, and a 200 that is not XML all end in the same
  // failure alert, naming the status.
  const std::vector<std::pair<peer::Fault, std::string>> cases{
      {peer::Fault::status(500), "Could not export message (server returned 500)"},
      {peer::Fault::status(200, "<Export msgID=\"x\"/>"),
       "Could not export message (server returned 200)"},
      {peer::Fault::status(200, "not xml"), "Could not export message (server returned 200)"}};
  for (const auto& [fault, text] : cases) {
    SCOPED_TRACE(text);
    // A fault is queued for the export path before each try.
    peer().faults().push("ptt/ExportMessage", fault);
    const auto before = env().alerts().history().size();
    exportVia(id, "Share Online");
    ASSERT_TRUE(env().runUntil([&] { return env().alerts().history().size() > before + 1; }));
    EXPECT_EQ(lastAlert().message, text);
    env().alerts().answer(0);
    // After a failure the exporter is idle again, so a new export can start.
    EXPECT_FALSE(MessageExporter::instance().isBusy());
  }
  EXPECT_TRUE(share_->shared.empty());
  EXPECT_TRUE(hasEvent("export", "failed"));
}

TEST(MessageExporterNames, AttachmentNamesKeepToSafeCharacters) {
  EXPECT_EQ(MessageExporter::attachmentName("A1-b_2"), "msg-A1-b_2.wav");
  // Anything other than letters, digits, '-' and '_' becomes '_': "../x y" gives "___x_y".
  EXPECT_EQ(MessageExporter::attachmentName("../x y"), "msg-___x_y.wav");
  EXPECT_EQ(MessageExporter::exportedURL("<Export url=\"https://h/x\"/>"), "https://h/x");
  // An empty url attribute, or an empty reply, gives no link.
  EXPECT_FALSE(MessageExporter::exportedURL("<Export url=\"\"/>"));
  EXPECT_FALSE(MessageExporter::exportedURL(""));
}

}  // namespace
}  // namespace qn::test
