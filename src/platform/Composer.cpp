/*
 * Builds the mailto:, sms: and xdg-email forms of a draft, hands them to the desktop and reports
 * the outcome later on the main run loop. The installed composer is made as a DesktopComposer on
 * first use, under a mutex, and setShared replaces it. DesktopComposer uses xdg-open for plain
 * mails and texts and xdg-email when files are attached. It answers Sent only from whether the
 * helper could be started. RecordingComposer keeps each draft and gives its scripted answer
 * through the same deferred path.
 */
#include "platform/Composer.h"

#include <fmt/format.h>

#include <cctype>
#include <mutex>

#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/OAuth1Signer.h"
#include "platform/RunLoop.h"

namespace qn {

namespace {
std::mutex sharedMutex;
std::shared_ptr<Composer> installed;

// RFC 3986 unreserved characters stay; everything else, "@" and "," included, is encoded
// so that no value can add header fields or recipients of its own.
std::string encodeComponent(std::string_view text) {
  return oauth::percentEncode(text);
}

std::string joinEncoded(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) {
    // Each recipient is encoded on its own, so the separating comma stays literal while one inside
    // an address becomes %2C; {"a@x", "b"} gives a%40x,b.
    if (!out.empty()) out += ',';
    out += encodeComponent(v);
  }
  return out;
}

void finishLater(Composer::Done done, ComposeResult result) {
  // Posting means done runs after compose has returned, though the hand-over is already over; a
  // null done posts nothing.
  if (done) RunLoop::main().post([done = std::move(done), result] { done(result); });
}

bool handOver(const std::string& url) {
  return spawnDetached({"xdg-open", url});
}
}  // namespace

Composer& Composer::shared() {
  std::lock_guard lock(sharedMutex);
  // After setShared(nullptr) the next call builds a fresh DesktopComposer.
  if (!installed) installed = std::make_shared<DesktopComposer>();
  return *installed;
}

void Composer::setShared(std::shared_ptr<Composer> composer) {
  std::lock_guard lock(sharedMutex);
  installed = std::move(composer);
}

std::string Composer::mailtoURL(const MailDraft& draft) {
  return fmt::format("mailto:{}?subject={}&body={}", joinEncoded(draft.to),
                     encodeComponent(draft.subject), encodeComponent(draft.body));
}

std::string Composer::smsURL(const TextDraft& draft) {
  return fmt::format("sms:{}?body={}", joinEncoded(draft.recipients), encodeComponent(draft.body));
}

std::vector<std::string> Composer::xdgEmailCommand(const MailDraft& draft) {
  std::vector<std::string> argv{"xdg-email",   "--utf8", "--subject",
                                draft.subject, "--body", draft.body};
  for (const auto& a : draft.attachments) {
    argv.emplace_back("--attach");
    argv.push_back(a.file.string());
  }
  // Addresses as one mailto: address, so none can pass for an option.
  if (!draft.to.empty()) argv.push_back("mailto:" + joinEncoded(draft.to));
  return argv;
}

bool DesktopComposer::canSendMail() const {
  const auto handler = outputOf({"xdg-mime", "query", "default", "x-scheme-handler/mailto"});
  // A handler counts only when xdg-mime exited with status 0 and printed something besides blanks.
  return handler && handler->find_first_not_of(" \t\r\n") != std::string::npos;
}

bool DesktopComposer::canSendText() const {
  return Config::shared().getFlag("sms_handler");
}

void DesktopComposer::composeMail(const MailDraft& draft, Done done) {
  // A mailto: address cannot carry files; xdg-email hands them to the mail program.
  const bool handed = draft.attachments.empty() ? handOver(mailtoURL(draft))
                                                : spawnDetached(xdgEmailCommand(draft));
  finishLater(std::move(done), handed ? ComposeResult::Sent : ComposeResult::Failed);
}

void DesktopComposer::composeText(const TextDraft& draft, Done done) {
  finishLater(std::move(done),
              handOver(smsURL(draft)) ? ComposeResult::Sent : ComposeResult::Failed);
}

void RecordingComposer::composeMail(const MailDraft& draft, Done done) {
  mails.push_back(draft);
  finishLater(std::move(done), answer);
}

void RecordingComposer::composeText(const TextDraft& draft, Done done) {
  texts.push_back(draft);
  finishLater(std::move(done), answer);
}

}  // namespace qn
