#pragma once
// Exports one of the user's own messages: as a WAV file handed to the desktop's mail program
// as an attachment, as a WAV file saved where the user chooses, or as a link the service makes
// ("ptt/ExportMessage"), offered to share. The message is held as an object ID and fetched again at
// each step, so one deleted meanwhile ends the export with an alert. The online request runs off
// the main thread behind the busy overlay; one export runs at a time. Main thread only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Composer.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

namespace qn {

class QNMessage;

class MessageExporter {
 public:
  static MessageExporter& instance();

  // Checks the message is the user's and has audio, then offers the ways out.
  void exportMessage(QNMessage* message);
  // The sheet's answer, told apart by what was offered.
  void actionSheetClickedButtonAtIndex(int index);
  void exportSelectedMessageViaEmail();
  // Asks where to save the WAV, then writes it there.
  void exportSelectedMessageToFile();
  // Shows the overlay, then sends the request on the next turn.
  void exportSelectedMessageOnline();
  void exportSelectedMessageOnline2();

  const std::optional<store::ObjectID>& selectedMessage() const { return selected_; }
  bool canSendMail() const { return canSendMail_; }
  bool canShareOnline() const { return canShareOnline_; }
  bool canSaveFile() const { return canSaveFile_; }
  bool isBusy() const { return busy_; }

  // The link in the service's reply: the root element's "url"; none when there is none.
  static std::optional<std::string> exportedURL(const std::string& reply);
  // "msg-<id>.wav", with anything but letters, digits, '-' and '_' in the ID replaced.
  static std::string attachmentName(const std::string& messageID);
  // The private folder the attachments are written to (0700; files 0600).
  static std::filesystem::path attachmentFolder();
  // Removes the attachments an earlier run left (the mail program has long read them).
  static void removeOldAttachments();

 private:
  MessageExporter() = default;
  QNMessage* fetchSelected();
  // The selected message's audio as WAV; none (after the alert) when it cannot be converted.
  std::optional<Bytes> selectedWav(QNMessage* m);
  void saveChosen(const std::filesystem::path& file);
  void onlineFinished(int status, const std::string& body);
  void mailFinished(ComposeResult result, const std::filesystem::path& attachment);
  void mailFailed();

  std::optional<store::ObjectID> selected_;
  bool canSendMail_ = false, canShareOnline_ = false, canSaveFile_ = false;
  bool busy_ = false;
};

}  // namespace qn
