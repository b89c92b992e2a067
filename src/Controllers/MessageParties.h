#pragma once
// Who a message is between. In a group the sender is the person speaking while the
// conversation belongs to the group, so screens compare conversations by partner and pins
// by speaker, never one with the other.
#include <optional>
#include <string>

namespace qn {

class QNMessage;

// The user or group ID of the message's conversation (its partner when it has none yet).
std::optional<std::string> partnerID(const QNMessage& message);
// The user ID of whoever speaks in the message.
std::optional<std::string> speakerID(const QNMessage& message);
// The display name of whoever speaks in the message.
std::optional<std::string> speakerName(const QNMessage& message);

}  // namespace qn
