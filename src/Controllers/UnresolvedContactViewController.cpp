/*
 * Shows why a recipient could not be resolved, with a table of candidate users and buttons to
 * invite by email, text, Twitter or Facebook. Each button is enabled from the channels that
 * chooseInviteChannels picked when the screen was made. Picking a candidate makes it the current
 * recipient and dismisses the screen. Picking a channel narrows channels_ to that one and
 * dismisses behind an overlay; Facebook is then handed the contact, while the other channels ask
 * the service for an invitation link off the main thread. handleInviteReply turns the reply into a
 * Twitter invite, a text or mail draft, or an alert, and inviting_ keeps the screen alive
 * meanwhile.
 */
#include "Controllers/UnresolvedContactViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Classes/ContactUtils.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/ScreenRequest.h"
#include "Controllers/TabBarHost.h"
#include "Social/SocialNetwork.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {
constexpr int kInviteTimeoutSeconds = 30;
// Candidates seen within this many seconds (one day) show as seen recently.
constexpr double kRecentSeconds = 86400;

// The download page: "/dl" on the service's web host.
std::string downloadPage() {
  auto web = http::originOf(Config::shared().get("web_base"));
  if (!web) return {};
  const bool defaultPort =
      (web->scheme == "https" && web->port == 443) || (web->scheme == "http" && web->port == 80);
  return defaultPort ? fmt::format("{}://{}/dl", web->scheme, web->host)
                     : fmt::format("{}://{}:{}/dl", web->scheme, web->host, web->port);
}

constexpr double kInviteMargin = 20;
constexpr double kInviteTextWidth = 280;
constexpr double kInviteButtonsTop = 350;     // the five buttons fill the screen below
constexpr double kMinCandidatesHeight = 110;  // the header and two candidates

std::shared_ptr<ui::Button> makeButton(const std::string& identifier, const std::string& title,
                                       double y) {
  auto b = std::make_shared<ui::Button>();
  b->setStyle(ui::Button::Style::RoundedRect);
  b->setIdentifier(identifier);
  b->setTitle(title);
  b->setFrame({20, y, 280, 40});
  return b;
}
}  // namespace

std::shared_ptr<UnresolvedContactViewController> UnresolvedContactViewController::initWithState(
    int state, const Contact& recipient, std::vector<ContactResolution> candidates) {
  std::shared_ptr<UnresolvedContactViewController> screen(new UnresolvedContactViewController());
  InviteAbilities abilities;
  abilities.canSendMail = Composer::shared().canSendMail();
  abilities.canSendTextDirectly = Composer::shared().canSendText();
  auto* facebook = SocialNetwork::facebook();
  auto* twitter = SocialNetwork::twitter();
  abilities.facebookValid = facebook && facebook->isSessionValid();
  abilities.twitterValid = twitter && twitter->isSessionValid();
  screen->channels_ = chooseInviteChannels(state, recipient, candidates.size(), abilities);
  screen->contactToResolve_ = recipient;
  screen->contactResolutions_ = std::move(candidates);
  return screen;
}

void UnresolvedContactViewController::presentForFailedSubmission(
    int state, const Contact& recipient, std::vector<ContactResolution> candidates) {
  auto screen = initWithState(state, recipient, std::move(candidates));
  // When shouldPresent is false, the same message text is shown only as an alert.
  if (screen->shouldPresent())
    presentOnTabBarController(screen);
  else
    NetworkClient::showAlertWithMsg(screen->messageText());
}

