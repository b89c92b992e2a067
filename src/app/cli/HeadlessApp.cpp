#include "app/cli/HeadlessApp.h"

#include <cstdio>

#include <fmt/format.h>

#include "Classes/MainAppDelegate.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemEvents.h"

namespace qn::cli {

namespace {
// The button that says yes: the first one that is not the cancel button.
int confirmingButton(const Alert& alert) {
  for (int i = 0; i < static_cast<int>(alert.buttons.size()); ++i)
    if (i != alert.cancelButtonIndex) return i;
  return alert.cancelButtonIndex;
}
}  // namespace

HeadlessApp::HeadlessApp(bool confirm, platform::audio::FileAudioBackend::Options audio)
    : loop_(std::make_shared<EventLoop>()), alerts_(std::make_shared<RecordingAlertPresenter>()) {
  RunLoop::setMain(loop_);
  host_ = std::make_unique<AppHost>();
  audio_ = std::make_shared<platform::audio::FileAudioBackend>(*loop_, std::move(audio));
  host_->setAudioBackend(audio_);
  AlertPresenter::setShared(alerts_);
  alerts_->setOnShow([this, confirm](const Alert& alert) {
    lastAlert_ = alert.message.empty() ? alert.title : alert.message;
    // One line each: some of the product's texts end in blank lines.
    std::string message = alert.message;
    message.erase(message.find_last_not_of(" \n") + 1);
    fmt::print(stderr, "alert: {}{}{}\n", alert.title, alert.title.empty() ? "" : ": ", message);
    // Answered on the next turn: the presenter is still recording this one.
    const int answer =
        alert.buttons.size() > 1 && confirm ? confirmingButton(alert) : alert.cancelButtonIndex;
    loop_->post([this, answer] { alerts_->answer(answer); });
  });
  // Nothing to open a browser in: say where it would go.
  Application::shared().setURLOpener([](const std::string& url) {
    fmt::print(stderr, "open: {}\n", url);
    return true;
  });
  systemEvents_ = watchSystemEvents(
      {.terminate =
           [this] {
             interrupted_ = true;
             loop_->quit();
           },
       .significantTimeChange = [] { Application::shared().significantTimeChange(); },
       .timeZoneChange =
           [] {
             NotificationCenter::defaultCenter().post(
                 std::string(kSystemTimeZoneDidChangeNotification));
           }});
}

HeadlessApp::~HeadlessApp() {
  // Saves and cleanup run as for a desktop quit.
  Application::shared().terminate();
  host_.reset();
  AlertPresenter::setShared(nullptr);
}

void HeadlessApp::launch() {
  host_->installSocialNetworks();
  host_->delegate().startApplication({});
}

bool HeadlessApp::runUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const bool finished = loop_->runUntil([&] { return interrupted_ || done(); }, limit);
  return finished && !interrupted_;
}

}  // namespace qn::cli
