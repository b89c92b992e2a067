/*
 * Carries one export from the sheet to its end. exportMessage checks that the message is the
 * user's and has audio, keeps its object ID and which of mail, file and online were offered, and
 * shows the sheet. actionSheetClickedButtonAtIndex maps the tapped index back to a route by
 * rebuilding the same order. Each route then fetches the message again by that ID. Mail and file
 * convert the audio to WAV: mail writes a 0600 attachment under the data folder's "exports", file
 * writes to the chosen path. Online PUTs the stored audio unconverted and shares the link in the
 * reply. A sent mail and a saved file mark the message exported and save the store, and busy_
 * keeps a second online export out until the reply is handled.
 */
#include "Controllers/MessageExporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Classes/AudioPlayer.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNUIUtils.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Alerts.h"
#include "platform/Analytics.h"
#include "platform/Composer.h"
#include "platform/Config.h"
#include "platform/FileSave.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Share.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/XmlDocument.h"
#include "platform/http/HttpEngine.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {

// Used for both the idle and the total timeout of the upload, so a slow but steady transfer is
// also cut off after sixty seconds.
constexpr auto kExportTimeout = std::chrono::seconds(60);

// Each refusal shows its localized text and is counted as an "export"/"alert" event under its own
// label, so the reasons can be told apart.
void alert(std::string_view key, std::string_view english, std::string_view label) {
  NetworkClient::showAlertWithMsg(localized(key, english));
  Analytics::shared().event("export", "alert", std::string(label));
}

