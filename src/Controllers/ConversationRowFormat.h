#pragma once
// The texts of one row of the recent conversations: the detail line (time or date, markers,
// the unplayed count as a keycap digit) and the accessibility hint. Pure functions, so the
// rules can be checked with a fixed clock.
#include <optional>
#include <string>

#include "platform/Value.h"

namespace qn {

class Conversation;

// What the row needs to know of the message playing now.
struct PlayingMessage {
  std::optional<Date> timestamp;         // when it was made
  std::optional<std::string> speaker;    // who speaks in it (shown on a group's row)
  std::optional<std::string> partnerID;  // the user or group ID of its conversation
};

struct ConversationRowInput {
  std::optional<Date> startTime, endTime, lastSendTime;
  std::string userID;
  bool isGroup = false, hasLocation = false;
  int unplayedCount = 0;
  static ConversationRowInput of(const Conversation& c);
};

struct ConversationDetail {
  std::string text;
  std::string hint;  // "%d unplayed", or empty
  int unplayedShown = 0;
};

// The private-use keycap digits the service's clients exchange: U+E21C is keycap 1 up to
// U+E224 for keycap 9.
std::string keycapCharacter(int digit);
// Private-use keycaps as standard emoji for drawing (no installed font has the private ones);
// other text unchanged.
std::string displayEmoji(const std::string& text);

// `busy`: a message of the conversation loads or plays, or an upload to it is under way.
ConversationDetail formatConversationDetail(const ConversationRowInput& c, Date now,
                                            const PlayingMessage& playing, bool busy,
                                            bool submitting);

}  // namespace qn
