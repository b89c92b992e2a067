// The unresolved-recipient screen: its channel and text rules, candidate rows, and the
// invitation chain (dismiss, "ptt/InviteRequest", composer or alert) against the peer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Classes/UserDefaultsKeys.h"
#include "Controllers/TabBarHost.h"
#include "Controllers/UnresolvedContactViewController.h"
#include "PeopleFixture.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

// Every screen here is built in this state, except the refused submission in the last test.
constexpr int kUnresolved = UnresolvedContactViewController::kStateUnresolved;

// Each case gives chooseInviteChannels one address list, a candidate count and one set of
// abilities, then checks which channels open and which text key is chosen.
TEST(InviteRules, ChannelsAndTextFollowTheAddresses) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
    InviteAbilities can;
    std::size_t candidates;
    bool email, sms, fb, twitter;
    const char* key;
  };
  // The two sets differ only in their second flag. With email and phone on the desktop, no text is
  // offered, but a phone number alone is still offered for texting, under the alert-invite-sms
  // key.
  const InviteAbilities desktop{true, false, false, false};
  const InviteAbilities phone{true, true, false, false};
  const Case cases[] = {
      {"email and phone on a phone",
       {"email:a@x.org", "tel:+1555"},
       phone,
       0,
       true,
       true,
       false,
       false,
       "base"},
      {"email and phone on the desktop",
       {"email:a@x.org", "tel:+1555"},
       desktop,
       0,
       true,
       false,
       false,
       false,
       "base"},
      {"phone only, no direct texts",
       {"tel:+1555"},
       desktop,
       0,
       false,
       true,
       false,
       false,
       "alert-invite-sms"},
      {"facebook signed in",
       {"fb:123"},
       {false, false, true, false},
       0,
       false,
       false,
       true,
       false,
       "alert-invite-fb-prompt"},
      {"twitter handle signed in",
       {"twitter:@ann"},
       {false, false, false, true},
       0,
       false,
       false,
       false,
       true,
       "alert-invite-fb-prompt"},
      {"twitter id only",
       {"twitter:/99"},
       {false, false, false, true},
       0,
       false,
       false,
       false,
       false,
       "alert-invite-fb-note"},
      {"email without mail",
       {"email:a@x.org"},
       {},
       2,
       false,
       false,
       false,
       false,
       "alert-invite-email"},
      {"nothing", {}, desktop, 0, false, false, false, false, "alert-invite-none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Contact contact;
    // A fixed name that every case checks for word for word in the message.
    contact.name = "Facebook Fan";
    contact.addresses = c.addresses;
    auto out = chooseInviteChannels(kUnresolved, contact, c.candidates, c.can);
    EXPECT_EQ(out.email, c.email);
    EXPECT_EQ(out.sms, c.sms);
    EXPECT_EQ(out.facebook, c.fb);
    EXPECT_EQ(out.twitter, c.twitter);
    // canInvite must be exactly the OR of the four channel flags, so no case may open a channel
    // without allowing an invitation.
    EXPECT_EQ(out.canInvite, c.email || c.sms || c.fb || c.twitter);
    EXPECT_EQ(out.textKey, c.key);
    // The contact's own name is never reworded, and no blank ends the text.
    EXPECT_NE(out.messageText.find("Facebook Fan"), std::string::npos);
    EXPECT_NE(out.messageText.back(), ' ');
  }
  // A twitter handle with no abilities: with zero candidates the text hints at signing in to
  // Twitter, and a candidate count of 1 makes it open with the multiple-users sentence.
  // rfind(text, 0) == 0 is a starts-with check.
  Contact twitterOnly;
  twitterOnly.name = "Tw";
  twitterOnly.addresses = std::vector<std::string>{"twitter:@tw"};
  auto note = chooseInviteChannels(kUnresolved, twitterOnly, 0, {});
  EXPECT_NE(note.messageText.find("If you sign in to Twitter"), std::string::npos);
  auto multiple = chooseInviteChannels(kUnresolved, twitterOnly, 1, {});
  EXPECT_EQ(multiple.messageText.rfind("We found multiple users", 0), 0u);
}

// The email body carries no name or address, only the channel and the output. The sms_indirect
// body percent-encodes both: "Dee & Co" becomes Dee%20%26%20Co and "tel:+15551234" becomes
// tel%3A%2B15551234, while the email address is left out.
TEST(InviteRules, RequestBodyPerChannel) {
  Contact c;
  c.name = "Dee & Co";
  c.addresses = std::vector<std::string>{"email:d@x.org", "tel:+15551234"};
  EXPECT_EQ(inviteRequestBody(c, "email"), "&channel=email&output=url");
  EXPECT_EQ(inviteRequestBody(c, "sms_indirect"),
            "name=Dee%20%26%20Co&address=tel%3A%2B15551234&channel=sms_indirect&output=url");
}