// Written with 0600 from the start, so no other user can read it even for a moment.
bool writePrivate(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // The mode is set at creation (the umask can only remove bits), O_TRUNC empties an older file of
  // the same name, O_NOFOLLOW makes the open fail when the last part of the path is a symbolic
  // link, and O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // Loops because write may take fewer bytes than asked; an error or a zero-byte write ends the
  // loop with done short of the size.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The descriptor is closed in every case; the result is true only when close succeeds and every
  // byte went out, so a write that stops after 4096 of 10000 bytes returns false.
  return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace

// A function-local static: one exporter for the process, made on first use; the sheet, dialog and
// network callbacks reach it through here rather than holding a pointer.
MessageExporter& MessageExporter::instance() {
  static MessageExporter exporter;
  return exporter;
}

// An empty selection, a missing context, an object that is not a QNMessage and a deleted one all
// end in the same "no longer on this device" alert and nullptr.
QNMessage* MessageExporter::fetchSelected() {
  auto* context = MainAppDelegate::shared().managedObjectContext();
  auto* m =
      selected_ && context ? dynamic_cast<QNMessage*>(context->objectWithID(*selected_)) : nullptr;
  if (m && !m->isDeleted()) return m;
  // Deleted while the choice was open (a swipe, the cleanup).
  NetworkClient::showAlertWithMsg(
      localized("alert-msgexport-gone", "This message is no longer on this device."));
  return nullptr;
}

void MessageExporter::exportMessage(QNMessage* message) {
  QN_CHECK_MAIN_THREAD();
  if (!message) return;
  // Stored before the checks, so even a refused export replaces the previous selection.
  selected_ = message->objectID();
  const auto sender = message->sender();
  const auto me = NetworkClient::username();
  // Own means recorded here, or sent under the signed-in username; a missing sender, sender ID or
  // username leaves only originated() to decide.
  const bool own =
      message->originated() || (sender && sender->userID && me && *sender->userID == *me);
  if (!own) {
    alert("alert-msgexport-notyours",
          "Sorry, for privacy reasons you can only export messages that you've recorded.",
          "notyours");
    return;
  }
  QNMessageAudio* audio = message->audio();
  const auto data = audio ? audio->audioData() : std::nullopt;
  // Audio that exists but is empty counts as no audio.
  if (!data || data->empty()) {
    alert("alert-msgexport-noaudio", "This message has no audio to export.", "noaudio");
    return;
  }
  // The three flags are kept so actionSheetClickedButtonAtIndex can rebuild the sheet's order;
  // they must not change between showing the sheet and its answer.
  canSendMail_ = Composer::shared().canSendMail();
  auto* share = ShareService::shared();
  canShareOnline_ = share && share->available();
  auto* save = FileSaveService::shared();
  canSaveFile_ = save && save->available();

  Alert sheet;
  sheet.style = Alert::Style::ActionSheet;
  sheet.title = localized("prompt-msgaction", "What would you like to do with this message?");
  if (canSendMail_)
    sheet.buttons.push_back(localized("Send via Email", "Send via Email", "Localizable"));
  if (canSaveFile_)
    sheet.buttons.push_back(localized("Save as WAV…", "Save as WAV…", "Localizable"));
  if (canShareOnline_)
    sheet.buttons.push_back(localized("Share Online", "Share Online", "Localizable"));
  sheet.buttons.push_back(localized("Cancel", "Cancel", "Localizable"));
  // Cancel is always last, so its index equals the number of routes offered: with mail and file
  // offered it is 2.
  sheet.cancelButtonIndex = static_cast<int>(sheet.buttons.size()) - 1;
  AlertPresenter::shared().show(
      std::move(sheet), [](int index) { instance().actionSheetClickedButtonAtIndex(index); });
  Analytics::shared().event("export", "menu");
}

void MessageExporter::actionSheetClickedButtonAtIndex(int index) {
  QN_CHECK_MAIN_THREAD();
  int next = 0;
  // Each offered route takes the next index in the sheet's order and an absent one gets -1. With
  // mail absent and file and online offered, file is 0, online is 1, and Cancel at 2 matches none
  // and does nothing.
  const int mail = canSendMail_ ? next++ : -1;
  const int file = canSaveFile_ ? next++ : -1;
  const int online = canShareOnline_ ? next++ : -1;
  if (index == mail)
    exportSelectedMessageViaEmail();
  else if (index == file)
    exportSelectedMessageToFile();
  else if (index == online)
    exportSelectedMessageOnline();
}

// Each byte is tested on its own, so a character of several UTF-8 bytes becomes one '_' per byte;
// "a/b.c" gives "msg-a_b_c.wav" and an empty ID gives "msg-.wav".
std::string MessageExporter::attachmentName(const std::string& messageID) {
  std::string safe;
  for (unsigned char c : messageID)
    safe += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  return "msg-" + safe + ".wav";
}

std::filesystem::path MessageExporter::attachmentFolder() {
  // mkdir fails when the folder exists and its mode is cut by the umask, so chmod sets 0700 either
  // way; both results are ignored, and a failure shows up later when the file cannot be opened.
  auto folder = Config::shared().dataDir() / "exports";
  ::mkdir(folder.c_str(), 0700);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

void MessageExporter::removeOldAttachments() {
  // The error_code overloads keep this from throwing: a missing folder ends the loop at once, and
  // only regular files are removed, so subfolders stay.
  std::error_code ec;
  const auto folder = Config::shared().dataDir() / "exports";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) std::filesystem::remove(entry.path(), ec);
}

std::optional<Bytes> MessageExporter::selectedWav(QNMessage* m) {
  // Any missing step (no message, no audio, no data, failed conversion) gives none after the same
  // "noconvert" alert, so callers only need to return.
  QNMessageAudio* audio = m ? m->audio() : nullptr;
  const auto data = audio ? audio->audioData() : std::nullopt;
  auto wav = data ? AudioPlayer::convertAudioData(*data, audio->audioType()) : std::nullopt;
  if (!wav)
    alert("alert-msgexport-fail", "Sorry, there was a problem converting the audio.", "noconvert");
  return wav;
}

void MessageExporter::exportSelectedMessageViaEmail() {
  QNMessage* m = fetchSelected();
  if (!m) return;
  const auto wav = selectedWav(m);
  if (!wav) return;
  // Two messages with the same ID, or two without one, share a file name, and the later write
  // truncates the earlier attachment.
  const auto file = attachmentFolder() / attachmentName(m->messageID().value_or(""));
  // A failed write shows the conversion alert too, so the user sees one message for both failures.
  if (!writePrivate(file, *wav)) {
    alert("alert-msgexport-fail", "Sorry, there was a problem converting the audio.", "noconvert");
    return;
  }
  MailDraft draft;
  draft.subject = localized("exportmsg-subject", "You've received an Ombrel voice message");
  // The localized body is passed through fillFormat with the configured "web_base" value.
  draft.body = fillFormat(localized("exportmsg-body",
                                    "Hello,\n\nI'd like you to hear a voice message. You can "
                                    "listen to it by clicking the attachment below."),
                          Config::shared().get("web_base"));
  draft.attachments.push_back({file, "audio/x-wav", file.filename().string()});
  // The path is captured so mailFinished can remove this attachment when no mail program took it.
  Composer::shared().composeMail(draft,
                                 [file](ComposeResult r) { instance().mailFinished(r, file); });
  // Counted when the draft is handed over; mailFinished counts the outcome separately.
  Analytics::shared().event("export", "share", "email");
}

void MessageExporter::mailFinished(ComposeResult result, const std::filesystem::path& attachment) {
  // The desktop's mail program only says it took the mail: that counts as sent.
  const bool sent = result == ComposeResult::Sent;
  // Only Failed removes the file and offers a save; any other result that is not Sent leaves the
  // attachment on disk for removeOldAttachments.
  if (result == ComposeResult::Failed) {
    // No mail program took it. The attachment was a temporary, gone at the next start, so it
    // is removed now and the user is offered a file of their own instead.
    std::error_code ec;
    std::filesystem::remove(attachment, ec);
    mailFailed();
  }
  if (sent) {
    // Looked up directly rather than through fetchSelected, so a message deleted meanwhile is
    // skipped without the "gone" alert.
    auto* context = MainAppDelegate::shared().managedObjectContext();
    auto* m = selected_ && context ? dynamic_cast<QNMessage*>(context->objectWithID(*selected_))
                                   : nullptr;
    if (m && !m->isDeleted()) {
      m->setExported(true);
      MainAppDelegate::saveContext(context);
    }
  }
  // Every result but Sent, Failed included, is counted as "notsent".
  Analytics::shared().event("export", "email", sent ? "sent" : "notsent");
}

void MessageExporter::mailFailed() {
  Alert alert;
  alert.title = localized("Alert", "Alert", "Localizable");
  alert.message = localized("alert-msgexport-nomail", "No mail program could be opened.");
  auto* save = FileSaveService::shared();
  // With a save service, Save is index 0 and OK is last and the cancel index; canSave is captured
  // so the answer is read against the buttons that were shown.
  const bool canSave = save && save->available();
  if (canSave) alert.buttons.push_back(localized("Save as WAV…", "Save as WAV…", "Localizable"));
  alert.buttons.push_back(localized("OK", "OK", "Localizable"));
  alert.cancelButtonIndex = static_cast<int>(alert.buttons.size()) - 1;
  AlertPresenter::shared().show(std::move(alert), [canSave](int index) {
    if (canSave && index == 0) instance().exportSelectedMessageToFile();
  });
}

void MessageExporter::exportSelectedMessageToFile() {
  QNMessage* m = fetchSelected();
  auto* save = FileSaveService::shared();
  // A missing save service returns without a word, while a gone message has already had
  // fetchSelected's alert; a cancelled dialog passes no path, so nothing is written.
  if (!m || !save) return;
  save->choose(localized("exportmsg-save-title", "Save Message as WAV"),
               attachmentName(m->messageID().value_or("")),
               localized("exportmsg-save-filter", "WAV audio (*.wav)"),
               [](std::optional<std::filesystem::path> file) {
                 if (file) instance().saveChosen(*file);
               });
}

void MessageExporter::saveChosen(const std::filesystem::path& file) {
  // Fetched again: the message may have gone while the dialog was open.
  QNMessage* m = fetchSelected();
  if (!m) return;
  const auto wav = selectedWav(m);
  if (!wav) return;
  // Written beside the target and renamed over it, so a failed save leaves any file that was
  // there as it was.
  if (!writeFileAtomically(
          file.string(),
          std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size()))) {
    // errno is read straight after the failed write, and the reason and then the path fill the two
    // %@ in that order.
    const std::string reason = std::strerror(errno);
    NetworkClient::showAlertWithMsg(fillFormat(
        localized("alert-msgexport-nosave", "The message could not be saved (%@) to %@."),
        {reason, file.string()}));
    Analytics::shared().event("export", "alert", "nosave");
    return;
  }
  // Out of the app, like a mail handed to the mail program.
  m->setExported(true);
  MainAppDelegate::saveContext(MainAppDelegate::shared().managedObjectContext());
  Analytics::shared().event("export", "share", "file");
}

