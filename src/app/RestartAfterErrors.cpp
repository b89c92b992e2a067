/*
 * Copies the profile and settings options from this process's arguments and adds --minimized. It
 * then gives the delegate a terminator that asks for /proc/self/exe to start again and ends the
 * process with status 0.
 */
#include "app/RestartAfterErrors.h"

#include <cerrno>
#include <cstring>

#include "Classes/MainAppDelegate.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/StartAfterExit.h"

namespace qn {

void installRestartAfterErrors(const std::vector<std::string>& started) {
  std::vector<std::string> args{"ombrel"};
  for (std::size_t i = 0; i < started.size(); ++i) {
    const std::string& a = started[i];
    if (a.starts_with("--profile=")) {
      args.push_back(a);
    } else if ((a == "--profile" || a == "--set") && i + 1 < started.size()) {
      args.push_back(a);
      args.push_back(started[++i]);
    }
  }
  args.emplace_back(kStartMinimizedOption);
  MainAppDelegate::shared().setTerminator([args] {
    // The delegate has saved the store and the defaults; ending flushes the rest.
    if (!startAfterExit("/proc/self/exe", args))
      log("Could not arrange to start again ({}): ending", std::strerror(errno));
    endProcess(0);
  });
}

}  // namespace qn