void UnresolvedContactViewController::loadView() {
  auto root = std::make_shared<ui::View>();
  root->setFrame({0, 0, 320, 568});
  root->setBackgroundColor(ui::Color::white());
  // The table, and the room kept for it, are there only when there are candidates.
  const bool candidates = !contactResolutions_.empty();
  const MessageLayout layout = layOutMessage(channels_.messageText, candidates);
  label_ = std::make_shared<ui::Label>();
  label_->setIdentifier("message");
  label_->setFont(layout.font);
  label_->setFrame(layout.label);
  label_->setNumberOfLines(0);
  label_->setText(channels_.messageText);
  root->addSubview(label_);

  table_ = std::make_shared<ui::TableView>();
  table_->setIdentifier("candidates");
  table_->setFrame(layout.table);
  // The screen serves as the table's data source and delegate. This needs the screen to be owned
  // by a shared_ptr, as initWithState makes it.
  auto self = std::static_pointer_cast<UnresolvedContactViewController>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  table_->setHidden(!candidates);
  root->addSubview(table_);

  // The buttons' actions hold a weak reference, so the view's buttons do not keep the screen
  // alive.
  std::weak_ptr<UnresolvedContactViewController> weak = self;
  auto wire = [&](const char* id, const char* title, double y, bool enabled,
                  void (UnresolvedContactViewController::*action)()) {
    auto b = makeButton(id, defaultTable(title), y);
    b->setEnabled(enabled);
    b->addAction(ui::ControlEvent::TouchUpInside, [weak, action] {
      if (auto s = weak.lock()) ((*s).*action)();
    });
    root->addSubview(b);
  };
  wire("inviteEmail", "Invite Via Email", kInviteButtonsTop, channels_.email,
       &UnresolvedContactViewController::inviteActionEmail);
  wire("inviteSMS", "Invite Via Text Message", 394, channels_.sms,
       &UnresolvedContactViewController::inviteActionSMS);
  wire("inviteTwitter", "Invite Via Twitter", 438, channels_.twitter,
       &UnresolvedContactViewController::inviteActionTwitter);
  wire("inviteFacebook", "Invite Via Facebook", 482, channels_.facebook,
       &UnresolvedContactViewController::inviteActionFacebook);
  wire("cancel", "Cancel", 526, true, &UnresolvedContactViewController::cancelAction);
  // The page has no bar: Cancel is its way out, for the Escape key too.
  static_cast<ui::Button*>(root->find("cancel"))->setEscapeGoesBack(true);
  setLoadedView(root);
  // Reloads after the data source is set, so the rows come from contactResolutions_ as filled in
  // by initWithState.
  table_->reloadData();
}

UnresolvedContactViewController::MessageLayout UnresolvedContactViewController::layOutMessage(
    const std::string& text, bool candidates) {
  // The whole explanation shows above the buttons, the candidates (when there are any) below
  // it: a long text is set smaller rather than cut off, since its end says what would let an
  // invitation go out.
  const double room =
      kInviteButtonsTop - 2 * kInviteMargin - (candidates ? kMinCandidatesHeight : 0);
  MessageLayout layout;
  // Tries 17, 15 and 13 points and stops at the first size that fits. If none fits, 13 stays and
  // the height below is capped at the room.
  for (double size : {17.0, 15.0, 13.0}) {
    layout.font = ui::Font::system(size);
    if (ui::measureText(text, layout.font, kInviteTextWidth).height <= room) break;
  }
  const double height =
      std::min(room, std::ceil(ui::measureText(text, layout.font, kInviteTextWidth).height));
  layout.label = {kInviteMargin, kInviteMargin, kInviteTextWidth, height};
  // The table runs from 10 points below the label to 10 points above the buttons. For example, a
  // 100-point label gives tableTop 130 and a table 210 points high.
  const double tableTop = kInviteMargin + height + 10;
  layout.table = {0, tableTop, 320, kInviteButtonsTop - 10 - tableTop};
  return layout;
}

void UnresolvedContactViewController::viewDidAppear(bool) {
  Analytics::shared().screen("invite");
}

ui::Button* UnresolvedContactViewController::button(std::string_view identifier) {
  QN_CHECK_MAIN_THREAD();
  // Null when no view has the identifier, or the view it finds is not a button.
  return dynamic_cast<ui::Button*>(view()->find(identifier));
}

