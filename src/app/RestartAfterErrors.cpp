#include "app/RestartAfterErrors.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Classes/MainAppDelegate.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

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
    // The delegate has saved the store and the defaults; the rest is flushed here, since the
    // new image replaces this one without running anything of it.
    UserDefaults::standard().synchronize();
    Analytics::shared().dispatch();
    std::fflush(stdout);
    std::fflush(stderr);
    runProcessEndCleanups();
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    log("Could not start again ({}): ending", std::strerror(errno));
    endProcess(0);
  });
}

}  // namespace qn
