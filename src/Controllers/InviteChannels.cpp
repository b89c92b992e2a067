/*
 * Picks invitation channels and explanatory text for an unresolved recipient. It also builds the
 * invite request body and checks any link that comes back. chooseInviteChannels reads which
 * address kinds the contact has and what the device can do, then takes the first branch of a fixed
 * priority list. That branch sets the channel flags and a suffix template. The suffix's "%@"
 * receives the base explanation, and the joined text is then trimmed. The two other functions are
 * independent of it.
 */
#include "Controllers/InviteChannels.h"

#include <fmt/format.h>

#include "Classes/ContactUtils.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/TextFormat.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {
constexpr int kStateUnresolved = -120;

// The search resumes just past the inserted text, so a replacement that contains `from` is not
// matched again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string trimSpacesAndTabs(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}
}  // namespace

InviteChannels chooseInviteChannels(int state, const Contact& contact, std::size_t candidates,
                                    const InviteAbilities& abilities) {
  const std::vector<std::string> none;
  // A contact with no address list is treated as having an empty one.
  const auto& addresses = contact.addresses ? *contact.addresses : none;
  const bool email = !ContactUtils::filterAddresses(addresses, "email:").empty();
  const bool tel = !ContactUtils::filterAddresses(addresses, "tel:").empty();
  const bool fb = !ContactUtils::filterAddresses(addresses, "fb:").empty();
  const bool twitter = !ContactUtils::filterAddresses(addresses, "twitter:").empty();
  // The Twitter connection invites a "twitter:@" handle only: for an ID-only address the
  // button would take an invitation from the service and then send nothing at all.
  const bool twitterHandle = !ContactUtils::filterAddresses(addresses, "twitter:@").empty();
  const std::string name = contact.name.value_or("");

  // The multiple-matches wording is used only when the state is unresolved and there is at least
  // one candidate. Every other case gets the not-registered wording.
  std::string base =
      state == kStateUnresolved && candidates > 0
          ? fillFormat(
                localized("alert-resolve-multiple-1",
                          "We found multiple users that are potential matches for %@. Tap any "
                          "of the users above to talk to them now.\n\nIf none of the above "
                          "work, you may want to send an invitation directly. "),
                name)
          : fillFormat(
                localized("alert-resolve-noreg",
                          "%@ is either not registered with Ombrel or their privacy settings "
                          "prevent them from accepting messages right now.\n\n"),
                name);

  InviteChannels out;
  // A bare "%@" suffix makes the message the base text alone, as in the mail branch.
  std::string suffix = "%@";
  auto fbPrompt = [] {
    return localized("alert-invite-fb-prompt",
                     "%@Would you like to invite this user via Facebook?");
  };
  auto fbNote = [] {
    return localized("alert-invite-fb-note",
                     "%@If you sign in to Facebook, you can send an invitation to this user.");
  };
  // Branch order is the priority. Mail that can actually be sent comes first, then a phone number,
  // then Facebook and Twitter only when their connections are valid. After that come the note-only
  // fallbacks, which set no channel.
  if (abilities.canSendMail && email) {
    out.email = true;
    // Direct texting is offered next to mail only if the device can text and the contact has a
    // phone number.
    out.sms = abilities.canSendTextDirectly && tel;
    out.textKey = "base";
  } else if (tel) {
    // In this branch, sms is set whether or not the device can text directly.
    out.sms = true;
    out.textKey = "alert-invite-sms";
    suffix = localized("alert-invite-sms",
                       "%@If this user has an iPhone or other supported device, you can invite "
                       "them via text message.");
  } else if (fb && abilities.facebookValid) {
    out.facebook = true;
    out.textKey = "alert-invite-fb-prompt";
    suffix = fbPrompt();
  } else if (twitterHandle && abilities.twitterValid) {
    out.twitter = true;
    out.textKey = "alert-invite-fb-prompt";
    // Only the suffix is reworded: the contact's own name keeps any "Facebook" it has.
    suffix = replaceAll(fbPrompt(), "Facebook", "Twitter");
  } else if (email) {
    out.textKey = "alert-invite-email";
    suffix = localized("alert-invite-email",
                       "%@If you set up email on your device, you can send an invitation to this "
                       "user.");
  } else if (fb) {
    out.textKey = "alert-invite-fb-note";
    suffix = fbNote();
  } else if (twitter) {
    out.textKey = "alert-invite-fb-note";
    suffix = replaceAll(fbNote(), "Facebook", "Twitter");
  } else {
    out.textKey = "alert-invite-none";
    suffix = localized("alert-invite-none",
                       "%@If you add at least one email address or cell phone to this contact "
                       "and select it in your Address Book, you can send an invitation to this "
                       "user.");
  }
  // canInvite is true only when some branch turned on a channel. The last three branches never do.
  out.canInvite = out.email || out.sms || out.facebook || out.twitter;
  // For example, in the SMS branch the base explanation fills the suffix's "%@" and comes before
  // its sentence. The result is then trimmed at both ends.
  out.messageText = trimSpacesAndTabs(fillFormat(suffix, base));
  return out;
}

std::string inviteRequestBody(const Contact& contact, std::string_view channel) {
  std::string body;
  // Only "sms_indirect" carries the contact's query string for "tel:" addresses. For any other
  // channel the body starts with "&", as in "&channel=email&output=url".
  if (channel == "sms_indirect") body = contact.queryStringForPrefixes({"tel:"});
  return body + "&channel=" + std::string(channel) + "&output=url";
}

bool isAcceptableInviteLink(std::string_view link) {
  for (unsigned char c : link)
    if (c < 0x21 || c == 0x7f) return false;
  auto origin = http::originOf(link);
  auto web = http::originOf(Config::shared().get("web_base"));
  // The link and the configured "web_base" must both parse as origins. The link must also use
  // https and have the same host.
  return origin && web && origin->scheme == "https" && origin->host == web->host;
}

}  // namespace qn
