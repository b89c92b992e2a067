#pragma once
// A store of 100,000 messages in 2,000 conversations (50 each, alternately sent and received,
// the last few received ones unplayed, and in each one older message a favourite: 2,000
// favourites across the store's span), as a heavy user's would be after years.
#include <filesystem>

#include "Classes/Contact.h"

namespace qn::bench {

inline constexpr int kConversations = 2000;
inline constexpr int kMessagesEach = 50;
inline constexpr std::int64_t kStartMs = 1'600'000'000'000;

// The partner of conversation `i`.
Contact partner(int i);

// Writes the store into `path` (a new file).
void makeLargeStore(const std::filesystem::path& path);

}  // namespace qn::bench