int UnresolvedContactViewController::numberOfRows(ui::TableView&, int) {
  return static_cast<int>(contactResolutions_.size());
}

std::optional<std::string> UnresolvedContactViewController::titleForHeader(ui::TableView&, int) {
  return defaultTable("Matching Users");
}

std::string UnresolvedContactViewController::candidateDetail(const ContactResolution& candidate,
                                                             Date now) {
  // A candidate with no check-in time gets no detail line.
  if (!candidate.lastCheckin) return {};
  // Less than a day since the last check-in reads as seen recently. Anything older shows the date
  // in local time, in the locale's short form (%x).
  if (now.secondsSince1970 - candidate.lastCheckin->secondsSince1970 < kRecentSeconds)
    return defaultTable("Seen recently");
  std::time_t when = static_cast<std::time_t>(candidate.lastCheckin->secondsSince1970);
  std::tm local{};
  localtime_r(&when, &local);
  char date[64] = {};
  std::strftime(date, sizeof date, "%x", &local);
  return fillFormat(localized("Last seen %@", "Last seen %@", "Localizable"), date);
}

std::string UnresolvedContactViewController::candidateImage(const ContactResolution& candidate) {
  auto me = NetworkClient::username();
  // The person's own account gets its own mark, whatever its trust level.
  if (me && candidate.userID == *me) return "trustme.png";
  // Unknown (negative) shows as untrusted; blocked (0) keeps its own mark.
  const int level = candidate.senderTrustLevel < 0 ? 1 : std::min(candidate.senderTrustLevel, 4);
  return fmt::format("trust{}.png", level);
}

ui::TableCell UnresolvedContactViewController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  ui::TableCell cell;
  cell.style = ui::CellStyle::Subtitle;
  // A row outside the list gets an empty cell rather than a read past the end.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= contactResolutions_.size()) return cell;
  const auto& candidate = contactResolutions_[static_cast<std::size_t>(ip.row)];
  cell.text = candidate.name.value_or("");
  cell.detailText = candidateDetail(candidate, Date::now());
  cell.imageName = candidateImage(candidate);
  return cell;
}

void UnresolvedContactViewController::didSelectRow(ui::TableView&, ui::IndexPath ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= contactResolutions_.size()) return;
  Analytics::shared().screen("invite/select");
  // The chosen candidate becomes the current recipient before the screen is dismissed.
  MainAppDelegate::setCurrentRecipient(&contactResolutions_[static_cast<std::size_t>(ip.row)],
                                       true);
  dismissViewController(true);
}

void UnresolvedContactViewController::cancelAction() {
  QN_CHECK_MAIN_THREAD();
  Analytics::shared().screen("invite/cancel");
  dismissViewController(true);
}

void UnresolvedContactViewController::inviteAction(bool InviteChannels::*channel) {
  // When no channel can invite, every invite button acts as Cancel.
  if (!channels_.canInvite) {
    cancelAction();
    return;
  }
  // All four flags are cleared and only the chosen one is set, so inviteChannelName and
  // sendInvitation2 see just that channel.
  channels_.email = channels_.sms = channels_.facebook = channels_.twitter = false;
  channels_.*channel = true;
  // inviting_ holds the screen itself, so it survives its own dismissal until the invitation has
  // been handled.
  inviting_ = std::static_pointer_cast<UnresolvedContactViewController>(shared_from_this());
  sendInvitation();
}

bool UnresolvedContactViewController::canSendTextDirectly() const {
  return Composer::shared().canSendText();
}

std::string UnresolvedContactViewController::inviteChannelName() const {
  if (channels_.facebook) return "fb";
  if (channels_.twitter) return "twitter";
  if (channels_.email) return "email";
  // A text that the device cannot send itself is reported as sms_indirect.
  if (channels_.sms) return canSendTextDirectly() ? "sms" : "sms_indirect";
  return {};
}

