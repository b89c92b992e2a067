#pragma once
// The incoming-message dictionary: what the message list hands to the delegate for each
// listed message, as the user information of "kQuarnelNewMessage" and
// "kQuarnelMessageRedacted". Numbers stay text; the receiver converts them. Contacts travel
// as dictionaries ("userID", "name", "isGroup", "addresses").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Classes/Contact.h"
#include "platform/Value.h"

namespace qn {

inline constexpr std::string_view kMsgIDKey = "msgID";
inline constexpr std::string_view kTrustLevelKey = "trustLevel";
inline constexpr std::string_view kTimestampKey = "timestamp";
inline constexpr std::string_view kAudioUrlKey = "audioUrl";
inline constexpr std::string_view kSenderKey = "sender";
inline constexpr std::string_view kRecipientKey = "recipient";
inline constexpr std::string_view kGeoLatKey = "geoLat";
inline constexpr std::string_view kGeoLonKey = "geoLon";
inline constexpr std::string_view kGeoAccuracyKey = "geoAccuracy";

Value contactValue(const Contact& contact);
// Nothing when `value` is absent or not a contact dictionary.
std::optional<Contact> contactFromValue(const Value* value);

// A push alert names its sender by UTF-16 offset and length; the part of `text` they cut, or
// nothing when they fall outside it or would split a surrogate pair.
std::optional<std::string> utf16Slice(const std::string& text, std::int64_t n, std::int64_t l);

}  // namespace qn
