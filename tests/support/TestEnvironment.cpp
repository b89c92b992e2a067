/*
 * Gives each test a process state of its own and takes it back afterwards. The constructor makes a
 * fresh folder and points HOME and the XDG variables into it. It then resets the shared singletons
 * and the counters that last for a process, and installs a main EventLoop (on a VirtualClock when
 * asked), a recording alert presenter and finally a new AppHost. The destructor works in reverse:
 * it drops the host, runs what is still posted, clears the shared objects, restores the variables
 * and deletes the folder. runUntil and turnOnce turn that loop on the test's own thread.
 */
#include "TestEnvironment.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "Classes/NetworkClient.h"
#include "Controllers/ConversationMapView.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"

namespace qn::test {

namespace {
// The pid keeps parallel test processes apart, and the counter keeps successive environments in
// one process apart, giving for example ombrel-test-4711-0, then ombrel-test-4711-1. remove_all
// makes sure the folder starts empty even if one of that name is left over.
std::filesystem::path makeTempDir() {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("ombrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace

TestEnvironment::TestEnvironment(bool virtualTime) : dir_(makeTempDir()) {
  const auto home = dir_ / "home";
  for (const auto& [variable, folder] :
       {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", home / ".config"},
        std::pair{"XDG_DATA_HOME", home / ".local/share"},
        std::pair{"XDG_CACHE_HOME", home / ".cache"},
        std::pair{"XDG_STATE_HOME", home / ".local/state"}}) {
    // A null from getenv is saved as nullopt rather than as an empty string, so the destructor can
    // unset a variable that was absent instead of setting it to "".
    const char* before = std::getenv(variable);
    homeBefore_.emplace_back(variable, before ? std::optional<std::string>(before) : std::nullopt);
    std::filesystem::create_directories(folder);
    ::setenv(variable, folder.c_str(), 1);
  }
  Config::shared().useProfile(dir_);
  // The built-in tile server is on the internet; a test that wants tiles names the peer's.
  Config::shared().set("map_tile_url", "");
  UserDefaults::standard().load();
  Keychain::setShared(std::make_shared<FileKeychain>(dir_ / "keychain.plist"));
  Reachability::shared().setOverride(Reachability::Status::Reachable);
  resetLocalization();
  Analytics::shared().clearRecent();
  // What a process has counted and told the user once: a new process starts without it.
  NetworkClient::resetSessionState();
  ConversationMapView::resetSessionState();
  ReportErrorOperation::resetErrorCount();
  // With virtual time, one VirtualClock is both the shared Clock and the loop's clock, so timers
  // and code that reads the time agree. Without it, the shared clock is cleared so that a virtual
  // one from an earlier environment is not used.
  if (virtualTime) {
    clock_ = std::make_shared<VirtualClock>();
    Clock::setShared(clock_);
    loop_ = std::make_shared<EventLoop>(clock_);
  } else {
    Clock::setShared(nullptr);
    loop_ = std::make_shared<EventLoop>();
  }
  RunLoop::setMain(loop_);
  alerts_ = std::make_shared<RecordingAlertPresenter>();
  AlertPresenter::setShared(alerts_);
  host_ = std::make_unique<AppHost>();
}

TestEnvironment::~TestEnvironment() {
  // The host goes first, while the loop, clock, presenter and keychain it may use still exist.
  // runPending then runs what its teardown posted before the loop stops being the main one.
  host_.reset();
  loop_->runPending();
  RunLoop::setMain(nullptr);
  AlertPresenter::setShared(nullptr);
  Keychain::setShared(nullptr);
  Clock::setShared(nullptr);
  Reachability::shared().setOverride(std::nullopt);
  for (const auto& [variable, value] : homeBefore_) {
    if (value)
      ::setenv(variable.c_str(), value->c_str(), 1);
    else
      ::unsetenv(variable.c_str());
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool TestEnvironment::runUntil(const std::function<bool()>& done, Duration timeout) {
  return loop_->runUntil(done, timeout);
}

void TestEnvironment::turnOnce() {
  // The loop runs posts in order, so once this marker has run, everything posted before turnOnce
  // has run too. Work that is posted during the turn may still be pending.
  bool reached = false;  // posted last: what came before it has run once it runs
  loop_->post([&reached] { reached = true; });
  loop_->runUntil([&reached] { return reached; }, std::chrono::seconds(60));
}

}  // namespace qn::test