TEST(InviteRules, CandidateRows) {
  ContactResolution seen;
  const Date now{1'700'000'000};
  // 86399 seconds is one second short of a day and still reads "Seen recently". At exactly 86400
  // seconds the text becomes "Last seen …". With no check-in the detail is empty.
  seen.lastCheckin = Date{now.secondsSince1970 - 86399};
  EXPECT_EQ(UnresolvedContactViewController::candidateDetail(seen, now), "Seen recently");
  seen.lastCheckin = Date{now.secondsSince1970 - 86400};
  EXPECT_EQ(UnresolvedContactViewController::candidateDetail(seen, now).rfind("Last seen ", 0), 0u);
  seen.lastCheckin.reset();
  EXPECT_EQ(UnresolvedContactViewController::candidateDetail(seen, now), "");
  // Trust images as tested: -1 gives trust1, 0 and 3 keep their own number, and 9 is held at
  // trust4.
  for (auto [level, image] :
       {std::pair{-1, "trust1.png"}, {0, "trust0.png"}, {3, "trust3.png"}, {9, "trust4.png"}}) {
    seen.senderTrustLevel = level;
    EXPECT_EQ(UnresolvedContactViewController::candidateImage(seen), image);
  }
}

class Invitation : public PeopleFixture {
 protected:
  std::shared_ptr<UnresolvedContactViewController> show(const Contact& contact) {
    // Builds the screen with an empty third argument, presents it on the tabs, and gives the
    // presentation 400 ms of virtual time before checking it is on top.
    auto screen = UnresolvedContactViewController::initWithState(kUnresolved, contact, {});
    presentOnTabBarController(screen);
    env().loop().advance(std::chrono::milliseconds(400));
    EXPECT_EQ(tabs->presentedViewController(), screen.get());
    return screen;
  }
  // Taps, lets the dismissal finish, and waits for the request's outcome.
  void tap(UnresolvedContactViewController& screen, const char* button,
           const std::function<bool()>& done) {
    screen.button(button)->tap();
    // The first 400 ms lets the dismissal finish. runUntil then waits for the peer's real-time
    // reply, and the last 400 ms lets whatever is presented next settle.
    env().loop().advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(env().runUntil(done));
    env().loop().advance(std::chrono::milliseconds(400));
  }
  bool overlayOnWindow() { return QNUIUtils::overlayFor(*window) != nullptr; }
};

TEST_F(Invitation, EmailInvitationHandsTheLinkToTheMailComposer) {
  auto screen = show(contactWith("Eve", {"email:eve@x.org", "email:eve@y.org"}));
  // Answering every alert with its first button keeps the chain from stopping at a question.
  env().alerts().setAutoAnswer(0);
  tap(*screen, "inviteEmail", [&] { return !composer->mails.empty(); });
  ASSERT_EQ(composer->mails.size(), 1u);
  const MailDraft& mail = composer->mails[0];
  // Both of the contact's email addresses go into To, in their order.
  EXPECT_EQ(mail.to, (std::vector<std::string>{"eve@x.org", "eve@y.org"}));
  EXPECT_EQ(mail.subject, "Invitation to join my Ombrel network");
  // The link points at the peer's own API port on loopback, so it proves the URL came from the
  // peer's reply.
  const std::string link = fmt::format("https://127.0.0.1:{}/web/i/", peer().apiPort());
  EXPECT_NE(mail.body.find("tap here: " + link), std::string::npos);
  EXPECT_NE(mail.body.find("mobile app: https://127.0.0.1:"), std::string::npos);
  EXPECT_NE(mail.body.find("/dl\n"), std::string::npos);
  auto asked = peer().state().directory.invitations();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].body, "&channel=email&output=url");
  // The screen is dismissed before the composer takes over.
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  // The composer reported "sent".
  ASSERT_TRUE(env().runUntil([&] { return !env().alerts().history().empty(); }));
  EXPECT_EQ(env().alerts().history().back().message.rfind("Invitation sent.", 0), 0u);
  // The composer's "sent" result also records the send time under kLastInvitationSentKey.
  auto sentAt = UserDefaults::standard().objectForKey(kLastInvitationSentKey);
  EXPECT_TRUE(sentAt && sentAt->date());
  EXPECT_FALSE(overlayOnWindow());
}

TEST_F(Invitation, IndirectTextIsSentByTheServer) {
  auto screen = show(contactWith("Dee", {"tel:+15551234"}));
  env().alerts().setAutoAnswer(0);
  tap(*screen, "inviteSMS", [&] { return !env().alerts().history().empty(); });
  EXPECT_EQ(env().alerts().history().back().message.rfind("Invitation sent.", 0), 0u);
  // A phone-only contact is invited by the server itself, so neither a text nor a mail draft is
  // composed locally.
  EXPECT_TRUE(composer->texts.empty());
  EXPECT_TRUE(composer->mails.empty());
  ASSERT_EQ(peer().state().directory.invitations().size(), 1u);
  EXPECT_EQ(peer().state().directory.invitations()[0].body,
            "name=Dee&address=tel%3A%2B15551234&channel=sms_indirect&output=url");
  EXPECT_FALSE(overlayOnWindow());
}

