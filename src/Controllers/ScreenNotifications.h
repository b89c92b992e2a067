#pragma once
// Names of the notifications the main screen observes or posts that have no other home yet.
#include <string_view>

namespace qn {

// The current recipient changed (object: true when the picker chose it).
inline constexpr std::string_view kQuarnelRecipientChanged = "kQuarnelRecipientChanged";
// Another context saved: screens fetch again.
inline constexpr std::string_view kQuarnelContextRefresh = "kQuarnelContextRefresh";
// The main screen's selection changed (object: the conversation's ObjectID, or none).
inline constexpr std::string_view kQuarnelConversationChanged = "kQuarnelConversationChanged";

}  // namespace qn
