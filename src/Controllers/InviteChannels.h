#pragma once
// What the unresolved-recipient screen offers: the explanation and the invitation channels a
// contact's addresses allow on this device, the body of "ptt/InviteRequest" for a channel,
// and the check a returned invitation link must pass before it goes into a message.
#include <cstddef>
#include <string>
#include <string_view>

#include "Classes/Contact.h"

namespace qn {

struct InviteAbilities {
  bool canSendMail = false;
  bool canSendTextDirectly = false;
  bool facebookValid = false;
  bool twitterValid = false;
};

struct InviteChannels {
  bool email = false, sms = false, facebook = false, twitter = false;
  bool canInvite = false;
  std::string textKey;      // the key of the suffix (or base) text chosen
  std::string messageText;  // trimmed of spaces and tabs at both ends
};

InviteChannels chooseInviteChannels(int state, const Contact& contact, std::size_t candidates,
                                    const InviteAbilities& abilities);

// "&channel=<c>&output=url", preceded by the name and "tel:" addresses for "sms_indirect".
std::string inviteRequestBody(const Contact& contact, std::string_view channel);

// An https link on the configured web host, with no control characters or blanks.
bool isAcceptableInviteLink(std::string_view link);

}  // namespace qn