void UnresolvedContactViewController::sendInvitation() {
  QNUIUtils::fadeInOverlayOnMainWindow();
  auto self = inviting_;
  // The second step waits for the dismissal to complete, so composers and alerts come up with this
  // screen already gone.
  dismissViewController(true, [self] { self->sendInvitation2(); });
}

void UnresolvedContactViewController::sendInvitation2() {
  // Facebook needs no link from the service: the network is handed the contact, and the overlay
  // and inviting_ are released at once.
  if (channels_.facebook) {
    Analytics::shared().screen("invite/facebookdoorslam");
    if (auto* facebook = SocialNetwork::facebook())
      facebook->inviteContact(contactToResolve_, std::nullopt);
    QNUIUtils::fadeOutOverlayOnMainWindow();
    inviting_.reset();
    return;
  }
  const std::string channel = inviteChannelName();
  if (channel == "sms_indirect") Analytics::shared().screen("invite/sms");
  std::string body = inviteRequestBody(contactToResolve_, channel);
  struct Reply {
    int code = 0;
    std::optional<std::string> body;
  };
  auto self = inviting_;
  // The request blocks, so it runs off the main thread. The reply handler's copy of inviting_
  // keeps the screen alive until the reply is handled.
  runRequestOffMainThread<Reply>(
      [body] {
        Reply reply;
        reply.body = NetworkClient::sendSynchronousRequest("ptt/InviteRequest", body,
                                                           kInviteTimeoutSeconds, &reply.code);
        return reply;
      },
      [self](Reply reply) {
        self->handleInviteReply(reply.code, reply.body);
        QNUIUtils::fadeOutOverlayOnMainWindow();
        // A composer still open keeps its own reference.
        self->inviting_.reset();
      });
}

void UnresolvedContactViewController::handleInviteReply(int code,
                                                        const std::optional<std::string>& body) {
  switch (code) {
    case 200: {
      // The link goes into a message to someone else: only a plain link to our web host.
      std::string link = body.value_or("");
      while (!link.empty() && (link.back() == '\n' || link.back() == '\r')) link.pop_back();
      // A refused link breaks out of the switch to the general failure alert below.
      if (!isAcceptableInviteLink(link)) {
        log("Invitation link refused");
        break;
      }
      // Twitter takes the link itself. A text goes to the text composer only when the device can
      // send directly; everything else, indirect texts included, goes to mail.
      if (channels_.twitter) {
        if (auto* twitter = SocialNetwork::twitter())
          twitter->inviteContact(contactToResolve_, link);
      } else if (channels_.sms && canSendTextDirectly()) {
        sendSMSInviteWithUrl(link);
      } else {
        sendEmailInviteWithUrl(link);
      }
      return;
    }
    // 201 counts as sent without any link being shared.
    case 201:
      notifyInvitationSent();
      return;
    case 400:
      inviteFailed("alert-invite-notvalid",
                   "Sorry, we couldn't send an invitation because none of the available phone "
                   "numbers or email addresses for this contact worked.",
                   "invite/notvalid");
      return;
    case 403:
      inviteFailed("alert-invite-facebook-prompt",
                   "You'll need to validate your account before sending an invitation. We've "
                   "sent you an email or text message; please respond by clicking the link in "
                   "the message.",
                   "invite/prompt");
      return;
    case 410:
      inviteFailed("alert-invite-alreadysent",
                   "You've already sent an invitation to this contact.\n\nIf you add an email "
                   "address to this contact, you can invite them via email.",
                   "invite/alreadysent");
      return;
    // Any other code, like a refused link, ends in the general failure alert.
    default:
      break;
  }
  inviteFailed("alert-invite-failed",
               "Sorry, we couldn't fetch an invitation code. Please try again later.",
               "invite/failed");
}

void UnresolvedContactViewController::inviteFailed(const char* key, const char* english,
                                                   const char* screen) {
  NetworkClient::showAlertWithMsg(localized(key, english));
  Analytics::shared().screen(screen);
}

