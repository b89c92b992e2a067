/*
 * Builds the detail line, accessibility hint and shown unplayed count for one conversation row
 * from a snapshot of the conversation, a clock and the playback state. ConversationRowInput::of
 * gathers the snapshot from a Conversation and the app's heard-message record.
 * formatConversationDetail picks the time text and prefixes the unplayed count as a private-use
 * keycap. displayEmoji turns those keycaps into standard emoji sequences just before drawing.
 */
#include "Controllers/ConversationRowFormat.h"

#include <algorithm>
#include <ctime>

#include "Classes/ContactUtils.h"
#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "platform/Localization.h"
#include "platform/TextFormat.h"

namespace qn {

namespace {

constexpr double kShortTimeSeconds = 43200;  // younger than 12 hours: the time, else the date

// Chooses one, two or three bytes by the code point's range. The keycap values are all at or above
// 0x800, so they take the three-byte branch.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Formats in the device's local time zone. If strftime finds the buffer too small it returns 0,
// and the result is an empty string.
std::string formatLocal(Date when, bool shortTime) {
  const std::time_t t = static_cast<std::time_t>(when.secondsSince1970);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, shortTime ? "%H:%M" : "%x", &tm);
  return std::string(buf, n);
}

}  // namespace

// The unplayed count is how many of the conversation's unplayed messages the shared heard-message
// record has not yet marked heard. A conversation without a user ID gets an empty string.
ConversationRowInput ConversationRowInput::of(const Conversation& c) {
  ConversationRowInput in;
  in.startTime = c.startTime();
  in.endTime = c.endTime();
  in.lastSendTime = c.lastSendTime();
  in.userID = c.userID().value_or("");
  in.isGroup = c.isGroup();
  in.hasLocation = c.hasLocation();
  in.unplayedCount =
      static_cast<int>(MainAppDelegate::shared().heardMessages().countNotHeard(c.unplayed()));
  return in;
}

// Out-of-range digits are clamped, so 0 gives keycap 1 and 12 gives keycap 9.
std::string keycapCharacter(int digit) {
  return utf8(static_cast<char32_t>(0xE21B + std::clamp(digit, 1, 9)));
}

// Tries all nine keycaps at each byte position and replaces a match with its ASCII digit followed
// by the keycap sequence. Any other byte, including the parts of other multi-byte characters, is
// copied unchanged.
std::string displayEmoji(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool mapped = false;
    for (int d = 1; d <= 9 && !mapped; ++d) {
      const std::string key = keycapCharacter(d);
      if (text.compare(i, key.size(), key) == 0) {
        out += static_cast<char>('0' + d);
        out += "\xEF\xB8\x8F\xE2\x83\xA3";  // U+FE0F U+20E3: the keycap sequence
        i += key.size();
        mapped = true;
      }
    }
    if (!mapped) out += text[i++];
  }
  return out;
}

ConversationDetail formatConversationDetail(const ConversationRowInput& c, Date now,
                                            const PlayingMessage& playing, bool busy,
                                            bool submitting) {
  ConversationDetail d;
  std::string t;
  // No time text unless there is an end time that is not earlier than the start time.
  if (c.endTime && (!c.startTime || *c.endTime >= *c.startTime)) {
    const bool shortTime = now.secondsSince1970 - c.endTime->secondsSince1970 < kShortTimeSeconds;
    // Chooses in order: the speaker of a group message playing in this conversation, the playing
    // message's time, or the end time with its markers.
    if (busy && c.isGroup && playing.speaker && playing.partnerID == c.userID) {
      t = ContactUtils::stripEmojisFromString(*playing.speaker);
    } else if (busy && playing.timestamp) {
      t = formatLocal(*playing.timestamp, shortTime);
    } else {
      t = formatLocal(*c.endTime, shortTime);
      if (c.hasLocation) t += " \u272A";
      if (c.lastSendTime && *c.lastSendTime == *c.endTime) t += " \u279A";
    }
  }
  // The message loading or playing now is not waiting any more.
  const int n = c.unplayedCount - (busy && !submitting ? 1 : 0);
  // Example: 12 unplayed and busy but not submitting gives n = 11, shown as keycap 9 plus "+",
  // with an "11 unplayed" hint. An idle row with no unplayed messages gets n = 0, no prefix and an
  // empty hint.
  if (n >= 1) {
    t = keycapCharacter(std::min(n, 9)) + (n > 9 ? "+" : "") + " " + t;
    d.hint = fillNumber(localized("%d unplayed", "%d unplayed", "Localizable"), n);
  }
  d.text = std::move(t);
  // When busy with nothing unplayed, n is -1, which is clamped to 0 here.
  d.unplayedShown = std::max(n, 0);
  return d;
}

}  // namespace qn
