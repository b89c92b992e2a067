#pragma once
// Mail and text-message composers. A phone shows its own composer sheets; the desktop hands a
// "mailto:" or "sms:" address to the desktop's handler (xdg-open, no shell), or a mail with
// attachments to xdg-email, and counts a successful hand-over as sent, since the mail program
// takes it from there. Headless runs
// and tests install RecordingComposer, which keeps every draft and answers as scripted.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

enum class ComposeResult { Sent, Saved, Cancelled, Failed };

// A file the mail carries, written where only this user can read it.
struct MailAttachment {
  std::filesystem::path file;
  std::string mimeType, fileName;
};

struct MailDraft {
  std::vector<std::string> to;
  std::string subject, body;
  std::vector<MailAttachment> attachments;
};

struct TextDraft {
  std::vector<std::string> recipients;
  std::string body;
};

class Composer {
 public:
  using Done = std::function<void(ComposeResult)>;
  virtual ~Composer() = default;

  virtual bool canSendMail() const = 0;
  // Whether texts can be sent from this device itself (the desktop cannot).
  virtual bool canSendText() const = 0;
  // `done` runs on the main loop, after compose returned.
  virtual void composeMail(const MailDraft& draft, Done done) = 0;
  virtual void composeText(const TextDraft& draft, Done done) = 0;

  // The desktop composer unless one was installed.
  static Composer& shared();
  static void setShared(std::shared_ptr<Composer> composer);

  // The addresses handed to the desktop: every value percent-encoded (RFC 6068 / 5724).
  static std::string mailtoURL(const MailDraft& draft);
  static std::string smsURL(const TextDraft& draft);
  // The xdg-email command for a draft (arguments, no shell).
  static std::vector<std::string> xdgEmailCommand(const MailDraft& draft);
};

class DesktopComposer : public Composer {
 public:
  // Whether the desktop names a default handler for mailto: (xdg-mime), asked at each call
  // since a mail program may be installed while the app runs.
  bool canSendMail() const override;
  bool canSendText() const override;  // config "sms_handler": "1" when a handler takes sms:
  void composeMail(const MailDraft& draft, Done done) override;
  void composeText(const TextDraft& draft, Done done) override;
};

class RecordingComposer : public Composer {
 public:
  bool canSendMail() const override { return canMail; }
  bool canSendText() const override { return canText; }
  void composeMail(const MailDraft& draft, Done done) override;
  void composeText(const TextDraft& draft, Done done) override;

  bool canMail = true, canText = false;
  ComposeResult answer = ComposeResult::Sent;
  std::vector<MailDraft> mails;
  std::vector<TextDraft> texts;
};

}  // namespace qn