std::string UnresolvedContactViewController::emailMessageSubject() {
  return localized("invite-email-subject", "Invitation to join my Ombrel network");
}

std::string UnresolvedContactViewController::emailMessageBodyWithURL(const std::string& link) {
  std::string format = localized(
      "invite-email-body",
      "I'd like to invite you to join my Ombrel network so we can send each other voice "
      "messages.\n\nYou will need to download the mobile app: %@\n\nAfter installing the app, "
      "open this email on your mobile device and tap here: %@\n\nTalk to you soon!");
  return fillFormat(format, {downloadPage(), link});
}

std::string UnresolvedContactViewController::smsMessageBodyWithURL(const std::string& link) {
  return fillFormat(
      localized("invite-sms-body", "I'd like to send you voice messages using Ombrel. Link: %@"),
      link);
}

void UnresolvedContactViewController::sendEmailInviteWithUrl(const std::string& link) {
  MailDraft draft;
  const std::vector<std::string> none;
  // Only the contact's email: addresses are used; a contact with no address list gets no
  // recipients.
  draft.to = ContactUtils::filterAddresses(
      contactToResolve_.addresses ? *contactToResolve_.addresses : none, "email:");
  draft.subject = emailMessageSubject();
  draft.body = emailMessageBodyWithURL(link);
  Analytics::shared().screen("invite/email");
  auto self = std::static_pointer_cast<UnresolvedContactViewController>(shared_from_this());
  Composer::shared().composeMail(draft,
                                 [self](ComposeResult r) { self->composerFinished(true, r); });
}

void UnresolvedContactViewController::sendSMSInviteWithUrl(const std::string& link) {
  Analytics::shared().screen("invite/sms");
  TextDraft draft;
  // Phones from the address-book record come first when the contact has a local record. The
  // contact's tel: addresses are used only when that gives none.
  if (contactToResolve_.localRecordID > 0)
    if (auto person = AddressBook::shared().personWithRecordID(contactToResolve_.localRecordID))
      draft.recipients = person->phones;
  if (draft.recipients.empty()) {
    const std::vector<std::string> none;
    draft.recipients = ContactUtils::filterAddresses(
        contactToResolve_.addresses ? *contactToResolve_.addresses : none, "tel:");
  }
  // Only the number of recipients is logged.
  log("SMS to {} numbers", draft.recipients.size());
  draft.body = smsMessageBodyWithURL(link);
  auto self = std::static_pointer_cast<UnresolvedContactViewController>(shared_from_this());
  Composer::shared().composeText(draft,
                                 [self](ComposeResult r) { self->composerFinished(false, r); });
}

void UnresolvedContactViewController::composerFinished(bool email, ComposeResult result) {
  const std::string kind = email ? "email" : "sms";
  switch (result) {
    case ComposeResult::Sent:
      notifyInvitationSent();
      Analytics::shared().screen("invite/sent");
      break;
    case ComposeResult::Failed:
      Analytics::shared().screen("invite/" + kind + "/failed");
      NetworkClient::showAlertWithMsg(
          email ? localized("alert-invite-email-failed", "Your email invitation could not be sent.")
                : localized("alert-invite-sms-failed", "Your SMS invitation could not be sent."));
      break;
    case ComposeResult::Cancelled:
      Analytics::shared().screen("invite/" + kind + "/cancel");
      break;
    // A saved draft is neither counted nor reported.
    case ComposeResult::Saved:
      break;
  }
}

void UnresolvedContactViewController::notifyInvitationSent() {
  // The time of the last invitation is stored in the user defaults before the alert is shown.
  UserDefaults::standard().setObject(kLastInvitationSentKey, Value(Date::now()));
  NetworkClient::showAlertWithMsg(
      localized("alert-invite-sent",
                "Invitation sent. We'll send you an alert when they accept.\n\nIn the meantime, "
                "feel free to invite other users."));
  Analytics::shared().screen("invite/sent");
}

}  // namespace qn
