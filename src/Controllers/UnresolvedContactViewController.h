#pragma once
// The modal screen shown when the service did not turn a recipient into one user: it
// explains why, lists the candidate users ("Matching Users") so one can be picked, and offers
// to invite the person by e-mail, text message, Facebook or Twitter. An invitation asks
// "ptt/InviteRequest" for a link (off the main thread, behind the window's busy overlay) and
// hands it to the chosen channel. Main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/ContactResolution.h"
#include "Controllers/InviteChannels.h"
#include "platform/Composer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qn {

class UnresolvedContactViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
 public:
  static constexpr int kStateUnresolved = -120;  // several candidates, or nobody registered
  static constexpr int kStateRefused = -123;     // privacy settings refuse messages

  static std::shared_ptr<UnresolvedContactViewController> initWithState(
      int state, const Contact& recipient, std::vector<ContactResolution> candidates);

  // For a message whose submission came back unresolved: the screen when it has something to
  // offer, otherwise its explanation as an alert.
  static void presentForFailedSubmission(int state, const Contact& recipient,
                                         std::vector<ContactResolution> candidates);

  bool shouldPresent() const { return channels_.canInvite || !contactResolutions_.empty(); }
  const std::string& messageText() const { return channels_.messageText; }
  const InviteChannels& channels() const { return channels_; }
  const Contact& contactToResolve() const { return contactToResolve_; }
  const std::vector<ContactResolution>& contactResolutions() const { return contactResolutions_; }

  // Button actions.
  void inviteActionEmail() { inviteAction(&InviteChannels::email); }
  void inviteActionSMS() { inviteAction(&InviteChannels::sms); }
  void inviteActionFacebook() { inviteAction(&InviteChannels::facebook); }
  void inviteActionTwitter() { inviteAction(&InviteChannels::twitter); }
  void cancelAction();

  std::string inviteChannelName() const;
  static std::string emailMessageSubject();
  static std::string emailMessageBodyWithURL(const std::string& link);
  static std::string smsMessageBodyWithURL(const std::string& link);
  // A candidate row's detail and image.
  static std::string candidateDetail(const ContactResolution& candidate, Date now);
  static std::string candidateImage(const ContactResolution& candidate);

  // Where the explanation and the candidates go above the buttons, and the explanation's
  // font: the text is never cut off.
  struct MessageLayout {
    ui::Font font;
    ui::Rect label, table;
  };
  static MessageLayout layOutMessage(const std::string& text, bool candidates);

  // View.
  void loadView() override;
  void viewDidAppear(bool animated) override;
  ui::Button* button(std::string_view identifier);
  ui::TableView* candidateTable() { return table_.get(); }

  // Table.
  int numberOfRows(ui::TableView&, int section) override;
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  std::optional<std::string> titleForHeader(ui::TableView&, int section) override;
  void didSelectRow(ui::TableView&, ui::IndexPath ip) override;

 private:
  UnresolvedContactViewController() = default;
  void inviteAction(bool InviteChannels::*channel);
  void sendInvitation();
  void sendInvitation2();
  void handleInviteReply(int code, const std::optional<std::string>& body);
  void sendEmailInviteWithUrl(const std::string& link);
  void sendSMSInviteWithUrl(const std::string& link);
  void composerFinished(bool email, ComposeResult result);
  void notifyInvitationSent();
  void inviteFailed(const char* key, const char* english, const char* screen);
  bool canSendTextDirectly() const;

  Contact contactToResolve_;
  std::vector<ContactResolution> contactResolutions_;
  InviteChannels channels_;
  std::shared_ptr<ui::Label> label_;
  std::shared_ptr<ui::TableView> table_;
  // Held from an invite tap until the invitation and its composer have finished.
  std::shared_ptr<UnresolvedContactViewController> inviting_;
};

}  // namespace qn
