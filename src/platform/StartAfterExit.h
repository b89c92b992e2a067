#pragma once
// Starts a program once this process has ended. A program started from a running process
// would share what that process holds and has not marked close-on-exec (a sound server's
// client socket, a lock, a display connection), and a server that still sees the old
// client waits for it for ever. The waiting copy closes all of them first, and starts the
// program only when this whole process is gone, so everything it held has been released.
#include <string>
#include <vector>

namespace qn {

// `program` (a path, no PATH look-up) with `argv` (argv[0] first), standard input, output
// and error kept. False when the waiting copy could not be made; nothing starts then.
bool startAfterExit(const std::string& program, const std::vector<std::string>& argv);

}  // namespace qn