TEST_F(Invitation, FailedRequestsShowTheirAlertAndNoComposer) {
  struct Case {
    peer::Fault fault;
    const char* alertStart;
  };
  // 400, 403, 410 and 500 each have their own alert. A 200 whose link points at another host, or
  // carries no link, is handled like the 500.
  const Case cases[] = {
      {peer::Fault::status(400), "Sorry, we couldn't send an invitation"},
      {peer::Fault::status(403), "You'll need to validate your account"},
      {peer::Fault::status(410), "You've already sent an invitation"},
      {peer::Fault::status(500), "Sorry, we couldn't fetch an invitation code"},
      {peer::Fault::status(200, "https://elsewhere.example/i/1"),
       "Sorry, we couldn't fetch an invitation code"},
      {peer::Fault::status(200, ""), "Sorry, we couldn't fetch an invitation code"},
  };
  env().alerts().setAutoAnswer(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alertStart);
    // A standing fault answers every InviteRequest until clear() runs at the end of the pass, so
    // each case starts without the last one's fault.
    peer().faults().setStanding("ptt/InviteRequest", c.fault);
    auto screen = show(contactWith("Eve", {"email:eve@x.org"}));
    // Counting the alerts first makes the wait end on this case's alert, not on one left by an
    // earlier case.
    std::size_t before = env().alerts().history().size();
    tap(*screen, "inviteEmail", [&] { return env().alerts().history().size() > before; });
    EXPECT_EQ(env().alerts().history().back().message.rfind(c.alertStart, 0), 0u);
    EXPECT_TRUE(composer->mails.empty());
    EXPECT_FALSE(overlayOnWindow());
    peer().faults().clear();
  }
}

// The explanation ends with what would let an invitation go out (here: a mail program), so
// it must show whole above the buttons, with the candidates' list below it when there is one.
TEST_F(Invitation, TheWholeExplanationShowsAboveTheButtons) {
  // With no mail program and only an email address there is no channel, so every invite button is
  // disabled.
  composer->canMail = false;
  auto screen = show(contactWith("Carol Wexford-Pemberton", {"email:carol@x.org"}));
  for (const char* id : {"inviteEmail", "inviteSMS", "inviteTwitter", "inviteFacebook"})
    EXPECT_FALSE(screen->button(id)->isEnabled()) << id;
  const auto* label = dynamic_cast<ui::Label*>(screen->view()->find("message"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().ends_with("you can send an invitation to this user."));
  // The frame must be at least as tall as the measured text at its width, so nothing is cut off,
  // and it must end above the first button.
  EXPECT_GE(label->frame().height,
            ui::measureText(label->text(), label->font(), label->frame().width).height);
  EXPECT_LE(label->frame().maxY(), screen->button("inviteEmail")->frame().y);

  // The longest text there is (several candidates, no address to invite by) with candidates.
  const std::string longest =
      chooseInviteChannels(kUnresolved, contactWith("Bartholomew Featherstonehaugh-Smythe", {}), 2,
                           {})
          .messageText;
  // true asks for room for the candidates' table, which must sit between the label and the buttons
  // and be at least 100 points tall.
  const auto layout = UnresolvedContactViewController::layOutMessage(longest, true);
  EXPECT_GE(layout.label.height, ui::measureText(longest, layout.font, layout.label.width).height);
  EXPECT_LE(layout.label.maxY(), layout.table.y);
  EXPECT_GE(layout.table.height, 100);
  EXPECT_LE(layout.table.maxY(), screen->button("inviteEmail")->frame().y);
}

TEST_F(Invitation, SubmissionEntryPointAlertsWhenThereIsNothingToOffer) {
  env().alerts().setAutoAnswer(0);
  // In the refused state, with no address to invite by, no screen is presented and an alert
  // explains instead.
  UnresolvedContactViewController::presentForFailedSubmission(
      UnresolvedContactViewController::kStateRefused, contactWith("Nobody", {}), {});
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  ASSERT_FALSE(env().alerts().history().empty());
  EXPECT_EQ(env().alerts().history().back().message.rfind("Nobody is either not registered", 0),
            0u);
  // An unresolved contact with an email address does get the screen.
  UnresolvedContactViewController::presentForFailedSubmission(
      kUnresolved, contactWith("Eve", {"email:eve@x.org"}), {});
  EXPECT_NE(dynamic_cast<UnresolvedContactViewController*>(tabs->presentedViewController()),
            nullptr);
}

}  // namespace
}  // namespace qn::test
