#pragma once
// NetworkManager's own verdict on the connection, read over the system bus.
#include <optional>

namespace qn {

// NetworkManager's connectivity states, in its numbering.
enum class Connectivity { Unknown = 0, None = 1, Portal = 2, Limited = 3, Full = 4 };

// Nothing when there is no system bus or NetworkManager does not answer within a second.
std::optional<Connectivity> networkManagerConnectivity();

}  // namespace qn
