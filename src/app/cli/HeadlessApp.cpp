#include "app/cli/HeadlessApp.h"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "Classes/MainAppDelegate.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemEvents.h"

namespace qn::cli {

namespace {
constexpr std::string_view kGenericAlertTitle = "Alert";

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
  // Nobody to ask whether a refused account may be replaced: setup does it when told to.
  host_->delegate().setAsksForNewAccount(false);
  AlertPresenter::setShared(alerts_);
  alerts_->setOnShow([this, confirm](const Alert& alert) {
    // One line each: some of the product's texts end in blank lines.
    std::string message = alert.message;
    message.erase(message.find_last_not_of(" \n") + 1);
    // The generic title says no more than the line's own "alert:".
    const std::string title =
        alert.title == kGenericAlertTitle && !message.empty() ? "" : alert.title;
    Shown shown{
        fmt::format("alert: {}{}{}", title, title.empty() || message.empty() ? "" : ": ", message),
        message.empty() ? alert.title : message};
    if (holding_)
      held_.push_back(std::move(shown));
    else
      fmt::print(stderr, "{}\n", shown.line);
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
             ++interruptions_;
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
  for (const auto& shown : held_) fmt::print(stderr, "{}\n", shown.line);
}

std::string HeadlessApp::takeAlert() {
  if (held_.empty()) return "";
  std::string text = std::move(held_.back().text);
  held_.pop_back();
  for (const auto& shown : held_) fmt::print(stderr, "{}\n", shown.line);
  held_.clear();
  return text;
}

void HeadlessApp::showHeldAlerts() {
  for (const auto& shown : held_) fmt::print(stderr, "{}\n", shown.line);
  held_.clear();
  holding_ = false;
}

void HeadlessApp::launch() {
  host_->installSocialNetworks();
  host_->delegate().startApplication({});
}

bool HeadlessApp::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                           int interruptions) {
  const auto stopped = [&] { return interruptions_ >= interruptions; };
  const bool finished = loop_->runUntil([&] { return stopped() || done(); }, limit);
  return finished && !stopped();
}

}  // namespace qn::cli
