#include "TestEnvironment.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "Classes/NetworkClient.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"

namespace qn::test {

namespace {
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
  Config::shared().useProfile(dir_);
  // The built-in tile server is on the internet; a test that wants tiles names the peer's.
  Config::shared().set("map_tile_url", "");
  UserDefaults::standard().load();
  Keychain::setShared(std::make_shared<FileKeychain>(dir_ / "keychain.plist"));
  Reachability::shared().setOverride(Reachability::Status::Reachable);
  resetLocalization();
  Analytics::shared().clearRecent();
  NetworkClient::resetSessionState();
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
  host_.reset();
  loop_->runPending();
  RunLoop::setMain(nullptr);
  AlertPresenter::setShared(nullptr);
  Keychain::setShared(nullptr);
  Clock::setShared(nullptr);
  Reachability::shared().setOverride(std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool TestEnvironment::runUntil(const std::function<bool()>& done, Duration timeout) {
  return loop_->runUntil(done, timeout);
}

void TestEnvironment::turnOnce() {
  bool reached = false;  // posted last: what came before it has run once it runs
  loop_->post([&reached] { reached = true; });
  loop_->runUntil([&reached] { return reached; }, std::chrono::seconds(60));
}

}  // namespace qn::test
