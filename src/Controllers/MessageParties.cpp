/*
 * Reads a message's parties: the partner from its conversation's user ID, or from the reply-to
 * contact when there is no conversation or it has no ID, and the speaker's ID and name from its
 * sender.
 */
#include "Controllers/MessageParties.h"

#include "Classes/Conversation.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageXML.h"

namespace qn {

std::optional<std::string> partnerID(const QNMessage& message) {
  if (auto* c = message.conversation())
    if (auto id = c->userID()) return id;
  auto other = QNMessageXML::replyToContact(message);
  return other ? other->userID : std::nullopt;
}

std::optional<std::string> speakerID(const QNMessage& message) {
  auto sender = message.sender();
  return sender ? sender->userID : std::nullopt;
}

std::optional<std::string> speakerName(const QNMessage& message) {
  auto sender = message.sender();
  return sender ? sender->name : std::nullopt;
}

}  // namespace qn
