#pragma once
// Where the application ends itself on the way into the background because errors were
// counted, the desktop starts it again, minimised as the user left it: the window stays in
// the task bar, and the new process starts clean. A process that simply ended would receive
// nothing until the user noticed and started it again. The new process starts only once
// this one has ended, so the sound devices, the profile's lock and everything else it held
// are free by then (see platform/StartAfterExit.h). Quitting never starts it again.
#include <string>
#include <string_view>
#include <vector>

namespace qn {

inline constexpr std::string_view kStartMinimizedOption = "--minimized";

// `args`: this process's arguments as started (argv[1...]). The new process gets its
// profile and settings (--profile, --set), not a launch URL that has been handled already.
void installRestartAfterErrors(const std::vector<std::string>& args);

}  // namespace qn