void MessageExporter::exportSelectedMessageOnline() {
  // busy_ turns away a second request while one is open; it is cleared on the early return in
  // exportSelectedMessageOnline2 and in onlineFinished.
  if (busy_) return;
  busy_ = true;
  QNUIUtils::fadeInOverlayOnMainWindow();
  // Posted to the next run-loop turn so the overlay is shown before the request is built.
  RunLoop::main().post([] { instance().exportSelectedMessageOnline2(); });
}

void MessageExporter::exportSelectedMessageOnline2() {
  // A gone message shows fetchSelected's alert and then takes the no-data path below, which clears
  // busy_ and hides the overlay.
  QNMessage* m = fetchSelected();
  QNMessageAudio* audio = m ? m->audio() : nullptr;
  const auto data = audio ? audio->audioData() : std::nullopt;
  const auto base = http::apiBase();
  // The URL is built only when there is an API base and a message; the message ID is URL-encoded
  // into the query.
  const auto url =
      base && m ? http::resolveUrl(
                      *base, "ptt/ExportMessage?msgID=" + NetworkClient::urlEncode(m->messageID()) +
                                 "&targetType=audio/wav")
                : std::nullopt;
  if (!data || !url) {
    busy_ = false;
    QNUIUtils::fadeOutOverlayOnMainWindow();
    return;
  }
  http::HttpRequest request = NetworkClient::requestWithURL(*url);
  request.method = "PUT";
  // The content type is the stored audio type, or empty when unknown, and the body is the stored
  // audio as it is, not the WAV.
  request.headers["Content-Type"] = audio->audioType().value_or("");
  request.body = std::string(data->begin(), data->end());
  request.idleTimeout = kExportTimeout;
  request.totalTimeout = kExportTimeout;
  // The network callbacks may arrive off the main thread, so finish moves status and body into a
  // task on the main run loop before the exporter is touched.
  auto finish = [](int status, std::string body) {
    RunLoop::main().post(
        [status, body = std::move(body)] { instance().onlineFinished(status, body); });
  };
  http::HttpDelegate delegate;
  delegate.finished = [finish](const http::HttpResult& r) { finish(r.status, r.body); };
  // A transport failure reports status 0, so the alert reads "server returned 0".
  delegate.failed = [finish](const http::HttpResult&) { finish(0, {}); };
  http::HttpEngine::shared().start(std::move(request), std::move(delegate));
}

