#pragma once
// Form and query encoding: every value that goes into a form body or a query string passes
// through urlEncode.
#include <string>
#include <string_view>

namespace qn {

// Percent-encodes every byte but letters, digits and "-._~=" with upper-case hex. "=" stays
// as the service expects it; it splits pairs on the first "=" only.
std::string urlEncode(std::string_view text);

}  // namespace qn
