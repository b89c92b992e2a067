// Built into every test binary: from before main() to its end, HOME and the XDG folders point
// into a folder of the process's own, so that no test, nor a program a test starts, nor a
// library either calls (Qt's file dialog history, the sound libraries' client files) writes
// into the real home folder. TestEnvironment gives each test a home of its own on top.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateHome {
 public:
  PrivateHome()
      : owner_(::getpid()),
        home_(std::filesystem::temp_directory_path() /
              ("ombrel-test-home-" + std::to_string(owner_))) {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    for (const auto& [variable, folder] :
         {std::pair{"HOME", home_}, std::pair{"XDG_CONFIG_HOME", home_ / ".config"},
          std::pair{"XDG_DATA_HOME", home_ / ".local/share"},
          std::pair{"XDG_CACHE_HOME", home_ / ".cache"},
          std::pair{"XDG_STATE_HOME", home_ / ".local/state"}}) {
      std::filesystem::create_directories(folder, ec);
      ::setenv(variable, folder.c_str(), 1);
    }
  }
  ~PrivateHome() {
    // A forked child (a death test) leaves the folder to the process that made it.
    if (::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  pid_t owner_;
  std::filesystem::path home_;
};

const PrivateHome privateHome;

}  // namespace