// Unparseable XML, no root element, or a missing or empty "url" on the root all give none.
std::optional<std::string> MessageExporter::exportedURL(const std::string& reply) {
  auto doc = XmlDocument::parse(reply);
  auto root = doc ? doc->root() : std::nullopt;
  auto url = root ? root->attribute("url") : std::nullopt;
  if (!url || url->empty()) return std::nullopt;
  return url;
}

void MessageExporter::onlineFinished(int status, const std::string& body) {
  busy_ = false;
  QNUIUtils::fadeOutOverlayOnMainWindow();
  // Only a 200 reply is parsed. Any other status, a 200 without a link, or a link with no share
  // service all fall to the failure path, which reports the status, alerts and counts "failed".
  const auto url = status == 200 ? exportedURL(body) : std::nullopt;
  auto* share = ShareService::shared();
  if (url && share) {
    share->share(localized("exportmsg-share-subject", "I've posted an Ombrel message! "), *url);
    Analytics::shared().event("export", "share", "online");
    return;
  }
  // A 200 without a link is no export either.
  reportNonFatal(fmt::format("Could not export message ({})", status));
  NetworkClient::showAlertWithMsg(fillNumber(
      localized("exportmsg-share-fail", "Could not export message (server returned %d)"), status));
  Analytics::shared().event("export", "failed");
}

}  // namespace qn
