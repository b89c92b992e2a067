#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qn::peer {
// The gzip form of `data`; nothing when zlib fails.
std::optional<std::string> gzip(std::string_view data);
}  // namespace qn::peer
