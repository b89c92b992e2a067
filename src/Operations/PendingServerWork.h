#pragma once
// Marks and deletions the service has not yet confirmed, kept in the user defaults so that
// a run that ends before they reach the service (quit, a lost connection, a short headless
// run) leaves them for the next start instead of dropping them.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qn {
class OperationQueue;
}

namespace qn::pending {

inline constexpr std::string_view kMarksKey = "ombrel_pending_marks";
inline constexpr std::string_view kDeletesKey = "ombrel_pending_deletes";

// How long termination waits for queued marks and deletions before it keeps them instead;
// the whole exit stays under 3 s.
inline constexpr auto kExitLimit = std::chrono::seconds(2);

void add(std::string_view key, const std::vector<std::string>& ids);
void remove(std::string_view key, const std::vector<std::string>& ids);
std::vector<std::string> list(std::string_view key);

// The serial queue marks and deletions go out on (one of the receive queues).
OperationQueue& queue();
// Queues what an earlier run left: its marks, then its deletions (the launch does this).
void resend();
// Whether a mark or a deletion is queued or on its way.
bool queued();

}  // namespace qn::pending
